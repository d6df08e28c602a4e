#pragma once
// The state of one remote data module instance, that is of one client connection: who logged in, the
// company of AsignaEmpresa, the process session and the date format. Only the connection's own worker thread
// touches it, one call at a time, so it needs no lock.
#include "ConnectionChannel.h"
#include "LoginThrottle.h"
#include "PasswordChecks.h"
#include "db/ClientSql.h"
#include "db/Database.h"
#include <QDateTime>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <memory>

namespace zbs {

// What the whole server shares with every session; read-only once the server runs.
struct ServerConfig {
    std::shared_ptr<db::Database> database;
    int workerThreads = 2; // announced at login (element 14)
    bool trace = false;    // announced at login (element 15)
    int statementTimeoutMs = 300'000;
    QString version = QStringLiteral("1.0.0");
    QString dateFormat = QStringLiteral("yyyy/mm/dd"); // the sessions' date format (login element 13)
    QDateTime started;                                 // the server's date in the login output
    // Sessions that hold database connections at once; a request of another waits for a free place.
    std::shared_ptr<QSemaphore> databaseSessions = std::make_shared<QSemaphore>(32);
    // Of those, the sessions not logged in yet (a login at work): a quarter of the places by default.
    std::shared_ptr<QSemaphore> loginDatabaseSessions = std::make_shared<QSemaphore>(8);
    int databaseWaitMs = 60'000; // the longest a request waits for a place
    int databaseIdleMs = 2'000;  // a session idle that long gives its connections and place back
    // Connections and logins (docs/security.md, "Resources").
    int maxConnections = 500;
    int maxPendingLogins = 64; // connections not logged in yet
    int loginTimeoutMs = 30'000;
    // A worker waits at most this long for its client to read its answers; then the client is cut off.
    int sendTimeoutMs = 300'000;
    std::shared_ptr<PasswordChecks> passwordChecks = std::make_shared<PasswordChecks>(2);
    std::shared_ptr<LoginThrottle> loginThrottle = std::make_shared<LoginThrottle>();
};

class Session {
public:
    Session(const ServerConfig& config, int connectionId, QString peerAddress,
            std::shared_ptr<ConnectionChannel> channel = std::make_shared<ConnectionChannel>())
        : m_config(config), m_connectionId(connectionId), m_peerAddress(std::move(peerAddress)),
          m_channel(std::move(channel)) {}

    const ServerConfig& config() const { return m_config; }
    const db::Database& database() const { return *m_config.database; }
    int connectionId() const { return m_connectionId; }
    const QString& peerAddress() const { return m_peerAddress; }
    // The client's side of the connection: whether it is still there, and callbacks for when it goes (a
    // running statement registers its cancellation there).
    ConnectionChannel& channel() const { return *m_channel; }

    // Options for running one of the suite's statements in this session (date format, time limit).
    db::RunOptions runOptions() const { return {dateFormat, m_config.statementTimeoutMs, &m_cancel}; }
    // Any thread: stops the session's client statements (its client went away).
    void cancelStatements() { m_cancel.cancel(); }
    // Whom the client statements of this session run for: its user and the companies it may use.
    db::ClientScope clientScope() const {
        db::ClientScope scope{userCode, {}};
        for (const QString& c : companies)
            scope.companies.append(c.toInt());
        return scope;
    }

    bool loggedIn = false;
    bool workerLogin = false; // logged in with the ninth element "N": a closing worker
    QString userCode;         // GN_USUAR.COD_USUA as stored (trimmed)
    QString userType;         // "C", "D" or "A"
    QString programCode;      // of the login input
    QStringList companies;    // the codes the user may use, as text
    int company = 0;          // set by the login's company and by AsignaEmpresa
    int processSession = 0;   // process session id of the login
    QString dateFormat;       // the session's date format (login element 13)
    QString protocol;         // of Set_Appserver
    QString appServerMachine; // of Set_Appserver

private:
    const ServerConfig& m_config;
    int m_connectionId;
    QString m_peerAddress;
    mutable db::StatementCancel m_cancel;
    std::shared_ptr<ConnectionChannel> m_channel;
};

} // namespace zbs
