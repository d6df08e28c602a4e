// SDatabase, SQuery and SProvider on real databases: SQLite in a temporary file always, PostgreSQL when
// ZB_TEST_PG_URL names a cluster (required when ZB_REQUIRE_PG=1).
#include "data/USDatabase.h"
#include "data/USProvider.h"
#include "data/USQuery.h"
#include "platform/core/Errors.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// ---- escapes, without a database

struct EscapeCase {
    // Passed as the connection's dialect. Upper and lower case are equivalent, as the "mssql" case
    // shows.
    const char* dialect;
    const char* sql;
    const char* expanded;
};

class DialectEscapes : public ::testing::TestWithParam<EscapeCase> {};

// An escape for the given dialect loses just its markers; one for another dialect goes with its
// content. In nested escapes the outer one decides first: "A {IF MSSQL}B{IF ORA}C{fi}D{fi} E"
// gives "A BD E" for MSSQL, but "A  E" for ORA, since the inner ORA text disappears with its
// surroundings. Markers inside a quoted literal stay, a doubled quote does not end the literal,
// and braces such as {fn ...} or {d ...} pass through.
TEST_P(DialectEscapes, KeptForTheirDialectRemovedOtherwise) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(ExpandDialectEscapes(QString::fromUtf8(c.sql), QString::fromUtf8(c.dialect)).toStdString(),
              std::string(c.expanded));
}

// The blanks on both sides lie outside the escape, so removing it leaves two in a row, as the
// expected texts show.
const char* const kHint = "SELECT * FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi} WHERE 1 = 1";
// Two alternatives back to back. A dialect named by neither, such as PG, loses both and is left
// with "SET TXT_ERRO =  WHERE"; the expansion does not check that the remaining SQL makes sense.
const char* const kBoth = "SET TXT_ERRO = {IF MSSQL}TXT_ERRO + :P{fi}{IF ORA}TXT_ERRO || :P{fi} WHERE";

INSTANTIATE_TEST_SUITE_P(
    Cases, DialectEscapes,
    ::testing::Values(EscapeCase{"MSSQL", kHint, "SELECT * FROM GN_DLOGE WITH (NOLOCK) WHERE 1 = 1"},
                      EscapeCase{"ORA", kHint, "SELECT * FROM GN_DLOGE  WHERE 1 = 1"},
                      EscapeCase{"PG", kHint, "SELECT * FROM GN_DLOGE  WHERE 1 = 1"},
                      EscapeCase{"SQLITE", kHint, "SELECT * FROM GN_DLOGE  WHERE 1 = 1"},
                      EscapeCase{"mssql", kBoth, "SET TXT_ERRO = TXT_ERRO + :P WHERE"},
                      EscapeCase{"ORA", kBoth, "SET TXT_ERRO = TXT_ERRO || :P WHERE"},
                      EscapeCase{"PG", kBoth, "SET TXT_ERRO =  WHERE"},
                      EscapeCase{"ORA", "A {if ora}B{FI} C", "A B C"},
                      EscapeCase{"ORA", "A { IF  ORA }B{ fi } C", "A B C"},
                      EscapeCase{"MSSQL", "A {IF MSSQL}B{IF ORA}C{fi}D{fi} E", "A BD E"},
                      EscapeCase{"ORA", "A {IF MSSQL}B{IF ORA}C{fi}D{fi} E", "A  E"},
                      EscapeCase{"ORA", "WHERE X = '{IF MSSQL}' {IF MSSQL}Y{fi}", "WHERE X = '{IF MSSQL}' "},
                      EscapeCase{"ORA", "WHERE X = 'it''s' {IF ORA}Y{fi}", "WHERE X = 'it''s' Y"},
                      EscapeCase{"ORA", "{fn UCASE(X)} {d '2024-01-01'}", "{fn UCASE(X)} {d '2024-01-01'}"}));

// Both directions are refused: an opening without its {fi} and a {fi} without an opening.
TEST(DialectEscapesErrors, UnbalancedEscapesAreRefused) {
    EXPECT_THROW(ExpandDialectEscapes(QStringLiteral("A {IF ORA}B"), QStringLiteral("ORA")),
                 zb::EDatabaseError);
    EXPECT_THROW(ExpandDialectEscapes(QStringLiteral("A B{fi}"), QStringLiteral("ORA")), zb::EDatabaseError);
}

// ---- on real databases

struct Backend {
    // Selects the branch in SetUp and also becomes the suffix of the test name.
    const char* name;
};

class OnDatabase : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        const QString backend = QString::fromUtf8(GetParam().name);
        // Ten hexadecimal digits of a random UUID after ZT_, so runs that share one PostgreSQL
        // cluster do not meet in the same table.
        m_table = QStringLiteral("ZT_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(10)).toUpper();
        if (backend == QLatin1String("SQLITE")) {
            ASSERT_TRUE(m_dir.isValid());
            m_db.SetDriverName(QStringLiteral("SQLITE"));
            m_db.SetParam(QStringLiteral("Database"), m_dir.filePath(QStringLiteral("gn.db")));
        } else {
            const QString url = qEnvironmentVariable("ZB_TEST_PG_URL");
            // Without a URL the PostgreSQL tests are skipped, unless ZB_REQUIRE_PG is 1, when they
            // fail. Both macros return from SetUp, so no connection is opened and no table
            // created.
            if (url.isEmpty()) {
                if (qEnvironmentVariable("ZB_REQUIRE_PG") == QLatin1String("1"))
                    FAIL() << "ZB_TEST_PG_URL is not set";
                GTEST_SKIP() << "no PostgreSQL cluster (ZB_TEST_PG_URL)";
            }
            ConfigurePg(m_db, QUrl(url));
        }
        m_db.SetName(QStringLiteral("DBGnLibre"));
        // The first statement opens the connection, as nothing has called Open before. The primary
        // key over company and log number is what later tests use to make single inserts fail.
        m_db.ExecSQL(QStringLiteral("CREATE TABLE %1 (COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, "
                                    "TXT_ERRO VARCHAR(1024), FEC_PROC TIMESTAMP, VAL_NUME FLOAT, "
                                    "PRIMARY KEY (COD_EMPR, RMT_LOGP))")
                         .arg(m_table));
    }
    // Runs even after SetUp has skipped or failed. In that case the connection was never opened
    // and there is no table to drop.
    void TearDown() override {
        if (m_db.Connected())
            m_db.ExecSQL(QStringLiteral("DROP TABLE %1").arg(m_table));
    }
    static void ConfigurePg(SDatabase& db, const QUrl& url) {
        db.SetDriverName(QStringLiteral("PG"));
        db.SetParam(QStringLiteral("Server"), url.host());
        // QUrl gives -1 when the URL names no port; the parameter then stays unset.
        if (url.port() > 0)
            db.SetParam(QStringLiteral("Port"), QString::number(url.port()));
        // The path begins with a slash, so "/gn" gives the database name "gn".
        db.SetParam(QStringLiteral("Database"), url.path().mid(1));
        db.SetParam(QStringLiteral("User_Name"), url.userName());
        db.SetParam(QStringLiteral("Password"), url.password());
    }
    // Replaces each upper-case ZT in the text with this run's table name, including one inside a
    // longer word. Statements passed here must therefore use ZT for nothing but the table.
    QString Sql(const char* text) const {
        return QString::fromUtf8(text).replace(QStringLiteral("ZT"), m_table);
    }
    // Replaces the query's SQL, so a caller that wants to select with the same query has to set
    // its text again. Parameters are looked up after SetText, because they come from the
    // statement. The text is a QVariant so that a null can be stored too.
    void Insert(SQuery& q, int company, int log, const QVariant& text) {
        q.SQL().SetText(
            Sql("INSERT INTO ZT (COD_EMPR, RMT_LOGP, TXT_ERRO) VALUES (:PSM_COD_EMPR, :PIN_RMT_LOGP, "
                ":PST_TXT_ERRO)"));
        q.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(qint16(company));
        q.ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(log);
        q.ParamByName(QStringLiteral("PST_TXT_ERRO")).SetValue(text);
        q.ExecSQL();
    }

    QTemporaryDir m_dir;
    SDatabase m_db;
    QString m_table;
};

TEST_P(OnDatabase, TypedParametersNullsAndTheCursor) {
    SQuery q;
    q.SetConnection(&m_db);
    Insert(q, 1, 10, QStringLiteral("uno"));
    EXPECT_EQ(q.RowsAffected(), 1);
    Insert(q, 1, 11, zb::VarNull());
    // A row of another company, which the condition below has to leave out: two records are
    // expected, not three.
    Insert(q, 2, 12, QStringLiteral("otra empresa"));

    q.SQL().Clear();
    q.SQL().Add(Sql("SELECT RMT_LOGP, TXT_ERRO"));
    q.SQL().Add(Sql("FROM ZT"));
    q.SQL().Add(Sql("WHERE COD_EMPR = :PSM_COD_EMPR"));
    q.SQL().Add(Sql("ORDER BY RMT_LOGP"));
    // The statement was added in four lines, and the parameter is found in the combined text.
    ASSERT_EQ(q.ParamCount(), 1);
    // Parameter names match regardless of case, as field names do further down.
    q.ParamByName(QStringLiteral("psm_cod_empr")).SetAsSmallInt(1);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName(QStringLiteral("RMT_LOGP")).AsInteger(), 10);
    EXPECT_EQ(q.FieldByName(QStringLiteral("txt_erro")).AsString(), QStringLiteral("uno"));
    q.Next();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("TXT_ERRO")).IsNull());
    EXPECT_EQ(q.FieldByName(QStringLiteral("TXT_ERRO")).AsString(), QString());
    // With two records, the second Next steps past the last one and sets Eof; First brings the
    // cursor back.
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.First();
    EXPECT_FALSE(q.Eof());
    // FindField answers an unknown name with a null pointer, while FieldByName raises.
    EXPECT_EQ(q.FindField(QStringLiteral("NO_EXISTE")), nullptr);
    EXPECT_THROW(q.FieldByName(QStringLiteral("NO_EXISTE")), zb::EDatabaseError);
    EXPECT_THROW(q.ParamByName(QStringLiteral("NO_EXISTE")), zb::EDatabaseError);

    // A null parameter matches nothing; its type is kept.
    q.Close();
    // The value set before the first Open survives Close, so clearing it below is a real change.
    EXPECT_FALSE(q.ParamByName(QStringLiteral("PSM_COD_EMPR")).IsNull());
    q.ParamByName(QStringLiteral("PSM_COD_EMPR")).Clear();
    EXPECT_TRUE(q.ParamByName(QStringLiteral("PSM_COD_EMPR")).IsNull());
    q.Open();
    EXPECT_TRUE(q.Eof());
}

TEST_P(OnDatabase, DateTimeAndFloatParametersRoundTrip) {
    SQuery q;
    q.SetConnection(&m_db);
    q.SQL().SetText(
        Sql("INSERT INTO ZT (COD_EMPR, RMT_LOGP, FEC_PROC, VAL_NUME) VALUES (1, 1, :PDT_FEC_PROC, :PF)"));
    // Whole seconds, and 12.5 has an exact binary form, so rounding in a back end cannot disturb
    // the comparison.
    const QDateTime when(QDate(2024, 3, 5), QTime(10, 20, 30));
    q.ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(when);
    q.ParamByName(QStringLiteral("PF")).SetAsFloat(12.5);
    q.ExecSQL();
    // The date is also the search condition. One row is found only if the value is bound in the
    // same form in which it was stored.
    q.SQL().SetText(Sql("SELECT FEC_PROC, VAL_NUME FROM ZT WHERE FEC_PROC = :PDT_FEC_PROC"));
    q.ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(when);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1) << "the parameter value kept its type and value across the SQL change";
    EXPECT_EQ(q.FieldByName(QStringLiteral("FEC_PROC")).AsDateTime(), when);
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("VAL_NUME")).AsFloat(), 12.5);
}

TEST_P(OnDatabase, EscapesAreExpandedBeforeTheStatementRuns) {
    SQuery q;
    q.SetConnection(&m_db);
    Insert(q, 1, 1, QStringLiteral("x"));
    // The hint of another dialect would be a syntax error here if it reached the database.
    q.SQL().SetText(
        Sql("SELECT COUNT(*) AS CONTEO FROM ZT {IF MSSQL}WITH (NOLOCK){fi}{IF ORA} WHERE ROWNUM < 2{fi}"));
    // Neither back end here is MSSQL or ORA, so both escapes vanish and the one row is counted.
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("CONTEO")).AsInteger(), 1);
    // The connection's own dialect keeps its text.
    const QString own = m_db.Dialect();
    // Sql puts in the table name first and arg then fills %1 with the dialect. The only row has
    // company 1, so a count of 0 shows that the condition was kept; 1 would mean it had been
    // dropped.
    q.SQL().SetText(Sql("SELECT COUNT(*) AS CONTEO FROM ZT {IF %1}WHERE COD_EMPR = 2{fi}").arg(own));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("CONTEO")).AsInteger(), 0);
    // Statements run directly on the connection have their escapes expanded too, and the number of
    // changed rows is returned.
    EXPECT_EQ(m_db.ExecSQL(Sql("UPDATE ZT SET TXT_ERRO = 'y' {IF MSSQL}WITH (ROWLOCK){fi}")), 1);
}

TEST_P(OnDatabase, AddedPropertiesChangeNothing) {
    // Builds a fresh connection to the same database each time, so the two runs differ in the
    // added properties alone. Returns the log numbers in the order in which the query delivers
    // them.
    auto run = [&](bool configured) {
        SDatabase db;
        db.SetDriverName(m_db.DriverName());
        for (const char* key : {"Server", "Port", "Database", "User_Name", "Password"})
            db.SetParam(QString::fromUtf8(key), m_db.Param(QString::fromUtf8(key)));
        SQuery q;
        // The values are chosen to show up if they took effect: the criteria 1 = 0 would empty the
        // result, and sorting by TXT_ERRO descending would turn 1, 2 into 2, 1.
        if (configured) {
            db.SProgramName = QStringLiteral("ZBRUNAL");
            db.SUser = QStringLiteral("ADMIN");
            db.SPassword = QStringLiteral("x");
            db.STransac = true;
            db.SIsolationLevel = 3;
            q.SMainTable = QStringLiteral("OTRA");
            q.Company = 5;
            q.Criteria = QStringLiteral("1 = 0");
            q.SortCriteria = QStringLiteral("TXT_ERRO DESC");
            q.DebugMode = true;
            q.SLogSQL = true;
            q.OriginalSQL = QStringLiteral("SELECT 1");
        }
        q.SetConnection(&db);
        q.SQL().SetText(Sql("SELECT RMT_LOGP FROM ZT ORDER BY RMT_LOGP"));
        q.Open();
        QList<int> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows.append(q.FieldByName(QStringLiteral("RMT_LOGP")).AsInteger());
        return rows;
    };
    SQuery q;
    q.SetConnection(&m_db);
    // Inserted in reverse order, so the expected 1, 2 comes from the statement's ORDER BY.
    Insert(q, 1, 2, QStringLiteral("b"));
    Insert(q, 1, 1, QStringLiteral("a"));
    EXPECT_EQ(run(true), run(false));
    // Fixes the actual list, since two runs that were wrong in the same way would also be equal.
    EXPECT_EQ(run(true), (QList<int>{1, 2}));
}

TEST_P(OnDatabase, AfterConnectRunsOnEveryConnectBeforeUse) {
    SDatabase db;
    db.SetDriverName(m_db.DriverName());
    for (const char* key : {"Server", "Port", "Database", "User_Name", "Password"})
        db.SetParam(QString::fromUtf8(key), m_db.Param(QString::fromUtf8(key)));
    int connects = 0;
    // Runs a statement on the connection that is just being opened. This must not trigger the
    // handler again, or the count would exceed 2. The counter is part of the key, so each connect
    // adds a row of its own: (9, 1), then (9, 2).
    db.AfterConnect = [&](SDatabase* sender) {
        ++connects;
        EXPECT_EQ(sender, &db);
        sender->ExecSQL(Sql("INSERT INTO ZT (COD_EMPR, RMT_LOGP) VALUES (9, %1)").arg(connects));
    };
    db.Open();
    db.Close();
    SQuery q;
    q.SetConnection(&db);
    q.SQL().SetText(Sql("SELECT COUNT(*) AS N FROM ZT WHERE COD_EMPR = 9"));
    q.Open(); // connects again
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 2);

    // Closed first, so that the next Open has to connect and run the new handler.
    db.Close();
    // The handler's exception leaves through Open, which is how a session can be refused after the
    // database itself has accepted it.
    db.AfterConnect = [](SDatabase*) { throw zb::EDatabaseError(QStringLiteral("sesión rechazada")); };
    EXPECT_THROW(db.Open(), zb::EDatabaseError);
    EXPECT_FALSE(db.Connected()) << "a refused session leaves the connection closed";
}

TEST_P(OnDatabase, TheConnectionCanBeReplacedAtRunTime) {
    SQuery q;
    q.SetConnection(&m_db);
    Insert(q, 1, 1, QStringLiteral("a"));
    QTemporaryDir other;
    SDatabase second;
    // SQLite for both back ends, so in the PostgreSQL run the query even changes its driver.
    second.SetDriverName(QStringLiteral("SQLITE"));
    second.SetParam(QStringLiteral("Database"), other.filePath(QStringLiteral("otra.db")));
    // Same table name but no rows, so the count tells which database answered: 1 from the first, 0
    // from this one.
    second.ExecSQL(Sql("CREATE TABLE ZT (RMT_LOGP INTEGER)"));
    q.SQL().SetText(Sql("SELECT COUNT(*) AS N FROM ZT"));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 1);
    q.SetConnection(&second);
    EXPECT_FALSE(q.Active()) << "a new connection closes the query";
    // The SQL text outlives the change of connection and needs only a new Open.
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 0);
}

TEST_P(OnDatabase, StatementErrorsCarryTheDatabaseMessage) {
    SQuery q;
    q.SetName(QStringLiteral("QryLog"));
    q.SetConnection(&m_db);
    // Not passed through Sql, because this table must not exist.
    q.SQL().SetText(QStringLiteral("SELECT NADA FROM NO_EXISTE_TABLA"));
    try {
        q.Open();
        FAIL();
    } catch (const zb::EDatabaseError& e) {
        // The component's name comes first, which tells the reader of a log which query failed.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("SQuery QryLog: "))) << e.message().toStdString();
        // PostgreSQL reports the name in lower case and SQLite as it was written.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_existe_tabla"), Qt::CaseInsensitive));
    }
    EXPECT_FALSE(q.Active());
    // A query without a connection raises the same exception type as a failing statement.
    SQuery unbound;
    unbound.SQL().SetText(QStringLiteral("SELECT 1"));
    EXPECT_THROW(unbound.Open(), zb::EDatabaseError);
}

TEST_P(OnDatabase, CachedInsertsApplyOnceAndFailedRowsStayPending) {
    SQuery plain;
    plain.SetConnection(&m_db);
    // Takes key (1, 2) in advance, so the second of the cached rows will collide with it.
    Insert(plain, 1, 2, QStringLiteral("ya estaba"));
    // Reads the real table through the uncached query. Its SQL is replaced on each call, so the
    // insert text left by Insert does not matter.
    auto count = [&] {
        plain.SQL().SetText(Sql("SELECT COUNT(*) AS N FROM ZT"));
        plain.Open();
        return plain.FieldByName(QStringLiteral("N")).AsInteger();
    };

    SQuery cache;
    cache.SetConnection(&m_db);
    cache.SetCachedUpdates(true);
    // The condition is never true: the query supplies the fields for new rows without loading
    // existing ones.
    cache.SQL().SetText(Sql("SELECT COD_EMPR, RMT_LOGP, TXT_ERRO FROM ZT WHERE 1 = 0"));
    cache.Open();
    EXPECT_TRUE(cache.IsEmpty());
    // With no row at the cursor and no Append begun, there is nothing to write to.
    EXPECT_THROW(cache.FieldByName(QStringLiteral("TXT_ERRO")).SetValue(QStringLiteral("x")),
                 zb::EDatabaseError);
    for (int log : {1, 2, 3}) {
        cache.Append();
        cache.FieldByName(QStringLiteral("COD_EMPR")).SetValue(1);
        cache.FieldByName(QStringLiteral("RMT_LOGP")).SetValue(log);
        cache.FieldByName(QStringLiteral("TXT_ERRO")).SetValue(QStringLiteral("error %1").arg(log));
        cache.Post();
    }
    // A cancelled row must not count as a change, so three stay pending, not four.
    cache.Append();
    cache.FieldByName(QStringLiteral("RMT_LOGP")).SetValue(99);
    cache.Cancel();
    EXPECT_EQ(cache.ChangeCount(), 3);
    EXPECT_EQ(cache.RecordCount(), 3);
    EXPECT_EQ(count(), 1) << "nothing reaches the table before the apply";

    // With -1 there is no error limit. Rows 1 and 3 go in, row 2 collides, and the return value is
    // the number of failures. The table then holds the earlier row plus two new ones, three in
    // all.
    EXPECT_EQ(cache.ApplyUpdates(-1), 1) << "row 2 violates the key";
    EXPECT_EQ(cache.ChangeCount(), 1) << "only the failed row stays pending";
    EXPECT_EQ(count(), 3);

    // Removes the row that was in the way, leaving two. The pending row can now be inserted, which
    // brings the count back to three; sending rows 1 and 3 again would violate the key.
    m_db.ExecSQL(Sql("DELETE FROM ZT WHERE RMT_LOGP = 2"));
    EXPECT_EQ(cache.ApplyUpdates(-1), 0);
    EXPECT_EQ(cache.ChangeCount(), 0);
    EXPECT_EQ(count(), 3) << "the rows applied the first time are not inserted twice";
    cache.CommitUpdates();
    EXPECT_EQ(cache.ChangeCount(), 0);

    SQuery noCache;
    noCache.SetConnection(&m_db);
    noCache.SQL().SetText(Sql("SELECT COD_EMPR FROM ZT"));
    noCache.Open();
    // Append needs cached updates to be switched on, even when the query is open.
    EXPECT_THROW(noCache.Append(), zb::EDatabaseError);
}

TEST_P(OnDatabase, ReadOnlyFieldsAreLeftToTheDatabaseUntilMadeWritable) {
    SQuery cache;
    cache.SetConnection(&m_db);
    cache.SetCachedUpdates(true);
    cache.SQL().SetText(Sql("SELECT COD_EMPR, RMT_LOGP, VAL_NUME FROM ZT WHERE 1 = 0"));
    cache.Open();
    // The reference stays in use across both Append calls, so the field object must remain the
    // same from row to row.
    SQueryField& generated = cache.FieldByName(QStringLiteral("VAL_NUME"));
    generated.SetReadOnly(true); // as a column the database fills itself
    for (int log : {1, 2}) {
        cache.Append();
        cache.FieldByName(QStringLiteral("COD_EMPR")).SetValue(1);
        cache.FieldByName(QStringLiteral("RMT_LOGP")).SetValue(log);
        // The refused write leaves row 1 without a value. The field becomes writable before that
        // row is posted, but this alone must not send anything for it; row 2 then stores an
        // explicit 0.
        if (log == 1) {
            EXPECT_THROW(generated.SetValue(0), zb::EDatabaseError);
            generated.SetReadOnly(false);
        } else {
            generated.SetValue(0);
        }
        cache.Post();
    }
    ASSERT_EQ(cache.ApplyUpdates(-1), 0);
    SQuery check;
    check.SetConnection(&m_db);
    // Ordered by log number, so the row without a value comes first.
    check.SQL().SetText(Sql("SELECT VAL_NUME FROM ZT ORDER BY RMT_LOGP"));
    check.Open();
    // Tested for null and not for 0, because 0 is what the other row really stores.
    EXPECT_TRUE(check.FieldByName(QStringLiteral("VAL_NUME")).IsNull()) << "read-only: not sent";
    check.Next();
    EXPECT_EQ(check.FieldByName(QStringLiteral("VAL_NUME")).AsInteger(), 0) << "writable: sent";
}

TEST_P(OnDatabase, ApplyStopsAfterTheErrorLimit) {
    SQuery plain;
    plain.SetConnection(&m_db);
    // Keys 1 and 2 are both taken and 3 is free. Without a limit there would be two failures and
    // row 3 would be inserted.
    Insert(plain, 1, 1, QStringLiteral("a"));
    Insert(plain, 1, 2, QStringLiteral("b"));
    SQuery cache;
    cache.SetConnection(&m_db);
    cache.SetCachedUpdates(true);
    cache.SQL().SetText(Sql("SELECT COD_EMPR, RMT_LOGP FROM ZT WHERE 1 = 0"));
    cache.Open();
    for (int log : {1, 2, 3}) {
        cache.Append();
        cache.FieldByName(QStringLiteral("COD_EMPR")).SetValue(1);
        cache.FieldByName(QStringLiteral("RMT_LOGP")).SetValue(log);
        cache.Post();
    }
    // A limit of 0 tolerates no failure: row 1 collides and the run ends, so the result is 1. All
    // three rows stay pending, row 3 included, although it would have fitted.
    EXPECT_EQ(cache.ApplyUpdates(0), 1);
    EXPECT_EQ(cache.ChangeCount(), 3) << "stopped at the first failure: nothing after it was tried";
}

// The back end's name becomes the end of the test name, where googletest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, OnDatabase, ::testing::Values(Backend{"SQLITE"}, Backend{"PG"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SDatabaseDrivers, UnknownOrMissingDriversFailClearly) {
    SDatabase db;
    db.SetName(QStringLiteral("DBGnLibre"));
    // Setting an unknown name raises nothing yet; the error comes from Open and quotes the name.
    db.SetDriverName(QStringLiteral("DB2"));
    try {
        db.Open();
        FAIL();
    } catch (const zb::EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("desconocido \"DB2\""))) << e.message().toStdString();
    }
    for (const char* name : {"MSSQL", "ORA"}) {
        SDatabase missing;
        missing.SetDriverName(QString::fromUtf8(name));
        const QString qtDriver = QString::fromUtf8(name) == QLatin1String("MSSQL") ? "QODBC" : "QOCI";
        // If Qt has the driver, Open would go on to a real connection attempt, so the case applies
        // only where the plugin is absent.
        if (QSqlDatabase::isDriverAvailable(qtDriver))
            continue;
        EXPECT_THROW(missing.Open(), zb::EDatabaseError) << name;
    }
}

TEST(SProviderComponent, PropertiesAreStoredAndTheAuditHandlerDoesNothing) {
    SProvider provider;
    provider.SetName(QStringLiteral("DtsPGnDloge"));
    SQuery query;
    provider.SetDataSet(&query);
    // Two flags are combined, and the check below asks for one of them, so setting several must
    // not lose any.
    provider.SetOptions(SProvider::poAllowCommandText | SProvider::poDisableDeletes);
    provider.SAuditoria = QStringLiteral("S");
    // Called directly with the query as both source and delta; the call must return without
    // raising and leave the stored properties as they were.
    provider.GenerarAuditoria(&provider, &query, &query, rpc::UpdateKind::Insert);
    EXPECT_EQ(provider.DataSet(), &query);
    EXPECT_TRUE(provider.Options().testFlag(SProvider::poAllowCommandText));
    EXPECT_EQ(provider.SAuditoria, QStringLiteral("S"));
}

} // namespace
