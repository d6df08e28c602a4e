#pragma once
// A direct connection to the suite's database on Qt SQL. The suite's driver names map onto Qt's drivers:
//   "MSSQL"  -> QODBC  (SQL Server through an installed ODBC driver)
//   "ORA"    -> QOCI   (when Qt's Oracle driver is installed)
//   "PG"     -> QPSQL
//   "SQLITE" -> QSQLITE
// Connection parameters use the names "Server", "Port", "Database", "User_Name", "Password" and, for MSSQL,
// "ODBCDriver" (default "ODBC Driver 18 for SQL Server"); for SQLITE "Database" is the file name.
//
// Statements run here and in SQuery expand the dialect escapes first: the text between "{IF MSSQL}" and
// "{fi}" stays only on an MSSQL connection, the one between "{IF ORA}" and "{fi}" only on an ORA connection
// (likewise "{IF PG}" and "{IF SQLITE}"); elsewhere it is removed.
//
// A connection belongs to the thread that opens it, as Qt SQL connections do.
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>

class SDatabase : public QObject {
    Q_OBJECT
public:
    explicit SDatabase(QObject* parent = nullptr);
    ~SDatabase() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }

    // "MSSQL", "ORA", "PG" or "SQLITE" (any letter case). Changing it closes the connection.
    QString DriverName() const { return FDriverName; }
    void SetDriverName(const QString& Value);
    QString Param(const QString& pStName) const { return FParams.value(pStName); }
    void SetParam(const QString& pStName, const QString& Value);

    bool Connected() const;
    // Raises zb::EDatabaseError with the driver's message when the connection cannot be opened.
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // Runs a statement that returns no rows; returns the number of rows it affected (-1 when the driver does
    // not tell). Connects first when needed; raises zb::EDatabaseError on failure.
    int ExecSQL(const QString& pStSQL);

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }

    // Runs after every successful connect, before anything else uses the connection.
    std::function<void(SDatabase* Sender)> AfterConnect;

    // The suite's driver name in upper case, the dialect the escapes select.
    QString Dialect() const { return FDriverName.trimmed().toUpper(); }
    QString ExpandEscapes(const QString& pStSQL) const;
    // The open Qt connection (connects first when needed).
    QSqlDatabase Connection();

    // Stored, read by nothing.
    QString SProgramName;
    QString SUser;
    QString SPassword;
    bool STransac = false;
    int SIsolationLevel = 0;

private:
    QString QtDriverName() const;
    void Configure(QSqlDatabase& db) const;

    QString FDriverName;
    QMap<QString, QString> FParams;
    QString FConnectionName; // unique per instance
    bool FInTransaction = false;
};

// Expands the "{IF <dialect>}...{fi}" escapes of a statement for one dialect. Escape names and "{fi}" match
// without regard to case; escapes inside quoted literals are left alone. Raises zb::EDatabaseError for an
// escape without its "{fi}".
QString ExpandDialectEscapes(const QString& pStSQL, const QString& pStDialect);
