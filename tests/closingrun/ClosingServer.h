#pragma once
// What the closing-run tests need beyond the shared server fixture: a database of their own that outlives the
// server process over it (so that a test can kill the server with SIGKILL and start it again on the same
// data), logged-in clients, the Procesar call, and direct reads of the database to check what a run wrote.
#include "db/Database.h"
#include "platform/core/Result.h"
#include "rpc/RpcClient.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

// Readable texts in the failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// A zb::Result that must be ok, or the test stops with its error.
#define ASSERT_OK(expr)                                                                                      \
    do {                                                                                                     \
        const auto& result_ = (expr);                                                                        \
        ASSERT_TRUE(result_.ok()) << result_.error().toStdString();                                          \
    } while (0)

namespace closingtest {

// Evaluations of the demo grown for the tests that need a run to last a few seconds (progress, concurrency,
// crash); fewer on PostgreSQL, whose seeding takes longer.
inline int largeSeed(const std::string& backend) {
    return backend == "postgresql" ? 50000 : 80000;
}

// The selection statement the closing form sends for company 1: its base statement for the closing kinds
// ("E") or for the table adjustments ("A"), with the company filter.
QString selectionStatement(bool closingKinds, const QString& criteria = {});

class ClosingServer {
public:
    ClosingServer() = default;
    ~ClosingServer();
    ClosingServer(const ClosingServer&) = delete;
    ClosingServer& operator=(const ClosingServer&) = delete;

    // A new database on the back end ("sqlite" or "postgresql") holding the demo data with at least
    // `evaluations` evaluations (0: the demo's own), copied from a template seeded once per size, and the
    // server running on it with `threads` workers.
    zb::Result<void> create(const std::string& backend, int evaluations, int threads);
    // A new empty PostgreSQL database (no schema) and no server yet: start() runs one on it.
    zb::Result<void> createEmptyPostgres();
    // A second server over other's database (which other keeps and drops), as a second host would run.
    zb::Result<void> share(const ClosingServer& other, int threads, const QStringList& extra = {});
    // Names other's database for start(), which then runs a server on it.
    void attach(const ClosingServer& other);
    // Starts the server with extra arguments without waiting; awaitListening() waits until it listens.
    zb::Result<void> start(const QStringList& extra, int threads);
    zb::Result<void> awaitListening(int timeoutMs = 600000);
    // Waits for a server started to run once (--init) to end, and wants its exit status 0.
    zb::Result<void> awaitExit(int timeoutMs = 600000);
    // Starts the server again on the same database.
    zb::Result<void> restart(int threads);
    // SIGKILL, as a crash would stop it.
    void kill();
    // SIGSTOP and SIGCONT: a test freezes the server to look at the database while nothing moves.
    void suspend();
    void resume();
    // Runs the server in slices of a few milliseconds, frozen while seen() looks at the database, until
    // seen() holds (answers true, the server left frozen) or the tries run out (false): a running closing is
    // caught mid-way however fast the machine.
    bool catchWhile(const std::function<bool()>& seen);
    void stop();

    QUrl url() const { return m_url; }
    // The test's own connection to the same database, for checks.
    const zbs::db::Database& database() const { return *m_database; }

private:
    zb::Result<void> launch(const QStringList& extra, int threads);
    zb::Result<void> openOwnConnection();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<zbs::db::Database> m_database;
    QString m_dbUrl;
    QString m_pgDatabase;
    QUrl m_url;
};

struct ProcesarAnswer {
    int result = -1;
    QString error;
    int total = 0; // the output array: evaluations selected, refused, processed
    int refused = 0;
    int processed = 0;
    QVariantList out; // the whole output array
};

// One row of a closing preview (provider "DtsPVistaPrevia").
struct PreviewRow {
    int rmtEval = 0;
    int rmtCali = 0;
    bool processed = false; // IND_PROC "S"
    QString result;         // RES_EVAL with two decimals, empty when null
    QString refusal;        // TXT_ERRO
    QString token;          // TOK_ESTA
};
// Closed by a general closing without its result or partials, or results or partials of an evaluation not so
// closed.
inline constexpr const char* kHalfWrittenEvaluations =
    "SELECT (SELECT COUNT(*) FROM ED_ESTDL ES WHERE ES.IND_CIER = 'S' AND ES.TIP_CIER = 'G' AND (NOT EXISTS "
    "(SELECT 1 FROM ED_RESEV R WHERE R.COD_EMPR = ES.COD_EMPR AND R.RMT_EVAL = ES.RMT_EVAL AND R.RMT_CALI = "
    "ES.RMT_CALI) OR NOT EXISTS (SELECT 1 FROM ED_COBJE O WHERE O.COD_EMPR = ES.COD_EMPR AND O.RMT_EVAL = "
    "ES.RMT_EVAL AND O.RMT_CALI = ES.RMT_CALI))) + (SELECT COUNT(*) FROM ED_RESEV R WHERE NOT EXISTS (SELECT "
    "1 FROM ED_ESTDL ES WHERE ES.COD_EMPR = R.COD_EMPR AND ES.RMT_EVAL = R.RMT_EVAL AND ES.RMT_CALI = "
    "R.RMT_CALI AND ES.IND_CIER = 'S' AND ES.TIP_CIER = 'G')) + (SELECT COUNT(*) FROM ED_COBJE O WHERE NOT "
    "EXISTS (SELECT 1 FROM ED_ESTDL ES WHERE ES.COD_EMPR = O.COD_EMPR AND ES.RMT_EVAL = O.RMT_EVAL AND "
    "ES.RMT_CALI = O.RMT_CALI AND ES.IND_CIER = 'S' AND ES.TIP_CIER = 'G'))";

// The closing form's side: a connection logged in as the demo administrator, whose process session the runs
// use. Like the form's worker thread, procesar() opens a connection of its own on the calling thread, logs in
// as a worker and calls Procesar there.
class ClosingClient {
public:
    zb::Result<void> connect(const QUrl& url, const QString& user = QStringLiteral("ZELVAR"));
    int session() const { return m_session; }
    // The server procesar()'s worker logs in to: by default the one this client is connected to.
    void setWorkerUrl(const QUrl& url) { m_workerUrl = url; }

    // Procesar([company, session, statement, option, reason]); session 0 is this client's own.
    // The selection is a statement, or a key list of [RMT_EVAL, RMT_CALI, token] arrays.
    zb::Result<ProcesarAnswer> procesar(const QVariant& selection, const QString& option,
                                        const QString& reason, int company = 1, int session = 0);
    // The preview of the same run, on this client's connection.
    zb::Result<QVector<PreviewRow>> preview(const QString& statement, const QString& option,
                                            const QString& reason, int company = 1, int session = 0);
    // Any method with the suite's (in, out, err) arguments, on this client's own connection.
    zb::Result<ProcesarAnswer> invoke(const QString& method, const zb::VarArray& in);
    // The rows a client statement of this client reads (provider "DtsPTemporal").
    zb::Result<int> countRows(const QString& sql, const rpc::ParamList& params);
    // Progreso: element 2 of its output (rows processed).
    zb::Result<int> progreso(int session, int company = 1);

private:
    rpc::RpcClient m_client;
    QUrl m_url;
    QUrl m_workerUrl;
    QString m_user;
    int m_session = 0;
};

// Direct reads on the test's connection.
zb::Result<qint64> queryNumber(const zbs::db::Database& database, const QString& sql);
// Every row as one text (values joined by "|", numbers without trailing zeros), in the statement's order.
zb::Result<QStringList> queryRows(const zbs::db::Database& database, const QString& sql);
zb::Result<void> executeSql(const zbs::db::Database& database, const QString& sql);
// queryRows for a test: a failed query fails the test and gives no rows.
QStringList checkedRows(const zbs::db::Database& database, const QString& sql);

// queryNumber() inside a test: a failed query fails the test and answers -1.
inline qint64 number(const zbs::db::Database& database, const QString& sql) {
    auto value = queryNumber(database, sql);
    EXPECT_TRUE(value.ok()) << (value.ok() ? std::string() : value.error().toStdString());
    return value.ok() ? value.value() : -1;
}

// Rows the selection statement returns, counted by the database itself.
inline qint64 selectionCount(const zbs::db::Database& database, const QString& statement) {
    return number(database, QStringLiteral("SELECT COUNT(*) ") +
                                statement.mid(statement.indexOf(QLatin1String("FROM"))));
}

// A look at a frozen server's SQLite database may lose the race for the write-ahead log's index to a writer
// frozen in the middle of updating it; such a look tells nothing (-1) and is taken again after the next
// slice.
inline qint64 look(const zbs::db::Database& database, const QString& sql) {
    auto value = queryNumber(database, sql);
    return value.ok() ? value.value() : -1;
}

} // namespace closingtest
