#pragma once
// The module's application object: the program title (caption of its message boxes), the integer tag that
// holds the current company number, the short date format in which dates travel between controls, the hint
// line, the request to end the program and the begin and end of modal dialogs.
//
// One instance exists per loaded module. A host cannot reach the module's internals, so the object publishes
// itself on the process's QCoreApplication as the dynamic property kHostProperty (a QObject*): a Qt host
// reads the property "terminated" and connects to the signal terminateRequested() by name (docs/platform.md).
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

namespace zb {

class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ Title NOTIFY titleChanged)
    Q_PROPERTY(bool terminated READ Terminated NOTIFY terminateRequested)
public:
    static constexpr const char* kHostProperty = "zelvarApplication";

    static Application& instance();

    const QString& Title() const { return m_title; }
    void SetTitle(const QString& title);

    // The current company number (set at start-up and at every company change).
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // In the suite's date pattern notation (d, dd, m/M, mm/MM, yy, yyyy), e.g. "dd/MM/yyyy".
    const QString& ShortDateFormat() const { return m_shortDateFormat; }
    void SetShortDateFormat(const QString& format) { m_shortDateFormat = format; }

    const QString& Hint() const { return m_hint; }
    void SetHint(const QString& hint);

    // Asks the program to end. The module never ends the host's process itself; the host observes the
    // request.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Called around every modal dialog; nested dialogs signal only the outermost begin and end.
    void ModalStarted();
    void ModalFinished();
    int ModalLevel() const { return m_modalLevel; }

    // The error event: errors that reach an event handler's edge cannot travel through Qt's event loop, so
    // the handler passes them here (null: an error without an error object). False when no handler is
    // installed (zb::ShowError then shows an error box).
    using ExceptionHandler = std::function<void(const std::exception* error)>;
    void SetOnException(ExceptionHandler handler) { m_onException = std::move(handler); }
    bool HandleException(const std::exception* error);

    // The state of a fresh load: no title, company 0, the regional short date format, no hint, not
    // terminated, no error handler.
    void Reset();
    // Makes the object visible to the host on the given application object (null clears it).
    void Publish(QCoreApplication* application);
    void Unpublish();

signals:
    void titleChanged(const QString& title);
    void hintChanged(const QString& hint);
    void terminateRequested();
    void modalBegin();
    void modalEnd();

private:
    Application();
    static QString SystemShortDateFormat();

    QString m_title;
    int m_tag = 0;
    QString m_shortDateFormat;
    QString m_hint;
    bool m_terminated = false;
    int m_modalLevel = 0;
    ExceptionHandler m_onException;
    QPointer<QCoreApplication> m_publishedOn;
};

} // namespace zb

namespace zb {

// Brackets one modal dialog with the application's modal begin and end.
class ModalScope {
public:
    ModalScope() { Application::instance().ModalStarted(); }
    ~ModalScope() { Application::instance().ModalFinished(); }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

} // namespace zb
