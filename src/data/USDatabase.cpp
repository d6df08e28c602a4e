/*
 * Opens, configures and closes one named Qt SQL connection and runs statements and transactions on
 * it. The dialect derived from the driver name selects both the Qt driver and the escapes kept in
 * a statement. Statements and transaction calls reach the database through Connection(), which
 * connects on demand, so a closed object opens at first use. Changing the driver or a parameter
 * closes the connection, and the new settings apply at the next connect.
 */
#include "data/USDatabase.h"
#include "platform/core/Errors.h"
#include "sql/SqlLexer.h"
#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

namespace {

// Qt keeps connections in a process-wide registry keyed by name, so each instance takes its own
// number: "SDatabase-0", then "SDatabase-1". The counter is atomic because instances may be
// created on several threads.
QAtomicInt gConnectionCounter;

// Prefers the database's own message; when that is blank, as with errors raised by the driver
// itself, Qt's combined text is used.
QString ErrorText(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// An ODBC connection-string value, braced when it carries characters the syntax would misread.
QString OdbcValue(const QString& value) {
    if (!value.contains(QRegularExpression(QStringLiteral("[;{}=\\s]"))))
        return value;
    // A closing brace inside the value is doubled so that it does not end the value early: a}b;c
    // becomes {a}}b;c}.
    QString braced = value;
    braced.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + braced + QLatin1Char('}');
}

} // namespace

QString ExpandDialectEscapes(const QString& pStSQL, const QString& pStDialect) {
    auto expanded = zb::expandSqlEscapes(zb::tokenizeSql(pStSQL, zb::sqlEngineOfDialect(pStDialect)),
                                         {pStDialect.trimmed()});
    if (!expanded)
        throw zb::EDatabaseError(expanded.error());
    return zb::joinSql(expanded.value());
}

SDatabase::SDatabase(QObject* parent)
    : QObject(parent),
      FConnectionName(QStringLiteral("SDatabase-%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))) {}

// Without this the registry entry would outlive the object.
SDatabase::~SDatabase() {
    SetConnected(false);
}

void SDatabase::SetDriverName(const QString& Value) {
    if (Value == FDriverName)
        return;
    SetConnected(false);
    FDriverName = Value;
}

// Closes even when the value is unchanged, because parameters are read only while connecting.
void SDatabase::SetParam(const QString& pStName, const QString& Value) {
    SetConnected(false);
    FParams.insert(pStName, Value);
}

// An empty result marks an unknown dialect, which SetConnected turns into an error.
QString SDatabase::QtDriverName() const {
    const QString dialect = Dialect();
    if (dialect == QLatin1String("MSSQL"))
        return QStringLiteral("QODBC");
    if (dialect == QLatin1String("ORA"))
        return QStringLiteral("QOCI");
    if (dialect == QLatin1String("PG"))
        return QStringLiteral("QPSQL");
    if (dialect == QLatin1String("SQLITE"))
        return QStringLiteral("QSQLITE");
    return QString();
}

void SDatabase::Configure(QSqlDatabase& db) const {
    const QString dialect = Dialect();
    const QString port = Param(QStringLiteral("Port"));
    if (dialect == QLatin1String("MSSQL")) {
        QString server = Param(QStringLiteral("Server"));
        // SQL Server takes the port after a comma: server "db" with port "1433" gives
        // SERVER=db,1433.
        if (!port.isEmpty())
            server += QLatin1Char(',') + port;
        const QString driver =
            FParams.value(QStringLiteral("ODBCDriver"), QStringLiteral("ODBC Driver 18 for SQL Server"));
        db.setDatabaseName(QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3")
                               .arg(driver, OdbcValue(server), OdbcValue(Param(QStringLiteral("Database")))));
    } else if (dialect == QLatin1String("SQLITE")) {
        // Other processes write the same file: wait for their lock instead of failing at once.
        db.setDatabaseName(Param(QStringLiteral("Database")));
        // The timeout is in milliseconds, so a locked file is retried for up to 10 seconds.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setDatabaseName(Param(QStringLiteral("Database")));
        db.setHostName(Param(QStringLiteral("Server")));
        if (!port.isEmpty())
            db.setPort(port.toInt());
    }
    db.setUserName(Param(QStringLiteral("User_Name")));
    db.setPassword(Param(QStringLiteral("Password")));
}

// The false argument keeps Qt from opening the connection as a side effect of asking about it.
bool SDatabase::Connected() const {
    return QSqlDatabase::contains(FConnectionName) && QSqlDatabase::database(FConnectionName, false).isOpen();
}

void SDatabase::SetConnected(bool Value) {
    if (!Value) {
        if (QSqlDatabase::contains(FConnectionName)) {
            QSqlDatabase::database(FConnectionName, false).close();
            QSqlDatabase::removeDatabase(FConnectionName);
        }
        FInTransaction = false;
        return;
    }
    if (Connected())
        return;
    const QString driver = QtDriverName();
    if (driver.isEmpty())
        throw zb::EDatabaseError(
            QStringLiteral("SDatabase %1: controlador de base de datos desconocido \"%2\".")
                .arg(Name(), FDriverName));
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw zb::EDatabaseError(
            QStringLiteral("SDatabase %1: el controlador %2 (%3) no está instalado en este equipo.")
                .arg(Name(), Dialect(), driver));
    {
        // This block ends the life of the local handle before AfterConnect runs, since
        // removeDatabase expects no handle to be left in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, FConnectionName);
        Configure(db);
        if (!db.open()) {
            const QString message = ErrorText(db.lastError());
            // Drops the handle first, so that the failed connection can be removed from the
            // registry. The message was copied before that.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(FConnectionName);
            throw zb::EDatabaseError(message);
        }
    }
    if (AfterConnect) {
        try {
            // The connection is already open here, so the handler can call ExecSQL without
            // connecting again. If it throws, the connection is closed and the caller gets the
            // same exception.
            AfterConnect(this);
        } catch (...) {
            SetConnected(false);
            throw;
        }
    }
}

// The returned handle shares the connection; release it, and any query built on it, before
// closing.
QSqlDatabase SDatabase::Connection() {
    SetConnected(true);
    return QSqlDatabase::database(FConnectionName, false);
}

QString SDatabase::ExpandEscapes(const QString& pStSQL) const {
    return ExpandDialectEscapes(pStSQL, Dialect());
}

int SDatabase::ExecSQL(const QString& pStSQL) {
    // Expanded before connecting, so a malformed escape raises without opening the connection.
    const QString text = ExpandEscapes(pStSQL);
    QSqlQuery query(Connection());
    if (!query.exec(text))
        throw zb::EDatabaseError(ErrorText(query.lastError()));
    return query.numRowsAffected();
}

void SDatabase::StartTransaction() {
    QSqlDatabase db = Connection();
    if (!db.transaction())
        throw zb::EDatabaseError(ErrorText(db.lastError()));
    FInTransaction = true;
}

// The flag is cleared before the driver answers, so InTransaction() is false afterwards even if
// the commit raises. Rollback does the same.
void SDatabase::Commit() {
    QSqlDatabase db = Connection();
    FInTransaction = false;
    if (!db.commit())
        throw zb::EDatabaseError(ErrorText(db.lastError()));
}

void SDatabase::Rollback() {
    QSqlDatabase db = Connection();
    FInTransaction = false;
    if (!db.rollback())
        throw zb::EDatabaseError(ErrorText(db.lastError()));
}
