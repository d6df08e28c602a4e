#pragma once
// What the QBE tests share: the widgets application with a short date format, and a dialogs service that
// hands each QBE dialog to the test's script (which types and clicks as a user would) and keeps the texts
// of the message boxes shown.
#include "platform/core/Application.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include "qbe/UGNDLG.h"
#include "support/TestApplication.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <functional>

inline void ensureQbeApplication() {
    zbtest::ensureApplication();
    zb::Application::instance().SetShortDateFormat(QStringLiteral("yyyy/MM/dd"));
}

namespace zbtest {

class DialogScript {
public:
    DialogScript()
        : m_service(std::make_unique<zb::ScriptedDialogs>()),
          m_dialogs(static_cast<zb::ScriptedDialogs*>(&*m_service)) {}

    // The next QBE dialog runs this script; its answer is what the dialog's buttons left.
    void onDialog(std::function<void(TZQBE&)> script) {
        m_dialogs->onModal([script](QDialog& dialog) {
            auto* qbe = qobject_cast<TZQBE*>(&dialog);
            if (!qbe) {
                return static_cast<int>(QDialog::Rejected);
            }
            qbe->setResult(QDialog::Rejected);
            script(*qbe);
            return qbe->result();
        });
    }
    void answer(zb::DlgResult result) { m_dialogs->answer(result); }
    QStringList messages() const {
        QStringList texts;
        for (const zb::MessageRequest& r : m_dialogs->requests()) {
            texts << r.text;
        }
        return texts;
    }
    zb::ScriptedDialogs& dialogs() { return *m_dialogs; }

private:
    zb::ScopedService<zb::Dialogs> m_service;
    zb::ScriptedDialogs* m_dialogs;
};

// The grid row of a field, by its column expression; -1 when the dialog does not offer it.
inline int rowOf(const TZQBE& d, const QString& campo) {
    for (int r = 0; r < d.StringGrid1()->rowCount(); ++r) {
        if (d.StringGrid1()->item(r, 3)->text() == campo) {
            return r;
        }
    }
    return -1;
}

inline void typeCriterion(TZQBE& d, const QString& campo, const QString& text) {
    d.StringGrid1()->item(rowOf(d, campo), 1)->setText(text);
}

inline void selectRow(TZQBE& d, const QString& campo) {
    d.StringGrid1()->setCurrentCell(rowOf(d, campo), 1);
}

inline QString criterion(const TZQBE& d, const QString& campo) {
    return d.StringGrid1()->item(rowOf(d, campo), 1)->text();
}

} // namespace zbtest
