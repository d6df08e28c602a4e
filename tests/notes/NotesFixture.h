#pragma once
// The notes form against the real server: a connection logged in as ZELVAR, a form name of its own per test
// and back end (so the shared server's notes never meet), scripted dialogs, and the form shown with a body
// that runs while the window is up.
#include "data/USDCOMConnection.h"
#include "notes/UNotas.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"
#include <functional>

namespace zbtest {

class NotesForm : public BackendTest, public WithApplication {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        connection.SetComputerName(server().url().toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), loginArray({}), out, error), 0)
            << error.toStdString();
        forma =
            QStringLiteral("FrmT%1").arg(++counter) + QString::fromStdString(GetParam()).left(2).toUpper();
    }

    zb::ScriptedDialogs& scripted() { return static_cast<zb::ScriptedDialogs&>(*dialogs); }

    // Shows the notes of the form for user and runs body while the window is up.
    void withNotes(TFrmNotas& form, const QString& user, const std::function<void(TFrmNotas&)>& body,
                   const QString& campo = {}, const QString& valor = {}) {
        scripted().onModal([&](QDialog&) {
            body(form);
            return QDialog::Accepted;
        });
        form.PGenerarNotas(nullptr, &connection, user, forma, QStringLiteral("Cierre de Evaluaciones"), campo,
                           QStringLiteral("Empleado"), valor);
    }

    void addNote(TFrmNotas& f, const QString& tema, const QString& tipo, const QString& alterno = {},
                 const QString& linea = {}) {
        f.QryGnNotas.Append();
        f.QryGnNotas.FieldByName(QStringLiteral("TEM_NOTA"))->SetAsString(tema);
        f.QryGnNotas.FieldByName(QStringLiteral("TIP_ALER"))->SetAsString(tipo);
        if (!alterno.isEmpty()) {
            f.QryGnNotas.FieldByName(QStringLiteral("USU_ALTE"))->SetAsString(alterno);
        }
        if (!linea.isEmpty()) {
            f.QryGnNotas.FieldByName(QStringLiteral("DES_NOT1"))->SetAsString(linea);
        }
        f.QryGnNotas.Post();
    }

    // The subjects the user sees, and whether the existence check answers yes.
    std::pair<QStringList, bool> seen(const QString& user, const QString& campo = {},
                                      const QString& valor = {}) {
        QStringList subjects;
        TFrmNotas form;
        withNotes(
            form, user,
            [&](TFrmNotas& f) {
                for (f.QryGnNotas.First(); !f.QryGnNotas.Eof(); f.QryGnNotas.Next()) {
                    subjects << f.QryGnNotas.FieldByName(QStringLiteral("TEM_NOTA"))->AsString();
                }
            },
            campo, valor);
        TFrmNotas counter;
        const bool exist = counter.PExistenNotas(nullptr, &connection, user, forma, campo, valor, valor);
        return {subjects, exist};
    }

    zb::ScopedService<zb::Dialogs> dialogs{std::make_unique<zb::ScriptedDialogs>()};
    SDCOMConnection connection;
    QString forma;
    static inline int counter = 0;
};

} // namespace zbtest
