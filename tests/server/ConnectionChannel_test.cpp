// The channel between a connection's socket and its worker: a worker waits while its client leaves too
// much unread and goes on when the socket drains; when the client goes, the worker is released and the
// registered cancellations run.
#include "ConnectionChannel.h"
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace zbs {
namespace {

constexpr qint64 kLimit = ConnectionChannel::kUnsentLimitBytes;

// Runs reserve(bytes) on a thread of its own; the answer is in result once the thread has ended.
struct Reserver {
    Reserver(ConnectionChannel& channel, qint64 bytes)
        : thread(QThread::create([&channel, bytes, this] { result = channel.reserve(bytes) ? 1 : 0; })) {
        thread->start();
    }
    // Waits until the worker waits on the channel (or has finished).
    void untilWaiting(const ConnectionChannel& channel) {
        while (channel.sendBlockedMs() == 0 && !thread->isFinished())
            QThread::msleep(5);
    }
    std::unique_ptr<QThread> thread;
    std::atomic<int> result{-1};
};

TEST(ConnectionChannel, AWorkerWaitsUntilTheSocketDrains) {
    ConnectionChannel channel;
    ASSERT_TRUE(channel.reserve(2 * kLimit)); // one frame alone always goes, whatever its size
    channel.handed(2 * kLimit, 2 * kLimit);
    Reserver worker(channel, 1);
    worker.untilWaiting(channel);
    EXPECT_EQ(worker.result, -1);
    channel.socketWrote(kLimit); // still over the limit
    EXPECT_FALSE(worker.thread->wait(200));
    channel.socketWrote(kLimit - 1);
    ASSERT_TRUE(worker.thread->wait(10000));
    EXPECT_EQ(worker.result, 1);
    EXPECT_EQ(channel.unsentBytes(), kLimit);
}

TEST(ConnectionChannel, WhenTheClientGoesTheWorkerIsReleasedAndCancellationsRun) {
    ConnectionChannel channel;
    int ran = 0;
    const int kept = channel.whenClientGone([&ran] { ran += 1; });
    const int removed = channel.whenClientGone([&ran] { ran += 100; });
    channel.removeWhenClientGone(removed);
    ASSERT_TRUE(channel.reserve(kLimit));
    channel.handed(kLimit, kLimit);
    Reserver worker(channel, 1);
    worker.untilWaiting(channel);
    channel.clientGone();
    ASSERT_TRUE(worker.thread->wait(10000));
    EXPECT_EQ(worker.result, 0);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(channel.isClientGone());
    EXPECT_FALSE(channel.reserve(1));
    // A cancellation registered after the client went runs at once.
    channel.whenClientGone([&ran] { ran += 10; });
    EXPECT_EQ(ran, 11);
    channel.removeWhenClientGone(kept);
}

} // namespace
} // namespace zbs
