#include "PasswordChecks.h"

#include "db/PasswordHash.h"

namespace zbs {

namespace {

constexpr int kPollMs = 100; // how often a waiting check looks whether its client left

} // namespace

PasswordChecks::PasswordChecks(int atOnce) : m_atOnce(atOnce), m_turns(atOnce) {
    db::PasswordHash::dummy(); // made now, not inside the first unknown user's turn
}

std::optional<bool> PasswordChecks::check(const QString& stored, const QString& password,
                                          const std::function<bool()>& abandoned) {
    do {
        if (abandoned && abandoned())
            return std::nullopt;
    } while (!m_turns.tryAcquire(1, kPollMs));
    const QSemaphoreReleaser turn(m_turns);
    const bool known = db::PasswordHash::isHash(stored);
    const bool matches = db::PasswordHash::verify(known ? stored : db::PasswordHash::dummy(), password);
    return known && matches;
}

} // namespace zbs
