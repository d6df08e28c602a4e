#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the main thread. The handler only writes one byte to a
// socket pair; the event loop reads it, so no work runs inside the signal handler.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace zbs {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;
    bool isValid() const { return m_notifier != nullptr; }

signals:
    void terminateRequested(int signalNumber);

private:
    void onReadable();
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace zbs
