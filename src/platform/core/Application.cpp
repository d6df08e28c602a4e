/*
 * Keeps the module's shared state in one lazily built object and announces title, hint,
 * termination and modal changes as Qt signals. State is stored before each signal goes out, so a
 * slot that reads the object back sees the new value. Publishing hands a host a pointer to this
 * object, and unpublishing withdraws it.
 */
#include "platform/core/Application.h"
#include <QLocale>

namespace zb {

Application::Application() {
    Reset();
}

Application& Application::instance() {
    static Application application;
    return application;
}

void Application::SetTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged(m_title);
}

void Application::SetHint(const QString& hint) {
    if (hint == m_hint)
        return;
    m_hint = hint;
    emit hintChanged(m_hint);
}

// Only the first request emits; repeats stay silent until Reset clears the flag.
void Application::Terminate() {
    const bool first = !m_terminated;
    m_terminated = true;
    if (first)
        emit terminateRequested();
}

void Application::ModalStarted() {
    // The test sees the level before the increment: 0 to 1 emits, 1 to 2 does not.
    if (m_modalLevel++ == 0)
        emit modalBegin();
}

void Application::ModalFinished() {
    // An unmatched finish is ignored; a level of -1 would keep the next outermost start from
    // signalling.
    if (m_modalLevel == 0)
        return;
    if (--m_modalLevel == 0)
        emit modalEnd();
}

bool Application::HandleException(const std::exception* error) {
    if (!m_onException)
        return false;
    m_onException(error);
    return true;
}

// The regional settings' short date. A process without regional settings (the C locale) has none: Qt's
// stand-in for it names the month in English ("d MMM yyyy"), so the suite's own default applies instead.
QString Application::SystemShortDateFormat() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C) {
        return QStringLiteral("dd/MM/yyyy");
    }
    return system.dateFormat(QLocale::ShortFormat);
}

// Writes the fields directly, so listeners get no signal, and leaves any publication in place.
void Application::Reset() {
    m_title.clear();
    m_tag = 0;
    m_shortDateFormat = SystemShortDateFormat();
    m_hint.clear();
    m_terminated = false;
    m_modalLevel = 0;
    m_onException = nullptr;
}

void Application::Publish(QCoreApplication* application) {
    // Withdrawing first keeps the pointer on at most one application object.
    Unpublish();
    if (!application)
        return;
    application->setProperty(kHostProperty, QVariant::fromValue<QObject*>(this));
    m_publishedOn = application;
}

void Application::Unpublish() {
    // The QPointer turns null once that application is destroyed; setting an invalid QVariant
    // removes the dynamic property.
    if (m_publishedOn)
        m_publishedOn->setProperty(kHostProperty, QVariant());
    m_publishedOn = nullptr;
}

} // namespace zb
