#pragma once
// Open, execute and apply on a provider, for one session: the database side of the protocol's provider
// operations. Errors are raised as RequestError.
#include "Providers.h"
#include "db/ClientSql.h"
#include "db/Database.h"
#include "rpc/RpcCodec.h"
#include "rpc/RpcTypes.h"
#include <functional>

namespace zbs {

class Session;
class SqliteRowReader;

// The current row of an open, written straight from the query into a frame: the rows of a selection are the
// bulk of what the server sends, so they skip the intermediate variant rows.
class OpenRow {
public:
    // A row of an SQLite query that its direct reader does not take.
    OpenRow(const db::Database& database, const QSqlQuery& query, const QList<db::ColumnInfo>& columns)
        : m_database(&database), m_query(&query), m_columns(&columns) {}
    explicit OpenRow(const SqliteRowReader& sqlite) : m_sqlite(&sqlite) {}
    explicit OpenRow(const db::ClientRows& rows) : m_rows(&rows) {}
    explicit OpenRow(const rpc::Row& values) : m_values(&values) {}
    // The row as a CBOR array, one value per field; false with *error for a value without a wire form.
    bool writeTo(rpc::CborWriter& out, QString* error) const;

private:
    const db::Database* m_database = nullptr;
    const QSqlQuery* m_query = nullptr;
    const QList<db::ColumnInfo>* m_columns = nullptr;
    const SqliteRowReader* m_sqlite = nullptr; // set when the row comes straight from SQLite
    const db::ClientRows* m_rows = nullptr;    // set when the row comes from a PostgreSQL client statement
    const rpc::Row* m_values = nullptr;        // set when a computed provider made the row
};

class ProviderCalls {
public:
    ProviderCalls(Session& session, const ProviderSpec& provider)
        : m_session(session), m_provider(provider) {}

    // Runs the provider's statement; fields first, then the rows in packets, then the row count.
    using FieldsSink = std::function<void(const QVector<rpc::FieldDef>&)>;
    using RowsSink = std::function<void(const OpenRow&)>; // one row at a time
    qint64 open(const QString& commandText, const rpc::ParamList& params, const FieldsSink& onFields,
                const RowsSink& onRows);
    int execute(const QString& commandText, const rpc::ParamList& params);
    rpc::ApplyResult apply(const rpc::Delta& delta, int maxErrors);

private:
    QString statement(const QString& commandText) const;

    Session& m_session;
    const ProviderSpec& m_provider;
};

// A parameter's value as its declared type asks (a text "12" for an integer parameter becomes 12); empty and
// null become null. RequestError "badArguments" when the value does not convert.
QVariant paramValue(const rpc::Param& param);

} // namespace zbs
