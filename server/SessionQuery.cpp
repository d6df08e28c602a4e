/*
 * Both functions go through prepared(), which binds and executes on the session's database
 * connection and throws when connecting, preparing or executing fails, so they only handle a query
 * that has run.
 */
#include "SessionQuery.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zbs {

namespace {

QSqlQuery prepared(const Session& session, const QString& sql, const db::SqlParams& params) {
    const db::Database& database = session.database();
    auto connection = database.connection();
    if (!connection)
        throw zb::EDatabaseError(connection.error());
    QSqlQuery query(connection.value());
    // Qt wants forward-only set before the statement is prepared; the rows are then read once, in
    // order, and the driver need not cache them.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw zb::EDatabaseError(db::sqlErrorText(query));
    database.bindParams(query, params);
    if (!query.exec())
        throw zb::EDatabaseError(db::sqlErrorText(query));
    return query;
}

} // namespace

QVector<zb::VarArray> selectRows(const Session& session, const QString& sql, const db::SqlParams& params) {
    QSqlQuery query = prepared(session, sql, params);
    // The columns are the same for the whole result, so they are described once; without rows the
    // vector stays empty.
    const QList<db::ColumnInfo> columns = session.database().describeColumns(query);
    QVector<zb::VarArray> rows;
    while (query.next()) {
        zb::VarArray row;
        for (int i = 0; i < columns.size(); ++i)
            row.append(session.database().readValue(query, i, columns[i]));
        rows.append(row);
    }
    return rows;
}

int executeSql(const Session& session, const QString& sql, const db::SqlParams& params) {
    // Qt gives -1 here when the number of rows cannot be determined.
    return prepared(session, sql, params).numRowsAffected();
}

} // namespace zbs
