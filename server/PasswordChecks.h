#pragma once
// The server's password checks, a few at a time: each one holds the memory its hash names (64 MiB), so a
// burst of logins queues here instead of growing the server by that much per attempt. A user without a
// usable hash is checked against the dummy hash, so that the answer costs what a wrong credential costs.
// Thread-safe; callers wait on their own connection's thread.
#include <QSemaphore>
#include <QString>
#include <functional>
#include <optional>

namespace zbs {

class PasswordChecks {
public:
    explicit PasswordChecks(int atOnce);

    // Whether password matches stored (empty: no such user). Waits for a free turn; nullopt, checking
    // nothing, when abandoned() holds before the turn comes (the client left).
    std::optional<bool> check(const QString& stored, const QString& password,
                              const std::function<bool()>& abandoned);
    int atOnce() const { return m_atOnce; }

private:
    int m_atOnce;
    QSemaphore m_turns;
};

} // namespace zbs
