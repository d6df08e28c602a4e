#pragma once
// The rows of one of the server's own executed queries, read value by value in the types the caller asks
// for. On SQLite they come straight from the statement, on PostgreSQL from libpq's result: the Qt driver
// would make a variant of every value of each row first, which costs more than the query itself for the
// closing's reads.
#include <QString>
#include <QVariant>

class QSqlQuery;
struct sqlite3_stmt;
struct pg_result;

namespace zbs::db {

class QueryRows {
public:
    // Sets a query up, before it is prepared, to be read through QueryRows: forward-only on SQLite (the rows
    // come from the statement as it steps); on PostgreSQL a forward-only query would get one libpq result
    // per row (single-row mode), so there the driver takes the whole result at once.
    static void setUp(QSqlQuery& query);

    explicit QueryRows(QSqlQuery& query);

    // Moves to the next row; false after the last one or on an error (error() then says it).
    bool next();
    const QString& error() const { return m_error; }

    bool isNull(int column) const;
    qint64 integer(int column) const; // 0 for NULL
    double real(int column) const;    // 0 for NULL
    QString text(int column) const;   // empty for NULL
    // The value as the driver gives it (Database::logicalValue makes it the column's logical type).
    QVariant value(int column) const;

private:
    QSqlQuery& m_query;
    sqlite3_stmt* m_stmt = nullptr;
    const pg_result* m_pg = nullptr; // the whole result; the driver's position is the row
    bool m_pending = false;          // the statement stands on a row the caller has not seen yet
    QString m_error;
};

} // namespace zbs::db
