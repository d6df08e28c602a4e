#pragma once
// What the lookup tests share: the widgets application, a connection logged in to the real server of the
// test's back end, and a dialogs service that keeps every message box and runs the test's scripts for the
// modal dialogs (the capture dialog and the query-by-example dialog it may open).
#include "data/USDCOMConnection.h"
#include "platform/core/Application.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

namespace zbtest {

class LookupOnServer : public WithApplication, public BackendTest {
protected:
    LookupOnServer() : m_service(std::make_unique<zb::ScriptedDialogs>()) {}

    void SetUp() override {
        zb::Application::instance().SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
        BackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        connection.SetName(QStringLiteral("DCOMCnction"));
        connection.SetComputerName(server().url().toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), loginArray({}), out, error), 0)
            << error.toStdString();
    }

    void TearDown() override { zb::Application::instance().Reset(); }

    zb::ScriptedDialogs& dialogs() { return static_cast<zb::ScriptedDialogs&>(*m_service); }
    QStringList messages() const {
        QStringList texts;
        for (const zb::MessageRequest& r : static_cast<zb::ScriptedDialogs&>(*m_service).requests()) {
            texts << r.text;
        }
        return texts;
    }

    zb::ScopedService<zb::Dialogs> m_service;
    SDCOMConnection connection;
};

} // namespace zbtest
