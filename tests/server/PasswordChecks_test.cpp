// Password checks: every refusal costs a full check (an unknown user's against the dummy hash), and the
// checks that run at once, each holding its hash's memory, stay within their number. The cost is read as
// this process's peak memory, not as time.
#include "PasswordChecks.h"
#include "db/PasswordHash.h"
#include "support/ProcessMemory.h"
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zbs {
namespace {

using zbtest::kMiB;

constexpr qint64 kHashMemory = 64 * kMiB; // what the hashes made here name

QString costOf(const QString& hash) {
    return hash.section(QLatin1Char('$'), 1, 3); // "argon2id$v=19$m=65536,t=2,p=1"
}

struct CheckCase {
    const char* name;
    bool storedIsHash; // else stored is the text below
    const char* stored;
    const char* password;
    bool matches;
};

const CheckCase kChecks[] = {
    {"rightCredential", true, nullptr, "clave", true},
    {"wrongCredential", true, nullptr, "otra", false},
    {"unknownUser", false, "", "clave", false},
    {"storedTextIsNotAHash", false, "clave", "clave", false},
};

TEST(PasswordChecks, EveryAnswerCostsAFullCheck) {
    const qint64 self = QCoreApplication::applicationPid();
    const QString hash = db::PasswordHash::hash(QStringLiteral("clave")).value();
    PasswordChecks checks(1);
    for (const CheckCase& c : kChecks) {
        SCOPED_TRACE(c.name);
        const QString stored = c.storedIsHash ? hash : QString::fromLatin1(c.stored);
        const zbtest::MemoryPhase memory(self);
        EXPECT_EQ(checks.check(stored, QString::fromLatin1(c.password), {}), std::optional<bool>(c.matches));
        EXPECT_GT(memory.peakGrowth(), kHashMemory * 3 / 4);
    }
}

TEST(PasswordChecks, TheDummyHashCostsWhatAUsersHashCosts) {
    const QString& dummy = db::PasswordHash::dummy();
    ASSERT_TRUE(db::PasswordHash::isHash(dummy));
    EXPECT_EQ(costOf(dummy), costOf(db::PasswordHash::hash(QStringLiteral("x")).value()));
    EXPECT_EQ(&dummy, &db::PasswordHash::dummy()); // made once
}

TEST(PasswordChecks, AtMostTheirNumberRunAtOnce) {
    const qint64 self = QCoreApplication::applicationPid();
    PasswordChecks checks(2);
    const QString hash = db::PasswordHash::hash(QStringLiteral("clave")).value();
    const zbtest::MemoryPhase memory(self);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(QThread::create([&] { checks.check(hash, QStringLiteral("otra"), {}); }));
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    if (zbtest::kPeaksAreTheProgramsOwn) {
        EXPECT_LT(memory.peakGrowth(), 3 * kHashMemory);
    }
}

TEST(PasswordChecks, ACheckWhoseClientLeftIsNotRun) {
    const qint64 self = QCoreApplication::applicationPid();
    PasswordChecks checks(1);
    const QString hash = db::PasswordHash::hash(QStringLiteral("clave")).value();
    const zbtest::MemoryPhase memory(self);
    EXPECT_EQ(checks.check(hash, QStringLiteral("clave"), [] { return true; }), std::nullopt);
    if (zbtest::kPeaksAreTheProgramsOwn) {
        EXPECT_LT(memory.peakGrowth(), kHashMemory / 4);
    }
}

} // namespace
} // namespace zbs
