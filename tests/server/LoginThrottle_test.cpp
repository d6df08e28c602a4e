// The slowdown of repeated failed logins, on a clock the test moves by hand.
#include "LoginThrottle.h"
#include <gtest/gtest.h>

namespace zbs {
namespace {

// A case is a script of these events, replayed in order against one LoginThrottle. Failure and
// Success feed the throttle, while Admit asks how long an attempt must wait and checks the answer.
// The time comes from the step itself, so nothing here sleeps.
enum class Event { Failure, Success, Admit };

struct Step {
    Event event;
    const char* user;
    const char* peer;
    // Goes to failed() and admit(); a Success step's time is not used, since succeeded() takes
    // only the user.
    qint64 at;       // ms
    // 0 means the attempt may go at once, so an Admit step that leaves this out expects no delay.
    qint64 wait = 0; // Admit: the wait expected
};

struct ThrottleCase {
    const char* name;
    std::vector<Step> steps;
};

const char* const kPeer = "10.0.0.1";

// Two failures are free and the third starts the wait: a third failure at 100 holds the user until
// 1100, so an attempt at 600 is told 500. That refused attempt does not move the turn, but the one
// admitted at 1100 does. In successClearsTheUser the second Admit is the telling one: by 1000 the
// wait has run out anyway, and only a cleared count lets two attempts through at the same moment.
const ThrottleCase kCases[] = {
    {"fewFailuresCostNothing",
     {{Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 10},
      {Event::Admit, "ana", kPeer, 20}}},
    {"thirdFailureMakesTheNextWaitASecond",
     {{Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 100},
      {Event::Admit, "ANA ", "10.0.0.2", 600, 500},
      {Event::Admit, "ana", kPeer, 1100, 0},
      // Admitted at 1100: the next attempt, through any connection, waits its own full turn.
      {Event::Admit, "ana", "10.0.0.3", 1100, 1000}}},
    {"waitDoublesUpToTheCeiling",
     {{Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Admit, "ana", kPeer, 0, 2000},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Admit, "ana", kPeer, 0, LoginThrottle::kMaxWaitMs}}},
    {"successClearsTheUser",
     {{Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Success, "ana", kPeer, 1000},
      {Event::Admit, "ana", kPeer, 1000, 0},
      {Event::Admit, "ana", kPeer, 1000, 0}}},
    {"otherUsersAreNotSlowed",
     {{Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Admit, "beto", kPeer, 0, 0}}},
    {"failuresAreForgotten",
     {{Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 0},
      {Event::Failure, "ana", kPeer, 1},
      {Event::Admit, "ana", kPeer, 1 + LoginThrottle::kForgetMs + 1, 0},
      {Event::Failure, "ana", kPeer, 1 + LoginThrottle::kForgetMs + 1},
      {Event::Admit, "ana", kPeer, 1 + LoginThrottle::kForgetMs + 1, 0}}},
};

TEST(LoginThrottle, SpacesTheAttemptsOfAThrottledUser) {
    for (const ThrottleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new throttle for each case, or ana's failures would carry over into the next one.
        LoginThrottle throttle;
        int index = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(index++);
            const QString user = QString::fromLatin1(s.user);
            const QString peer = QString::fromLatin1(s.peer);
            if (s.event == Event::Failure)
                throttle.failed(user, peer, s.at);
            else if (s.event == Event::Success)
                throttle.succeeded(user);
            else
                EXPECT_EQ(throttle.admit(user, peer, s.at), s.wait);
        }
    }
}

// Each name fails just once, too few for a wait of its own, so a delay can only come from the
// failures added up for the address.
TEST(LoginThrottle, AnAddressSprayingManyNamesIsSlowedToo) {
    LoginThrottle throttle;
    const QString peer = QString::fromLatin1(kPeer);
    for (int i = 0; i < LoginThrottle::kFreePeerFailures; ++i) {
        ASSERT_EQ(throttle.admit(QStringLiteral("user%1").arg(i), peer, 0), 0) << i;
        throttle.failed(QStringLiteral("user%1").arg(i), peer, 0);
    }
    EXPECT_EQ(throttle.admit(QStringLiteral("fresh"), peer, 0), LoginThrottle::kFirstWaitMs);
    // The same name from another address goes at once: the refused attempt above left no wait on
    // the name.
    EXPECT_EQ(throttle.admit(QStringLiteral("fresh"), QStringLiteral("10.9.9.9"), 0), 0);
}

TEST(LoginThrottle, StaysBoundedUnderASprayOfNames) {
    LoginThrottle throttle;
    // Each failure of a new name from a new address adds two entries; the oldest make room.
    for (int i = 0; i < LoginThrottle::kMaxEntries; ++i)
        throttle.failed(QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i), i);
    // Three failures are the fewest that make a user wait. Had the full throttle dropped new
    // entries instead of old ones, target would have no count and the last check would see 0.
    for (int i = 0; i < 3; ++i)
        throttle.failed(QStringLiteral("target"), QStringLiteral("p0"), LoginThrottle::kMaxEntries);
    EXPECT_LE(throttle.remembered(), LoginThrottle::kMaxEntries);
    // The most recent failures are remembered.
    EXPECT_GT(
        throttle.admit(QStringLiteral("target"), QStringLiteral("elsewhere"), LoginThrottle::kMaxEntries), 0);
}

} // namespace
} // namespace zbs
