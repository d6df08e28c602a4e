// The lock a long job holds on the database: a second holder is refused, whichever connection or server it
// comes from, until the first lets go or its connection ends.
#include "TestDatabases.h"
#include "db/RunLock.h"

#include <QThread>
#include <gtest/gtest.h>

using zbs::db::Backend;
using zbs::db::Database;
using zbs::db::RunLock;

namespace {

class RunLockTest : public ::testing::TestWithParam<Backend> {
protected:
    // Whether another database object over the same database (as another server has) gets the lock, asked
    // from a thread of its own and let go at once.
    static bool othersGet(const std::shared_ptr<Database>& other, int company, int session) {
        bool taken = false;
        QString error;
        QThread* thread = QThread::create([&] {
            auto lock = RunLock::tryTake(*other, RunLock::Kind::Closing, company, session);
            if (!lock)
                error = lock.error();
            taken = lock && lock.value();
            lock = std::unique_ptr<RunLock>();
            other->closeThreadConnection();
        });
        thread->start();
        thread->wait();
        delete thread;
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        return taken;
    }
    static std::shared_ptr<Database> reopen(const Database& db) {
        auto opened = Database::open(db.url().display());
        EXPECT_TRUE(opened.ok()) << qPrintable(opened.error());
        return opened.ok() ? opened.value() : nullptr;
    }
};

INSTANTIATE_TEST_SUITE_P(Both, RunLockTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST_P(RunLockTest, IsHeldByOneHolderUntilReleased) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), false);
    const auto other = reopen(*db);
    ASSERT_TRUE(other);
    auto held = RunLock::tryTake(*db, RunLock::Kind::Closing, 1, 5);
    ASSERT_TRUE(held.ok()) << qPrintable(held.error());
    ASSERT_TRUE(held.value());
    EXPECT_FALSE(othersGet(other, 1, 5));
    // Another company or session is another lock, also with the two numbers swapped.
    EXPECT_TRUE(othersGet(other, 1, 6));
    EXPECT_TRUE(othersGet(other, 2, 5));
    EXPECT_TRUE(othersGet(other, 5, 1));
    held = std::unique_ptr<RunLock>();
    EXPECT_TRUE(othersGet(other, 1, 5));
}

// A server that dies loses its connections, and with them its locks: nothing stays behind to refuse the
// next run.
TEST_P(RunLockTest, EndsWithItsHoldersConnection) {
    if (GetParam() == Backend::SQLite)
        GTEST_SKIP() << "a SQLite file has one server, whose locks end with its process";
    ZB_DATABASE_OR_SKIP(db, GetParam(), false);
    const auto other = reopen(*db);
    ASSERT_TRUE(other);
    auto held = RunLock::tryTake(*db, RunLock::Kind::Closing, 3, 77);
    ASSERT_TRUE(held.ok() && held.value());
    EXPECT_FALSE(othersGet(other, 3, 77));
    db->closeThreadConnection();
    EXPECT_TRUE(othersGet(other, 3, 77));
    held = std::unique_ptr<RunLock>(); // its release finds nothing to let go
}

} // namespace
