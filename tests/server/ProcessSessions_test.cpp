// Process session numbers: logins at the same moment each get a number of their own.
#include "support/ServerFixture.h"

#include <QSet>
#include <QThread>
#include <memory>
#include <mutex>

namespace zbtest {
namespace {

// Logs in from sixteen threads, each with a client of its own, and collects the session number
// from each answer. The numbers are then counted as a set, so one given twice leaves fewer than
// sixteen.
class ProcessSessions : public BackendTest {};

TEST_P(ProcessSessions, SimultaneousLoginsGetDistinctNumbers) {
    constexpr int kLogins = 16;
    const QUrl url = server().url();
    std::mutex lock;
    QList<int> numbers;
    QStringList failures;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kLogins; ++i) {
        threads.emplace_back(QThread::create([&] {
            rpc::RpcClient client;
            auto login = connectAndLogin(client, url);
            // Taken after the login, so the logins overlap and just the collecting is serial.
            const std::lock_guard<std::mutex> guard(lock);
            // The number is element 12 of the returned array; a missing one reads as 0, which the
            // last check rejects.
            if (login)
                numbers << login->args.value(1).toList().value(12).toInt();
            else
                failures << login.error();
        }));
    }
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(QSet<int>(numbers.begin(), numbers.end()).size(), kLogins);
    for (int n : numbers)
        EXPECT_GT(n, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcessSessions, kBackends, backendName);

} // namespace
} // namespace zbtest
