/*
 * Supports statements written by clients: it narrows their queries to the wanted columns, lets
 * another thread cancel them, turns database error codes into Spanish messages and sets up the
 * PostgreSQL role they run under. That setup starts in preparePgClientAccess, which has
 * grantPgClientAccess build the access statements, compare their fingerprint with the stored one
 * and apply them in one transaction if needed, and then checks the role's real privileges. The row
 * policies rest on a scope table keyed by backend process, so a connection sees no company rows
 * until its scope has been written there.
 */
#include "db/ClientSql.h"

#include "ServerLog.h"
#include "db/ClientTables.h"
#include "db/ClientWrites.h"

#include "sql/SqlLexer.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace zbs::db {

// An empty result marks a value that does not convert, which keeps it apart from a real 0.
std::optional<qint64> ClientRows::integer(int column) const {
    bool ok = false;
    const qint64 number = value(column).toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// A common table expression renames the query's columns by position, so that repeated or odd names cannot
// get in the way. The query's text goes in unchanged but for a final semicolon, which a query may end with
// on its own and not inside the expression; the line break keeps a final line comment from reaching the
// closing parenthesis.
QString narrowedQuery(const QString& sql, Backend backend, int count, const QList<int>& positions) {
    zb::SqlTokens tokens = zb::tokenizeSql(sql, sqlEngine(backend));
    // Drops every trailing blank and semicolon, in whatever mix they come; a comment at the end
    // stops the loop and stays in the text.
    while (!tokens.isEmpty() && (tokens.back().kind == zb::SqlToken::Space || tokens.back().isPunct(";")))
        tokens.removeLast();
    // Positions count from 0 and the generated names from 1: count 3 with positions 2 and 0 ends
    // in SELECT zb_c3, zb_c1 FROM zb_q.
    QStringList all, picked;
    for (int i = 0; i < count; ++i)
        all << QStringLiteral("zb_c%1").arg(i + 1);
    for (int position : positions)
        picked << all.value(position);
    // The three texts go in through a single arg() call, which replaces all markers in one pass.
    // With chained calls, a %3 inside the client's own text, as in LIKE '%3', would be taken for a
    // marker.
    return QStringLiteral("WITH zb_q (%1) AS (%2\n) SELECT %3 FROM zb_q")
        .arg(all.join(QLatin1String(", ")), zb::joinSql(tokens), picked.join(QLatin1String(", ")));
}

namespace {

// A result without columns or rows: next() reports the end at once.
class NoRows final : public ClientRows {
public:
    const QList<ColumnInfo>& columns() const override { return m_columns; }
    zb::Result<bool> next() override { return false; }
    QVariant value(int) const override { return {}; }

private:
    QList<ColumnInfo> m_columns;
};

} // namespace

// Still calls the consumer once, so that its own column checks decide the outcome; the one in
// readSelection, for example, answers with its missing-columns error.
zb::Result<void> consumeNoColumns(const std::function<zb::Result<void>(ClientRows&)>& consume) {
    NoRows rows;
    return consume(rows);
}

// The result follows the order of names, not of columns, and skips names it does not find, so it
// can be shorter than names. Columns A, B, A with names A, X, B give 0, 1: the first of the
// repeated columns is taken.
QList<int> columnPositions(const QList<ColumnInfo>& columns, const QStringList& names) {
    QList<int> out;
    for (const QString& name : names) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns[i].name == name) {
                out << int(i);
                break;
            }
        }
    }
    return out;
}

// Inner quotes are doubled, so a"b becomes "a""b". PostgreSQL does not fold the case of a quoted
// name, so the name must be given exactly as stored.
QString quotedIdentifier(const QString& name) {
    QString escaped = name;
    escaped.replace(u'"', QLatin1String("\"\""));
    return u'"' + escaped + u'"';
}

// The flag stays set, so a cancel that comes before the statement starts is not lost: attach then
// refuses. The lock is held during the connection's cancel(), so detach cannot finish in the
// middle of it.
void StatementCancel::cancel() {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled = true;
    if (m_running)
        m_running->cancel();
}

// False means that the cancel came first and the statement must not be started.
bool StatementCancel::attach(ClientConnection* connection) {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_cancelled)
        return false;
    m_running = connection;
    return true;
}

// Must run before the connection goes away or serves another statement, or a late cancel would hit
// the wrong one. It waits for a cancel in progress and leaves m_cancelled as it is.
void StatementCancel::detach() {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_running = nullptr;
}

// This text and the next two also serve as identifiers: isRefusal compares whole messages with
// them, so the wording must come from these functions alone.
QString oneStatementText() {
    return QStringLiteral("Solo se admite una sentencia SQL por llamada.");
}

QString notAQueryText() {
    return QStringLiteral("La consulta debe ser una sentencia SELECT.");
}

QString readOnlyText() {
    return QStringLiteral("La consulta no puede modificar datos.");
}

// The last comparison rebuilds the message for 42501 with logging off, since merely asking must
// not write a warning. The empty database text does no harm, as it never enters the message.
bool isRefusal(const QString& message) {
    return message == oneStatementText() || message == notAQueryText() || message == readOnlyText() ||
           message == notAModuleWriteText() ||
           message == clientErrorText(QStringLiteral("42501"), QString(), false);
}

// The form that logs: the database's own text goes to the server log only, and the returned
// message carries at most the code.
QString clientErrorText(const QString& sqlState, const QString& databaseText) {
    return clientErrorText(sqlState, databaseText, true);
}

QString clientErrorText(const QString& sqlState, const QString& databaseText, bool log) {
    if (log)
        logLine(LogLevel::Warning,
                QStringLiteral("client statement failed (%1): %2").arg(sqlState, databaseText.simplified()));
    // The first two characters of a SQLSTATE are its class. Codes given as words, such as "busy"
    // or "auth", match no class and are compared whole.
    const QString cls = sqlState.left(2);
    if (sqlState == QLatin1String("42501") || sqlState == QLatin1String("auth"))
        return QStringLiteral("La sentencia usa una tabla, columna o función a la que el usuario no tiene "
                              "acceso.");
    if (sqlState == QLatin1String("42601") || sqlState == QLatin1String("syntax"))
        return QStringLiteral("La sentencia tiene un error de sintaxis.");
    if (sqlState == QLatin1String("25006"))
        return readOnlyText();
    // Has to come after the tests for 42501 and 42601, which belong to the same class; what
    // arrives here is, for example, 42P01, an undefined table.
    if (cls == QLatin1String("42"))
        return QStringLiteral(
                   "La sentencia nombra una tabla, columna o función que no existe o no corresponde "
                   "(código %1).")
            .arg(sqlState);
    if (cls == QLatin1String("23") || sqlState == QLatin1String("constraint"))
        return QStringLiteral("La sentencia viola una restricción de la base de datos (llave repetida, "
                              "referencia o valor obligatorio).");
    if (cls == QLatin1String("22"))
        return QStringLiteral("Un valor de la sentencia no corresponde al tipo de su columna o expresión "
                              "(código %1).")
            .arg(sqlState);
    // Class 40 is a transaction that PostgreSQL rolled back, such as 40001 or the deadlock 40P01,
    // which is why the message suggests trying again.
    if (cls == QLatin1String("40") || sqlState == QLatin1String("busy"))
        return QStringLiteral("La base de datos está ocupada por otra transacción; intente de nuevo.");
    return QStringLiteral("La base de datos no pudo ejecutar la sentencia (código %1).").arg(sqlState);
}

namespace {

// `deadlocked` tells whether PostgreSQL ended the statement to break a deadlock.
zb::Result<void> run(QSqlDatabase& db, const QString& sql, bool& deadlocked) {
    // A success leaves `deadlocked` untouched, so the caller must clear it before each attempt.
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        deadlocked = q.lastError().nativeErrorCode() == QLatin1String("40P01");
        // Names the statement by its first four words: "GRANT SELECT ON public.t TO r" is reported
        // as "GRANT SELECT ON public.t".
        return zb::Error{QStringLiteral("No se pudo preparar el acceso de los clientes (%1): %2")
                             .arg(sql.section(u' ', 0, 3), sqlErrorText(q))};
    }
    return {};
}

QStringList columnsOf(QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    // The order by position matters to the users view: CREATE OR REPLACE VIEW accepts new columns
    // only after the existing ones. It also keeps the fingerprint stable between starts.
    q.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                             "'public' AND table_name = ? ORDER BY ordinal_position"));
    // PostgreSQL stores unquoted names in lower case, and the catalogue comparison is exact.
    q.addBindValue(table.toLower());
    QStringList out;
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

// Views are left out by the BASE TABLE condition. The fixed order makes the same database give the
// same statements, and so the same fingerprint.
QStringList publicTables(QSqlDatabase& db) {
    QSqlQuery q(db);
    QStringList out;
    if (q.exec(
            QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                           "AND table_type = 'BASE TABLE' ORDER BY table_name")))
        while (q.next())
            out << q.value(0).toString();
    return out;
}

// The statements that give the client role what it may use, and nothing else.
QStringList accessStatements(QSqlDatabase& db, const QString& role) {
    // Reads the catalogue but changes nothing; grantPgClientAccess runs the list. The list must
    // bear being run again over a prepared database, hence IF NOT EXISTS, OR REPLACE and, since
    // CREATE POLICY has no such form, a DROP POLICY before each one.
    const QString client = quotedIdentifier(role);
    const QString dbname = quotedIdentifier(db.databaseName());
    // The order counts: the revokes come before the grants, which they would otherwise undo, and
    // the scope table comes before the policies and the view that read it. Revoking all on the
    // database from PUBLIC also takes away CONNECT, so the role gets that back by name.
    QStringList out{
        QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(dbname),
        QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(dbname, client),
        QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC, %1").arg(client),
        QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM PUBLIC, %1").arg(client),
        QStringLiteral("REVOKE ALL ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC, %1").arg(client),
        QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(client),
        QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(QLatin1String(kClientSchema)),
        QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM PUBLIC").arg(QLatin1String(kClientSchema)),
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(QLatin1String(kClientSchema), client),
        // Which companies each client connection may use, keyed by its backend process: the server writes
        // the rows before it hands the connection a statement; the client role only reads its own.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1.%2 (PID integer NOT NULL, COD_USUA varchar(8) NOT NULL, "
            "COD_EMPR integer NOT NULL)")
            .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %2_PID ON %1.%2 (PID)")
            .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable)),
        QStringLiteral("ALTER TABLE %1.%2 ENABLE ROW LEVEL SECURITY")
            .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable)),
        QStringLiteral("DROP POLICY IF EXISTS own_connection ON %1.%2")
            .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable)),
        QStringLiteral("CREATE POLICY own_connection ON %1.%2 TO %3 USING (PID = pg_backend_pid())")
            .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable), client),
        QStringLiteral("GRANT SELECT ON %1.%2 TO %3")
            .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable), client),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.%2 (FINGERPRINT varchar(64) NOT NULL)")
            .arg(QLatin1String(kClientSchema), QLatin1String(kAppliedTable)),
    };
    // The companies of the current connection, for use inside the policies. With no scope rows the
    // set is empty, COD_EMPR IN (...) holds for no row, and the connection sees nothing of those
    // tables.
    const QString inScope = QStringLiteral("(SELECT S.COD_EMPR FROM %1.%2 S WHERE S.PID = pg_backend_pid())")
                                .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable));
    for (const QString& table : publicTables(db)) {
        // A hidden table needs no statement of its own: the general REVOKE above has already taken
        // the role's privileges on it.
        const ClientTable access = clientTable(table);
        if (access == ClientTable::Hidden)
            continue;
        const QStringList columns = columnsOf(db, table);
        if (access == ClientTable::Users) {
            // The users as clients see them: no login hash, and the mailbox password of the session's own
            // user only (the alert mail logs in with it).
            QStringList shown;
            for (const QString& c : columns) {
                if (c.compare(QLatin1String(kLoginHashColumn), Qt::CaseInsensitive) == 0)
                    continue;
                // A CASE without ELSE gives null for the other users, while AS keeps the column's
                // name in the view. MAX reduces the scope rows, one for each company, to a single
                // value, since a scalar subquery may not return several. The view reads the scope
                // table with its owner's rights, which row-level security does not restrict, so
                // the PID condition has to be written out.
                if (c.compare(QLatin1String(kMailboxPasswordColumn), Qt::CaseInsensitive) == 0)
                    shown << QStringLiteral("CASE WHEN U.COD_USUA = (SELECT MAX(S.COD_USUA) FROM %1.%2 S "
                                            "WHERE S.PID = pg_backend_pid()) THEN U.%3 END AS %3")
                                 .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable), c);
                else
                    shown << QStringLiteral("U.") + c;
            }
            // The view reads public.%2 with its owner's rights, so the role needs no grant on the
            // table itself; the last check of kForbidden confirms that it has none on the two
            // protected columns.
            out << QStringLiteral("CREATE OR REPLACE VIEW %1.%2 AS SELECT %3 FROM public.%2 U")
                       .arg(QLatin1String(kClientSchema), table, shown.join(QLatin1String(", ")))
                << QStringLiteral("REVOKE ALL ON %1.%2 FROM PUBLIC").arg(QLatin1String(kClientSchema), table)
                << QStringLiteral("GRANT SELECT ON %1.%2 TO %3")
                       .arg(QLatin1String(kClientSchema), table, client);
            continue;
        }
        out << QStringLiteral("GRANT SELECT ON public.%1 TO %2").arg(table, client);
        if (access == ClientTable::ReadWrite)
            out << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON public.%1 TO %2").arg(table, client);
        // Tables without COD_EMPR get no row policy: the grants above then cover all their rows.
        if (columns.contains(QLatin1String("cod_empr"), Qt::CaseInsensitive)) {
            // USING limits the rows that can be read, changed or deleted, and WITH CHECK the rows
            // that result. With companies 3 and 5 in scope, an update of a row of 3 that sets
            // COD_EMPR to 7 is rejected.
            out << QStringLiteral("ALTER TABLE public.%1 ENABLE ROW LEVEL SECURITY").arg(table)
                << QStringLiteral("DROP POLICY IF EXISTS own_companies ON public.%1").arg(table)
                << QStringLiteral("CREATE POLICY own_companies ON public.%1 TO %2 USING (COD_EMPR IN %3) "
                                  "WITH CHECK (COD_EMPR IN %3)")
                       .arg(table, client, inScope);
        }
    }
    return out;
}

// What the client role must not be able to do; each line a query that answers true when it can.
const char* const kForbidden[][2] = {
    {"is a superuser or bypasses row-level security",
     "SELECT rolsuper OR rolbypassrls OR rolcreaterole OR rolcreatedb FROM pg_roles WHERE rolname = :ROLE"},
    {"is a member of another role",
     "SELECT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
     "WHERE r.rolname = :ROLE)"},
    {"may create objects in the database",
     "SELECT has_database_privilege(:ROLE, current_database(), 'CREATE') OR "
     "has_database_privilege(:ROLE, current_database(), 'TEMPORARY') OR "
     "has_schema_privilege(:ROLE, 'public', 'CREATE')"},
    {"may execute functions that signal other sessions, change settings, take locks or read files",
     "SELECT bool_or(has_function_privilege(:ROLE, p.oid, 'EXECUTE')) FROM pg_proc p "
     "WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname IN ('pg_terminate_backend', "
     "'pg_cancel_backend', 'set_config', 'pg_read_file', 'pg_read_binary_file', 'pg_ls_dir', "
     "'pg_stat_file', 'lo_import', 'lo_export', 'pg_reload_conf', 'pg_advisory_lock', "
     "'pg_advisory_lock_shared', 'pg_try_advisory_lock', 'pg_try_advisory_lock_shared', "
     "'pg_advisory_xact_lock', 'pg_advisory_xact_lock_shared', 'pg_try_advisory_xact_lock', "
     "'pg_try_advisory_xact_lock_shared', 'pg_notify', 'lo_create', 'lo_creat', 'lo_from_bytea', "
     "'lo_put', 'lo_unlink', 'dblink_connect', 'pg_file_write')"},
    {"may read the login hash or the mailbox passwords",
     "SELECT has_column_privilege(:ROLE, 'public.gn_usuar', 'cla_usua', 'SELECT') OR "
     "has_column_privilege(:ROLE, 'public.gn_usuar', 'pas_mbox', 'SELECT')"},
};

// The fingerprint of the access statements last applied; none before the first preparation.
std::optional<QString> appliedFingerprint(QSqlDatabase& db) {
    // to_regclass answers null for a missing table instead of failing. That matters because a
    // failed statement would abort the whole PostgreSQL transaction this runs in.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('%1.%2') IS NOT NULL")
                    .arg(QLatin1String(kClientSchema), QLatin1String(kAppliedTable))) ||
        !q.next() || !q.value(0).toBool())
        return std::nullopt;
    if (!q.exec(QStringLiteral("SELECT FINGERPRINT FROM %1.%2")
                    .arg(QLatin1String(kClientSchema), QLatin1String(kAppliedTable))) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// Goes into the fingerprint next to the statements, so that a new schema version alone is enough
// to have them applied again.
QString schemaVersionText(QSqlDatabase& db) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT MAX(VER_ESQU) FROM GN_VERSI")) && q.next() ? q.value(0).toString()
                                                                                    : QString();
}

// The company policies in force: on a table whose row-level security is on.
int companyPolicies(QSqlDatabase& db) {
    // A policy stays in the catalogue when row-level security is switched off on its table, hence
    // the test of relrowsecurity. The -1 of a failure cannot be mistaken for a number of policies.
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("SELECT COUNT(*) FROM pg_policies p JOIN pg_class k ON k.relname = p.tablename "
                           "AND k.relnamespace = 'public'::regnamespace WHERE p.schemaname = 'public' AND "
                           "p.policyname = 'own_companies' AND k.relrowsecurity")) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

zb::Result<void> grantPgClientAccess(const Database& database, const QString& clientRole, bool& deadlocked) {
    return database.transaction([&](QSqlDatabase& db) -> zb::Result<void> {
        // Servers that start together queue here until the holder's transaction ends, so the next
        // one reads the fingerprint that the first has just stored. All of them must use the same
        // lock number.
        if (auto locked = run(db, QStringLiteral("SELECT pg_advisory_xact_lock(72617)"), deadlocked); !locked)
            return locked;
        // Looked up before any statement names the role, so that a missing role gives this message
        // and not a failed GRANT.
        QSqlQuery role(db);
        role.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
        role.addBindValue(clientRole);
        if (!role.exec() || !role.next())
            return zb::Error{QStringLiteral("El rol de PostgreSQL %1 de las sentencias de los clientes no "
                                            "existe; créelo como indica docs/security.md.")
                                 .arg(clientRole)};
        // Altering grants and policies locks every table it touches, waiting for the statements other
        // servers run there and holding up theirs meanwhile: a server finds what the last one applied and
        // does it again only when it would differ (another schema version, tables, columns or role) or
        // when a company table lost its row-level security since.
        const QStringList statements = accessStatements(db, clientRole);
        // SHA-256 in hexadecimal takes 64 characters, the width of the FINGERPRINT column.
        const QString fingerprint = QString::fromLatin1(
            QCryptographicHash::hash((statements.join(u'\n') + schemaVersionText(db)).toUtf8(),
                                     QCryptographicHash::Sha256)
                .toHex());
        QStringList work;
        // With no stored fingerprint the comparison is unequal, so a first preparation always
        // applies everything. The second test compares the policies in force with the CREATE
        // POLICY statements: 39 found against 40 expected brings the full list again. The new
        // fingerprint is written after the statements, which create its table, and the DELETE
        // before it keeps that table to one row.
        if (appliedFingerprint(db) != fingerprint ||
            companyPolicies(db) != statements.filter(QLatin1String("CREATE POLICY own_companies")).size())
            work << statements
                 << QStringLiteral("DELETE FROM %1.%2")
                        .arg(QLatin1String(kClientSchema), QLatin1String(kAppliedTable))
                 << QStringLiteral("INSERT INTO %1.%2 (FINGERPRINT) VALUES ('%3')")
                        .arg(QLatin1String(kClientSchema), QLatin1String(kAppliedTable), fingerprint);
        // Rows of connections that have ended (a connection always writes its own before its first
        // statement).
        work << QStringLiteral("DELETE FROM %1.%2 WHERE PID NOT IN (SELECT pid FROM pg_stat_activity)")
                    .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable));
        // Runs in list order and stops at the first failure. When the fingerprint matches, the
        // list holds only the clean-up of the scope table.
        for (const QString& sql : std::as_const(work))
            if (auto done = run(db, sql, deadlocked); !done)
                return done;
        return {};
    });
}

} // namespace

zb::Result<void> preparePgClientAccess(const Database& database, const QString& clientRole) {
    // The statements lock every table they alter. A server started over a database whose earlier server
    // was killed may meet that server's statements still running there: PostgreSQL then ends one side
    // to break the deadlock, and when it is this one the preparation runs again.
    bool deadlocked = false;
    zb::Result<void> granted = grantPgClientAccess(database, clientRole, deadlocked);
    // Five attempts at most, counting the one above; a failure other than a deadlock ends the loop
    // at once.
    for (int attempt = 1; !granted && deadlocked && attempt < 5; ++attempt) {
        // Cleared because an attempt can also fail outside run(), for example when the role is
        // missing, and an old true would then cause another round.
        deadlocked = false;
        granted = grantPgClientAccess(database, clientRole, deadlocked);
    }
    if (!granted)
        return granted;
    // The checks ask PostgreSQL for the role's effective privileges, so they also catch what was
    // granted by hand or comes through PUBLIC, which the statement list alone would not show.
    auto conn = database.connection();
    if (!conn)
        return zb::Error{conn.error()};
    // Collected and not returned one by one, so that a single message names everything there is to
    // correct.
    QStringList problems;
    for (const auto& check : kForbidden) {
        QSqlQuery q(conn.value());
        q.prepare(QString::fromLatin1(check[1]));
        q.bindValue(QStringLiteral(":ROLE"), clientRole);
        // A check that cannot be answered fails the preparation and does not count as passed.
        if (!q.exec() || !q.next())
            return zb::Error{QStringLiteral("No se pudieron comprobar los privilegios del rol %1: %2")
                                 .arg(clientRole, sqlErrorText(q))};
        if (q.value(0).toBool())
            problems << QString::fromLatin1(check[0]);
    }
    // The reverse of the checks above: here the answer must be true. The server's own user has to
    // be a member of the client role to be able to switch to it.
    QSqlQuery member(conn.value());
    member.prepare(QStringLiteral("SELECT pg_has_role(current_user, ?, 'MEMBER')"));
    member.addBindValue(clientRole);
    if (!member.exec() || !member.next() || !member.value(0).toBool())
        problems << QStringLiteral(
            "the owner is not a member of it, so it cannot apply a client's changes under "
            "its row-level security");
    // Any problem fails the preparation, although the grants have been applied by then; the next
    // start finds their fingerprint and repeats these checks all the same.
    if (!problems.isEmpty())
        return zb::Error{
            QStringLiteral("El rol %1 de las sentencias de los clientes tiene privilegios de más "
                           "(%2); corríjalos como indica docs/security.md.")
                .arg(clientRole, problems.join(QLatin1String("; ")))};
    return {};
}

} // namespace zbs::db
