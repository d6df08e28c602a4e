/*
 * Gives each test a closed dataset bound to a table in the fake server, so a test can still change
 * rows, fields or handlers before it calls Open. The date format is set first because the tests
 * read and write dates as dd/MM/yyyy text. Collecting the names walks the real cursor, then puts
 * it back through a bookmark.
 */
#pragma once
// What the dataset tests share: an application object for the widgets, and a client dataset over the
// in-memory server's employees.
#include "FakeProviderServer.h"
#include "data/USClientDataSet.h"
#include "platform/core/Application.h"
#include "support/TestApplication.h"
#include <QStringList>
#include <gtest/gtest.h>

inline void ensureWidgetsApplication() {
    zbtest::ensureApplication();
    zb::Application::instance().SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
}

class EmployeesTest : public ::testing::Test {
protected:
    EmployeesTest() {
        ensureWidgetsApplication();
        server.tables[QStringLiteral("DtsPEmple")] = employeesTable();
        cds.SetName(QStringLiteral("QryEmple"));
        cds.SetRemoteServer(&server);
        cds.SetProviderName(QStringLiteral("DtsPEmple"));
        cds.SetCommandText(QStringLiteral("SELECT * FROM BI_EMPLE"));
    }

    QStringList names() {
        QStringList list;
        const TBookmark mark = cds.GetBookmark();
        cds.DisableControls();
        for (cds.First(); !cds.Eof(); cds.Next()) {
            list << cds.FieldByName(QStringLiteral("NOM_EMPL"))->AsString();
        }
        if (cds.BookmarkValid(mark)) {
            cds.GotoBookmark(mark);
        }
        cds.EnableControls();
        return list;
    }

    TField* field(const char* name) { return cds.FieldByName(QLatin1String(name)); }

    // Declared before cds, so it is destroyed after the dataset that points to it.
    FakeProviderServer server;
    SClientDataSet cds;
};
