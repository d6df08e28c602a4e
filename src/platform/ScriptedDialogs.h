#pragma once
// The dialogs service for tests: it records every message box asked for and every modal dialog run, and
// answers from queues the test fills beforehand. An unscripted message box is answered with its default
// button and an unscripted modal dialog is rejected; both are counted, so a test can tell that the code
// asked more than the test expected.
#include "platform/Dialogs.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

namespace zb {

class ScriptedDialogs : public Dialogs {
public:
    using ModalHandler = std::function<int(QDialog&)>;

    using Dialogs::message;
    DlgResult message(const MessageRequest& request) override;
    int execModal(QDialog& dialog) override;
    // Answers from the queue of file names (an unscripted one is cancelled, empty) and records the request.
    QString saveFileName(const SaveFileRequest& request) override;

    // The next message box is answered with this button.
    void answer(DlgResult result) { m_answers.push_back(result); }
    // The next modal dialog is handed to this function (which may fill it in) and its answer returned.
    void onModal(ModalHandler handler) { m_modalHandlers.push_back(std::move(handler)); }
    // The next save-file dialog answers this name (empty: cancelled).
    void answerFileName(const QString& fileName) { m_fileNames.push_back(fileName); }

    const QList<MessageRequest>& requests() const { return m_requests; }
    // The class names of the modal dialogs run, in order.
    const QStringList& modalDialogs() const { return m_modalDialogs; }
    const QList<SaveFileRequest>& fileRequests() const { return m_fileRequests; }
    int unanswered() const { return m_unanswered; }
    void clear();

private:
    QList<MessageRequest> m_requests;
    QStringList m_modalDialogs;
    std::deque<DlgResult> m_answers;
    std::deque<ModalHandler> m_modalHandlers;
    QList<SaveFileRequest> m_fileRequests;
    std::deque<QString> m_fileNames;
    int m_unanswered = 0;
};

} // namespace zb
