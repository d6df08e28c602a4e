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

    // The state of a fresh load: no title, company 0, the regional short date format, no hint, not
    // terminated.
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

    QString m_title;
    int m_tag = 0;
    QString m_shortDateFormat;
    QString m_hint;
    bool m_terminated = false;
    int m_modalLevel = 0;
    QPointer<QCoreApplication> m_publishedOn;
};

} // namespace zb
