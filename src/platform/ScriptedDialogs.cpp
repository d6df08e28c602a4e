/*
 * Answers dialogs from three first-in, first-out queues, recording each request before looking at
 * its queue. An empty queue raises the shared m_unanswered counter and yields a fallback, so the
 * call returns without waiting for a user.
 */
#include "platform/ScriptedDialogs.h"
#include "platform/core/Application.h"

namespace zb {

DlgResult ScriptedDialogs::message(const MessageRequest& request) {
    const ModalScope modal;
    m_requests.append(request);
    if (!m_answers.empty()) {
        const DlgResult result = m_answers.front();
        m_answers.pop_front();
        return result;
    }
    ++m_unanswered;
    const QList<DlgResult> buttons = buttonsOf(request.buttons);
    // Picks the button the real box would preselect: OkCancel with defaultButton None answers Ok.
    return buttons.contains(request.defaultButton) ? request.defaultButton : buttons.constFirst();
}

int ScriptedDialogs::execModal(QDialog& dialog) {
    m_modalDialogs.append(QString::fromLatin1(dialog.metaObject()->className()));
    if (m_modalHandlers.empty()) {
        ++m_unanswered;
        return QDialog::Rejected;
    }
    // The handler leaves the queue before it runs, so that a modal dialog it opens itself takes
    // the next entry.
    const ModalHandler handler = std::move(m_modalHandlers.front());
    m_modalHandlers.pop_front();
    const ModalScope modal;
    return handler(dialog);
}

QString ScriptedDialogs::saveFileName(const SaveFileRequest& request) {
    m_fileRequests.append(request);
    if (m_fileNames.empty()) {
        ++m_unanswered;
        return QString();
    }
    const QString name = m_fileNames.front();
    m_fileNames.pop_front();
    return name;
}

void ScriptedDialogs::clear() {
    m_requests.clear();
    m_modalDialogs.clear();
    m_answers.clear();
    m_modalHandlers.clear();
    m_fileRequests.clear();
    m_fileNames.clear();
    m_unanswered = 0;
}

} // namespace zb
