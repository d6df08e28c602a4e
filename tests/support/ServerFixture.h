#pragma once
// Starts the real zbrunal-server on a free loopback port with a fresh temporary database (a SQLite file, or a
// new database on the PostgreSQL cluster named by ZB_TEST_PG_URL, dropped afterwards), with --seed-demo
// (or, unseeded, after a --init run), and stops it at the end. A test suite runs on both back ends with
//
//   class MyTest : public zbtest::BackendTest {};
//   TEST_P(MyTest, Works) { auto& server = this->server(); ... }
//   INSTANTIATE_TEST_SUITE_P(Backends, MyTest, zbtest::kBackends, zbtest::backendName);
//
// PostgreSQL cases skip when ZB_TEST_PG_URL is unset, and fail instead when ZB_REQUIRE_PG=1.
#include "platform/core/Result.h"
#include "rpc/RpcClient.h"
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace zbtest {

struct ServerStart {
    bool seed = true;
    int seedEvaluations = 0; // --seed-demo N
    QStringList extraArguments;
};

class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // backend: "sqlite" or "postgresql". Waits for the server's listening line.
    zb::Result<void> start(const std::string& backend, const ServerStart& options = {});
    // SIGTERM, then waits; the exit code, or -1 when it had to be killed after timeoutMs.
    int terminate(int timeoutMs = 30000);
    bool isRunning() const;

    QUrl url() const { return m_url; }
    QString databaseUrl() const { return m_dbUrl; } // "sqlite:FILE" or "postgresql://..."
    qint64 pid() const;
    QString log() const; // what the server wrote to stderr so far
    // Waits until the log holds the text: how a test learns that the server reached a point (with
    // "--log-level debug" it logs "conn=N OP started" when it takes a request on).
    bool waitForLog(const QString& text, int timeoutMs = 30000) const;
    // Runs sql on the server's database as the schema's owner (psql or sqlite3), for a test's own rows.
    zb::Result<void> runAsOwner(const QString& sql) const;

private:
    void dropDatabase();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QUrl m_url;
    QString m_dbUrl;
    QString m_pgDatabase; // created on the cluster, dropped at the end
};

// The PostgreSQL cluster for tests, or empty.
QString pgClusterUrl();
bool pgRequired();
// A QCoreApplication for the tests that have none (the client needs an event loop).
void ensureCoreApplication();

// The server shared by all tests of one back end in this test program, started on first use.
ServerProcess& sharedServer(const std::string& backend);

// A client connected to url and logged in (ProgramLogin) as user with the demo credential.
struct LoginInput {
    QString user = QStringLiteral("ZELVAR");
    QString credential; // empty: the demo credential of user
    int company = 1;
    QString program = QStringLiteral("ZBrunal");
    bool worker = false;
};
zb::VarArray loginArray(const LoginInput& input = {});
QString demoCredential(const QString& user);
// Connects and logs in; the login's invoke answer.
zb::Result<rpc::InvokeResult> connectAndLogin(rpc::RpcClient& client, const QUrl& url,
                                              const LoginInput& input = {});

inline const auto kBackends = ::testing::Values(std::string("sqlite"), std::string("postgresql"));
inline std::string backendName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

class BackendTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    ServerProcess& server() { return sharedServer(GetParam()); }
    bool isPostgres() const { return GetParam() == "postgresql"; }
};

} // namespace zbtest
