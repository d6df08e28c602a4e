#include "ProviderCalls.h"

#include "PgResultReader.h"
#include "RequestError.h"
#include "Session.h"
#include "SqliteRowReader.h"
#include "db/SessionDate.h"
#include "rpc/RpcMessages.h"
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zbs {

using rpc::FieldType;

namespace {

// A statement the engine refused (a second statement, a data change in an open, a table or column the
// session may not reach) is "refused"; anything else the database's own failure.
RequestError databaseError(const QString& message) {
    return RequestError(db::isRefusal(message) ? rpc::err::refused : rpc::err::database, message);
}

RequestError refused(const QString& message) {
    return RequestError(rpc::err::refused, message);
}

FieldType fieldTypeOf(const db::ColumnInfo& c) {
    switch (c.type) {
    case QMetaType::Short:
        return FieldType::SmallInt;
    case QMetaType::Int:
        return FieldType::Integer;
    case QMetaType::LongLong:
        return FieldType::LargeInt;
    case QMetaType::Double:
        return c.precision > 0 || c.size > 0 ? FieldType::Number : FieldType::Float;
    case QMetaType::QDateTime:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::QString:
        return c.size > 0 ? FieldType::String : FieldType::Memo;
    default:
        return FieldType::String;
    }
}

QVector<rpc::FieldDef> fieldDefs(const QList<db::ColumnInfo>& columns) {
    QVector<rpc::FieldDef> fields;
    fields.reserve(columns.size());
    for (const db::ColumnInfo& c : columns) {
        const FieldType type = fieldTypeOf(c);
        fields.append({c.name, type, type == FieldType::String ? c.size : 0, false});
    }
    return fields;
}

db::SqlParams sqlParams(const rpc::ParamList& params) {
    db::SqlParams out;
    out.reserve(params.size());
    for (const rpc::Param& p : params)
        out.append({p.name, paramValue(p)});
    return out;
}

QDateTime dateTimeParam(const rpc::Param& p) {
    const QVariant& v = p.value;
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.metaType().id() == QMetaType::QString) {
        QDateTime iso = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        return iso.isValid() ? iso : db::SessionDate::parseIso(v.toString().trimmed());
    }
    return QDateTime();
}

// The suite's key-violation errors on either back end: PostgreSQL's unique_violation, SQLite's UNIQUE and
// PRIMARY KEY constraint messages.
bool isKeyViolation(const QSqlError& e) {
    return e.nativeErrorCode() == QLatin1String("23505") ||
           e.databaseText().contains(QLatin1String("UNIQUE constraint failed")) ||
           e.databaseText().contains(QLatin1String("PRIMARY KEY"));
}

// The database's message may quote values (a duplicate key's detail): the client gets the kind of failure,
// the server's log the message.
QString errorText(const QSqlError& e) {
    return db::clientErrorText(e.nativeErrorCode(), e.databaseText().isEmpty() ? e.text() : e.databaseText());
}

} // namespace

QVariant paramValue(const rpc::Param& p) {
    const QVariant& v = p.value;
    if (zb::VarIsEmptyOrNull(v))
        return zb::VarNull();
    bool ok = true;
    QVariant out;
    switch (p.type) {
    case FieldType::String:
    case FieldType::Memo:
        out = v.toString();
        break;
    case FieldType::SmallInt:
    case FieldType::Integer: {
        const qint64 n = v.metaType().id() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                                 : v.toLongLong(&ok);
        const qint64 lo = p.type == FieldType::SmallInt ? -32768 : std::numeric_limits<int>::min();
        const qint64 hi = p.type == FieldType::SmallInt ? 32767 : std::numeric_limits<int>::max();
        ok = ok && n >= lo && n <= hi;
        out = int(n);
        break;
    }
    case FieldType::LargeInt:
        out = v.metaType().id() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                      : v.toLongLong(&ok);
        break;
    case FieldType::Float:
    case FieldType::Number:
        out =
            v.metaType().id() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        break;
    case FieldType::Boolean:
        ok = v.canConvert<bool>();
        out = v.toBool();
        break;
    case FieldType::Date:
    case FieldType::DateTime: {
        const QDateTime dt = dateTimeParam(p);
        ok = dt.isValid();
        out = dt;
        break;
    }
    case FieldType::Time:
        out = v.toTime();
        ok = v.toTime().isValid();
        break;
    case FieldType::Blob:
        out = v.toByteArray();
        break;
    }
    if (!ok)
        throw RequestError(rpc::err::badArguments,
                           QStringLiteral("El valor del parámetro %1 no corresponde a su tipo %2.")
                               .arg(p.name, rpc::fieldTypeName(p.type)));
    return out;
}

bool OpenRow::writeTo(rpc::CborWriter& out, QString* error) const {
    if (m_values) {
        out.startArray(m_values->size());
        for (const QVariant& value : *m_values) {
            if (!out.value(value, error))
                return false;
        }
        return true;
    }
    if (m_sqlite) {
        m_sqlite->writeRow(out);
        return true;
    }
    if (m_rows) {
        const qsizetype columns = m_rows->columns().size();
        out.startArray(columns);
        const pg_result* result = m_rows->pgResult();
        for (int i = 0; i < columns; ++i) {
            if (result && PgResultReader(result).write(i, out))
                continue;
            if (!out.value(m_rows->value(i), error))
                return false;
        }
        return true;
    }
    out.startArray(m_columns->size());
    for (int i = 0; i < m_columns->size(); ++i) {
        const QVariant raw = m_query->value(i);
        const int rawType = raw.metaType().id();
        // The common cases in short, as readValue would give them; everything else through readValue.
        if (raw.isNull()) {
            out.null();
            continue;
        }
        switch ((*m_columns)[i].type) {
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::LongLong:
            if (rawType == QMetaType::Int || rawType == QMetaType::LongLong) {
                out.integer(raw.toLongLong());
                continue;
            }
            break;
        case QMetaType::Double:
            if (rawType == QMetaType::Double) {
                out.real(raw.toDouble());
                continue;
            }
            break;
        case QMetaType::QString:
            if (rawType == QMetaType::QString) {
                out.text(*static_cast<const QString*>(raw.constData()));
                continue;
            }
            break;
        case QMetaType::QDateTime:
            // A date-time kept as its ISO text goes out as that text.
            if (rawType == QMetaType::QString &&
                out.localDateTimeText(*static_cast<const QString*>(raw.constData())))
                continue;
            break;
        default:
            break;
        }
        if (!out.value(m_database->readValue(*m_query, i, (*m_columns)[i]), error))
            return false;
    }
    return true;
}

QString ProviderCalls::statement(const QString& commandText) const {
    const QString sql = m_provider.fixedStatement || commandText.trimmed().isEmpty()
                            ? m_provider.defaultStatement
                            : commandText;
    if (sql.trimmed().isEmpty())
        throw refused(QStringLiteral("El proveedor %1 necesita una sentencia SQL.").arg(m_provider.name));
    return sql;
}

namespace {

// Hands every row of rows to onRow; the row writer reads the current row.
zb::Result<void> eachRow(db::ClientRows& rows, const std::function<void()>& onRow) {
    for (;;) {
        auto more = rows.next();
        if (!more)
            return zb::Error{more.error()};
        if (!more.value())
            return {};
        onRow();
    }
}

} // namespace

qint64 ProviderCalls::open(const QString& commandText, const rpc::ParamList& params,
                           const FieldsSink& onFields, const RowsSink& onRows) {
    if (m_provider.source)
        return m_provider.source(m_session, commandText, params, onFields, onRows);
    const QString sql = statement(commandText);
    const db::Database& database = m_session.database();
    qint64 count = 0;
    auto result = database.clientSelect(
        m_session.clientScope(), sql, sqlParams(params),
        [&](db::ClientRows& rows) -> zb::Result<void> {
            const QList<db::ColumnInfo>& columns = rows.columns();
            onFields(fieldDefs(columns));
            const QSqlQuery* query = rows.sqliteQuery();
            if (!query) {
                const OpenRow row(rows);
                return eachRow(rows, [&] {
                    onRows(row);
                    ++count;
                });
            }
            if (auto sqlite = SqliteRowReader::forQuery(*query, columns)) {
                const OpenRow row(*sqlite);
                while (sqlite->hasRow()) {
                    onRows(row);
                    ++count;
                    if (auto moved = sqlite->next(); !moved)
                        return moved;
                }
                return {};
            }
            const OpenRow row(database, *query, columns);
            return eachRow(rows, [&] {
                onRows(row);
                ++count;
            });
        },
        m_session.runOptions());
    if (!result)
        throw databaseError(result.error());
    return count;
}

int ProviderCalls::execute(const QString& commandText, const rpc::ParamList& params) {
    if (m_provider.fixedStatement)
        throw refused(QStringLiteral("El proveedor %1 no ejecuta sentencias.").arg(m_provider.name));
    const QString sql = statement(commandText);
    auto result = m_session.database().clientExecute(m_session.clientScope(), sql, sqlParams(params),
                                                     m_session.runOptions());
    if (!result)
        throw databaseError(result.error());
    return result.value();
}

namespace {

// Applies one delta inside the caller's transaction, one savepoint per row.
class DeltaWriter {
public:
    DeltaWriter(const db::Database& database, QSqlDatabase& connection, const ProviderSpec& provider,
                const rpc::Delta& delta, QList<int> companies)
        : m_database(database), m_db(connection), m_provider(provider), m_delta(delta),
          m_companies(std::move(companies)) {}

    zb::Result<void> prepare() {
        QSqlQuery probe(m_db);
        if (!probe.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(m_provider.table)))
            return zb::Error{errorText(probe.lastError())};
        const QSqlRecord record = probe.record();
        m_hasCompany = record.indexOf(QStringLiteral("COD_EMPR")) >= 0;
        for (int i = 0; i < m_delta.fields.size(); ++i) {
            const QString name = m_delta.fields[i].name.toUpper();
            if (record.indexOf(name) >= 0)
                m_columns.append({name, i});
        }
        for (const QString& key : m_provider.keyFields) {
            if (columnIndex(key) < 0)
                return zb::Error{QStringLiteral("Los cambios para %1 no traen el campo clave %2.")
                                     .arg(m_provider.table, key)};
        }
        return {};
    }

    // False with *error filled when the row was not applied.
    bool applyRow(const rpc::DeltaRow& row, rpc::ApplyError* error) {
        exec(QStringLiteral("SAVEPOINT zb_row"));
        QSqlQuery query(m_db);
        const bool ok = run(row, &query, error);
        exec(ok ? QStringLiteral("RELEASE SAVEPOINT zb_row")
                : QStringLiteral("ROLLBACK TO SAVEPOINT zb_row"));
        if (!ok && (error->kind == rpc::ApplyErrorKind::RowChanged ||
                    error->kind == rpc::ApplyErrorKind::RowMissing))
            error->currentValues = currentRow(row.oldValues);
        return ok;
    }

private:
    struct Column {
        QString name;
        int index; // into the delta's fields
    };

    int columnIndex(const QString& name) const {
        for (const Column& c : m_columns) {
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return c.index;
        }
        return -1;
    }

    void exec(const QString& sql) {
        QSqlQuery q(m_db);
        q.exec(sql);
    }

    // "KEY1 = :K0 AND KEY2 = :K1" with the key values of the old row.
    QString keyCondition(const rpc::Row& old, db::SqlParams* params) const {
        QStringList parts;
        for (const QString& key : m_provider.keyFields) {
            const QString name = QStringLiteral("K%1").arg(params->size());
            parts.append(QStringLiteral("%1 = :%2").arg(key, name));
            params->append({name, old.value(columnIndex(key))});
        }
        return parts.join(QLatin1String(" AND "));
    }

    bool run(const rpc::DeltaRow& row, QSqlQuery* query, rpc::ApplyError* error) {
        db::SqlParams params;
        QString sql;
        switch (row.kind) {
        case rpc::UpdateKind::Insert: {
            QStringList names, holders;
            for (const Column& c : m_columns) {
                const QVariant& v = row.newValues.value(c.index);
                if (zb::VarIsEmpty(v))
                    continue;
                names.append(c.name);
                holders.append(QStringLiteral(":V%1").arg(params.size()));
                params.append({QStringLiteral("V%1").arg(params.size()), v});
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_provider.table, names.join(QLatin1String(", ")),
                           holders.join(QLatin1String(", ")));
            break;
        }
        case rpc::UpdateKind::Modify: {
            // Only the changed fields are written and compared with their old values, so a concurrent change
            // of the same fields is detected while changes of other fields do not collide.
            QStringList sets, checks;
            for (const Column& c : m_columns) {
                const QVariant& v = row.newValues.value(c.index);
                if (zb::VarIsEmpty(v))
                    continue;
                const QString name = QStringLiteral("V%1").arg(params.size());
                sets.append(QStringLiteral("%1 = :%2").arg(c.name, name));
                params.append({name, v});
                const QVariant& old = row.oldValues.value(c.index);
                if (zb::VarIsNull(old)) {
                    checks.append(QStringLiteral("%1 IS NULL").arg(c.name));
                } else if (!zb::VarIsEmpty(old)) {
                    const QString oldName = QStringLiteral("O%1").arg(params.size());
                    checks.append(QStringLiteral("%1 = :%2").arg(c.name, oldName));
                    params.append({oldName, old});
                }
            }
            if (sets.isEmpty())
                return true;
            QString where = keyCondition(row.oldValues, &params);
            if (!checks.isEmpty())
                where += QLatin1String(" AND ") + checks.join(QLatin1String(" AND "));
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(m_provider.table, sets.join(QLatin1String(", ")), where);
            break;
        }
        case rpc::UpdateKind::Delete:
            sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                      .arg(m_provider.table, keyCondition(row.oldValues, &params));
            break;
        }
        if (!query->prepare(sql)) {
            *error = {0, rpc::ApplyErrorKind::Other, errorText(query->lastError()), {}};
            return false;
        }
        m_database.bindParams(*query, params);
        if (!query->exec()) {
            const QSqlError e = query->lastError();
            *error = {0,
                      isKeyViolation(e) ? rpc::ApplyErrorKind::KeyViolation : rpc::ApplyErrorKind::Other,
                      isKeyViolation(e)
                          ? QStringLiteral("Violación de llave: ya existe un registro de %1 con esa "
                                           "llave.")
                                .arg(m_provider.table)
                          : errorText(e),
                      {}};
            return false;
        }
        if (row.kind != rpc::UpdateKind::Insert && query->numRowsAffected() == 0) {
            const bool exists = !currentRow(row.oldValues).isEmpty();
            *error = {0,
                      exists ? rpc::ApplyErrorKind::RowChanged : rpc::ApplyErrorKind::RowMissing,
                      exists ? QStringLiteral("El registro fue cambiado por otro usuario.")
                             : QStringLiteral("El registro ya no existe; otro usuario lo eliminó."),
                      {}};
            return false;
        }
        return true;
    }

    // " AND COD_EMPR IN (:S0, ...)" with the session's companies, when the table has companies.
    QString companyCondition(db::SqlParams* params) const {
        if (!m_hasCompany)
            return {};
        QStringList holders;
        for (int company : m_companies) {
            const QString name = QStringLiteral("S%1").arg(params->size());
            holders.append(QLatin1Char(':') + name);
            params->append({name, company});
        }
        return holders.isEmpty()
                   ? QStringLiteral(" AND 1 = 0")
                   : QStringLiteral(" AND COD_EMPR IN (%1)").arg(holders.join(QLatin1String(", ")));
    }

    // The row with the old row's key as it stands now, in the delta's field order; empty when there is none.
    // A row of a company the session may not use is none: the writing connection itself could read it.
    rpc::Row currentRow(const rpc::Row& old) const {
        db::SqlParams params;
        QSqlQuery q(m_db);
        QString where = keyCondition(old, &params);
        where += companyCondition(&params);
        if (!q.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(m_provider.table, where)))
            return {};
        m_database.bindParams(q, params);
        if (!q.exec() || !q.next())
            return {};
        const QList<db::ColumnInfo> columns = m_database.describeColumns(q);
        rpc::Row row(m_delta.fields.size(), zb::VarEmpty());
        for (int i = 0; i < columns.size(); ++i) {
            const int at = columnIndex(columns[i].name);
            if (at >= 0)
                row[at] = m_database.readValue(q, i, columns[i]);
        }
        return row;
    }

    const db::Database& m_database;
    QSqlDatabase& m_db;
    const ProviderSpec& m_provider;
    const rpc::Delta& m_delta;
    QList<int> m_companies;
    bool m_hasCompany = false;
    QVector<Column> m_columns;
};

} // namespace

rpc::ApplyResult ProviderCalls::apply(const rpc::Delta& delta, int maxErrors) {
    if (!m_provider.acceptsChanges())
        throw refused(QStringLiteral("El proveedor %1 no acepta cambios.").arg(m_provider.name));
    rpc::ApplyResult out;
    bool tooMany = false;
    // The rows are written under the session's company confinement, as its own statements would be.
    auto result = m_session.database().clientTransaction(
        m_session.clientScope(), [&](QSqlDatabase& connection) -> zb::Result<void> {
            DeltaWriter writer(m_session.database(), connection, m_provider, delta,
                               m_session.clientScope().companies);
            if (auto ready = writer.prepare(); !ready)
                return ready;
            for (int i = 0; i < delta.rows.size(); ++i) {
                rpc::ApplyError error;
                if (writer.applyRow(delta.rows[i], &error)) {
                    ++out.appliedCount;
                    continue;
                }
                error.rowIndex = i;
                out.errors.append(error);
                if (maxErrors >= 0 && out.errors.size() > maxErrors) {
                    tooMany = true;
                    return zb::Error{QStringLiteral("Demasiados errores al aplicar los cambios.")};
                }
            }
            return {};
        });
    if (tooMany) {
        out.appliedCount = 0;
        return out;
    }
    if (!result)
        throw databaseError(result.error());
    return out;
}

} // namespace zbs
