// The database layer itself: URLs, schema versions, the guards around statements, connections per thread,
// the demo seed and the password hashes.
#include "TestDatabases.h"
#include "db/DemoSeed.h"
#include "db/PasswordHash.h"
#include "db/Schema.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

using zbs::db::Backend;
using zbs::db::Database;
using zbs::db::DatabaseUrl;
using zbs::db::PasswordHash;

namespace {

TEST(DatabaseUrl, ParsesBothBackEndsAndHidesThePassword) {
    auto sqlite = DatabaseUrl::parse("sqlite:/tmp/x/zb.db");
    ASSERT_TRUE(sqlite.ok());
    EXPECT_EQ(sqlite->backend, Backend::SQLite);
    EXPECT_EQ(sqlite->file, "/tmp/x/zb.db");
    auto pg = DatabaseUrl::parse("postgresql://hr:s3cret@db.example:6543/zelvar");
    ASSERT_TRUE(pg.ok()) << qPrintable(pg.error());
    EXPECT_EQ(pg->backend, Backend::PostgreSQL);
    EXPECT_EQ(pg->host, "db.example");
    EXPECT_EQ(pg->port, 6543);
    EXPECT_EQ(pg->user, "hr");
    EXPECT_EQ(pg->password, "s3cret");
    EXPECT_EQ(pg->dbname, "zelvar");
    EXPECT_FALSE(pg->display().contains("s3cret"));
    EXPECT_EQ(DatabaseUrl::parse("postgresql://hr@db/zelvar")->port, 5432);
    for (const char* bad : {"sqlite:", "mysql://x/y", "postgresql://hr@db", "postgresql://hr@db/", "zb.db"})
        EXPECT_FALSE(DatabaseUrl::parse(bad).ok()) << bad;
}

TEST(Database, OpenReportsAnUnreachableServer) {
    auto db = Database::open("postgresql://nobody@127.0.0.1:1/none");
    ASSERT_FALSE(db.ok());
    EXPECT_TRUE(
        db.error().startsWith("No se pudo abrir la base de datos postgresql://nobody@127.0.0.1:1/none"))
        << qPrintable(db.error());
}

int countOf(const Database& db, const QString& sql) {
    int n = -1;
    auto r = db.select(sql, {}, [&](QSqlQuery& q) {
        if (q.next())
            n = q.value(0).toInt();
        return zb::Result<void>{};
    });
    EXPECT_TRUE(r.ok()) << qPrintable(r.error());
    return n;
}

class Backends : public ::testing::TestWithParam<Backend> {};

INSTANTIATE_TEST_SUITE_P(Both, Backends, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST_P(Backends, SchemaIsCreatedOnceAndRecordsItsVersion) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), false);
    EXPECT_EQ(db->schemaVersion(), 0);
    ASSERT_TRUE(db->initSchema().ok());
    EXPECT_EQ(db->schemaVersion(), Database::currentSchemaVersion());
    auto again = db->initSchema(); // every start runs it
    ASSERT_TRUE(again.ok()) << qPrintable(again.error());
    EXPECT_EQ(db->schemaVersion(), Database::currentSchemaVersion());
    auto conn = db->connection();
    ASSERT_TRUE(conn.ok());
    const QStringList tables = conn->tables();
    for (const char* t :
         {"ED_ESTDL", "ED_DEVAL", "ED_RESEV", "ED_COBJE", "BI_EMPLE", "BI_CARGO", "NM_MDEJA", "NM_MAUSE",
          "NM_CONTR", "GN_EMPRE", "GN_DDIGI", "GN_DIGIF", "gn_docum", "gn_conse", "gn_perco", "GN_DLOGE",
          "GN_LOGPR", "GN_RGPRO", "GN_PROGR", "GN_DLOGF", "GN_CORMT", "gn_paise", "gn_divip", "GN_NOTAS",
          "GN_CONOT", "GN_USUAR", "GN_NFILE", "GN_USEMP", "GN_SESPR"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(t), Qt::CaseInsensitive)) << t;
}

TEST_P(Backends, SelectRunsOneQueryAndNothingElse) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    auto none = [](QSqlQuery&) { return zb::Result<void>{}; };
    const struct {
        const char* sql;
        const char* message;
    } refused[] = {
        {"SELECT 1 FROM GN_EMPRE; DELETE FROM GN_NOTAS", "Solo se admite una sentencia SQL por llamada."},
        {"DELETE FROM GN_NOTAS", "La consulta debe ser una sentencia SELECT."},
        {"   ", "La sentencia SQL está vacía."},
    };
    for (const auto& r : refused) {
        auto out = db->select(QString::fromUtf8(r.sql), {}, none);
        ASSERT_FALSE(out.ok()) << r.sql;
        EXPECT_EQ(out.error(), QString::fromUtf8(r.message));
    }
    // A query that writes is stopped by the read-only transaction.
    const QString writing =
        GetParam() == Backend::PostgreSQL
            ? QStringLiteral("WITH x AS (DELETE FROM GN_NOTAS RETURNING FOR_NOTA) SELECT * FROM x")
            : QStringLiteral("WITH x AS (SELECT 1) DELETE FROM GN_NOTAS");
    auto out = db->select(writing, {}, none);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "La consulta no puede modificar datos.");
    auto notes = db->execute("UPDATE GN_NOTAS SET ACT_ESTA = ACT_ESTA", {});
    ASSERT_TRUE(notes.ok()) << qPrintable(notes.error()); // the connection is writable again afterwards
    EXPECT_EQ(notes.value(), 3);
    EXPECT_FALSE(db->execute("UPDATE GN_NOTAS SET ACT_ESTA = 'M'; DROP TABLE GN_NOTAS", {}).ok());
}

TEST_P(Backends, StatementsStopAtTheirTimeLimit) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    const QString slow =
        GetParam() == Backend::PostgreSQL
            ? QStringLiteral("SELECT pg_sleep(20)")
            : QStringLiteral(
                  "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000000) "
                  "SELECT COUNT(*) FROM n");
    QElapsedTimer clock;
    clock.start();
    auto out = db->select(slow, {},
                          [](QSqlQuery& q) {
                              q.next();
                              return zb::Result<void>{};
                          },
                          {{}, 300});
    ASSERT_FALSE(out.ok());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(out.error(), "La sentencia superó el tiempo límite de 0.3 segundos y fue cancelada.");
    auto slowWrite = db->execute(
        GetParam() == Backend::PostgreSQL
            ? QStringLiteral("UPDATE GN_NOTAS SET ACT_ESTA = 'A' WHERE EXISTS (SELECT 1 FROM pg_sleep(20))")
            : QStringLiteral("UPDATE GN_NOTAS SET ACT_ESTA = 'A' WHERE (WITH RECURSIVE n(x) AS "
                             "(SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000000) "
                             "SELECT COUNT(*) FROM n) > 0"),
        {}, {{}, 300});
    ASSERT_FALSE(slowWrite.ok());
    EXPECT_TRUE(slowWrite.error().contains("tiempo límite")) << qPrintable(slowWrite.error());
    auto after = db->select("SELECT COUNT(*) FROM GN_EMPRE", {}, [](QSqlQuery& q) {
        EXPECT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 2);
        return zb::Result<void>{};
    });
    EXPECT_TRUE(after.ok()) << qPrintable(after.error());
    if (GetParam() == Backend::PostgreSQL) { // failed statements were freed, not left prepared on the session
        EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM pg_prepared_statements"), 1);
    }
}

TEST_P(Backends, EachThreadHasItsOwnConnection) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    QString mine = db->connection()->connectionName();
    QString theirs, theirError;
    int companies = 0;
    QThread* worker = QThread::create([&] {
        auto conn = db->connection();
        if (!conn) {
            theirError = conn.error();
            return;
        }
        theirs = conn->connectionName();
        auto r = db->select("SELECT COUNT(*) FROM GN_EMPRE", {}, [&](QSqlQuery& q) {
            q.next();
            companies = q.value(0).toInt();
            return zb::Result<void>{};
        });
        if (!r)
            theirError = r.error();
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(theirError.isEmpty()) << qPrintable(theirError);
    EXPECT_EQ(companies, 2);
    EXPECT_NE(mine, theirs);
    EXPECT_FALSE(QSqlDatabase::contains(theirs)); // closed when its thread ended
}

TEST_P(Backends, CountersAdvanceInsideTheCallersTransaction) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    int first = 0, second = 0;
    ASSERT_TRUE(db->transaction([&](QSqlDatabase& conn) -> zb::Result<void> {
                      auto a = zbs::db::nextCounter(conn, 7, "gn_prueba");
                      auto b = zbs::db::nextCounter(conn, 7, "GN_PRUEBA");
                      if (!a || !b)
                          return zb::Error{QStringLiteral("counter failed")};
                      first = a.value();
                      second = b.value();
                      return {};
                  }).ok());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_P(Backends, ConcurrentWritersEachGetTheirOwnNumbers) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    constexpr int perThread = 40;
    QList<int> numbers[2];
    QString errors[2];
    QThread* threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = QThread::create([&, t] {
            for (int i = 0; i < perThread && errors[t].isEmpty(); ++i) {
                auto r = db->transaction([&](QSqlDatabase& conn) -> zb::Result<void> {
                    QSqlQuery read(conn); // a read first: the write must not fail on a stale snapshot
                    if (!read.exec("SELECT COUNT(*) FROM GN_CORMT") || !read.next())
                        return zb::Error{zbs::db::sqlErrorText(read)};
                    auto n = zbs::db::nextCounter(conn, 9, "GN_CONCURRENTE");
                    if (!n)
                        return zb::Error{n.error()};
                    numbers[t] << n.value();
                    return {};
                });
                if (!r)
                    errors[t] = r.error();
            }
        });
        threads[t]->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_TRUE(errors[0].isEmpty()) << qPrintable(errors[0]);
    EXPECT_TRUE(errors[1].isEmpty()) << qPrintable(errors[1]);
    QList<int> all = numbers[0] + numbers[1];
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 2 * perThread);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], i + 1);
}

TEST_P(Backends, DemoHoldsEveryCaseTheModuleAndTheClosingMeet) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM GN_EMPRE"), zbs::db::DemoFigures::companies);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM BI_EMPLE"),
              zbs::db::DemoFigures::employeesCompany1 + zbs::db::DemoFigures::employeesCompany2);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(DISTINCT IND_ACTI) FROM NM_CONTR"), 5);
    EXPECT_EQ(
        countOf(*db,
                "SELECT COUNT(DISTINCT IND_CALI || IND_CONC || EVA_PROY) FROM ED_ESTDL WHERE COD_EMPR = 1"),
        8);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S'"), 5);
    EXPECT_EQ(
        countOf(
            *db,
            "SELECT COUNT(*) FROM ED_ESTDL E WHERE NOT EXISTS (SELECT 1 FROM ED_DEVAL D WHERE D.COD_EMPR = "
            "E.COD_EMPR AND D.RMT_EVAL = E.RMT_EVAL AND D.RMT_CALI = E.RMT_CALI)"),
        5);
    EXPECT_EQ(
        countOf(*db,
                "SELECT COUNT(*) FROM (SELECT COD_EMPR, RMT_EVAL, RMT_CALI FROM ED_DEVAL GROUP BY COD_EMPR, "
                "RMT_EVAL, RMT_CALI HAVING SUM(PES_FACT) <> 100) X"),
        5);
    EXPECT_EQ(
        countOf(
            *db,
            "SELECT COUNT(*) FROM ED_ESTDL E WHERE NOT EXISTS (SELECT 1 FROM NM_CONTR C WHERE C.COD_EMPR = "
            "E.COD_EMPR AND C.COD_EMPL = E.COD_EMPL)"),
        5);
    EXPECT_EQ(
        countOf(
            *db,
            "SELECT COUNT(*) FROM ED_ESTDL WHERE RMT_EVAL BETWEEN 9041 AND 9045 AND EXISTS (SELECT 1 FROM "
            "ED_DEVAL D WHERE D.COD_EMPR = ED_ESTDL.COD_EMPR AND D.RMT_EVAL = ED_ESTDL.RMT_EVAL AND "
            "D.CAL_FACT IS NULL)"),
        5);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM NM_MDEJA WHERE COD_EMPR = 2"), 4);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM NM_MAUSE WHERE COD_EMPR = 1"), 4);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM GN_USEMP WHERE COD_USUA = 'ZELVAR'"), 2);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG = 'ZBrunal'"), 1);
}

TEST_P(Backends, DemoUsersCarryOnlyHashesOfTheirSettings) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    QMap<QString, QString> hashes;
    ASSERT_TRUE(db->select("SELECT COD_USUA, TIP_USUA, CLA_USUA FROM GN_USUAR", {}, [&](QSqlQuery& q) {
                      while (q.next())
                          hashes[q.value(0).toString() + q.value(1).toString()] = q.value(2).toString();
                      return zb::Result<void>{};
                  }).ok());
    for (const char* user : {"ZELVARC", "DIGITAD", "AUDITORA"}) {
        const QString hash = hashes.value(QString::fromLatin1(user));
        const QString code = QString::fromLatin1(user).chopped(1);
        EXPECT_TRUE(hash.startsWith("$argon2id$")) << user;
        EXPECT_TRUE(PasswordHash::verify(hash, zbs::db::DemoSeed::demoPassword(code))) << user;
        EXPECT_FALSE(PasswordHash::verify(hash, code)) << user; // letter case matters
    }
}

TEST_P(Backends, SeedGrowsTheEvaluationsOnlyAsFarAsAsked) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), false);
    ASSERT_TRUE(db->initSchema().ok());
    ASSERT_TRUE(db->seedDemo().ok());
    const int base = countOf(*db, "SELECT COUNT(*) FROM ED_ESTDL");
    auto grown = db->seedDemo(base + 1234);
    ASSERT_TRUE(grown.ok()) << qPrintable(grown.error());
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM ED_ESTDL"), base + 1234);
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM GN_EMPRE"), 2); // the base demo is not seeded twice
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM ED_DEVAL WHERE RMT_EVAL > 100000"), 4 * 1234);
    EXPECT_EQ(
        countOf(
            *db,
            "SELECT COUNT(*) FROM (SELECT RMT_EVAL FROM ED_DEVAL WHERE RMT_EVAL > 100000 GROUP BY RMT_EVAL "
            "HAVING SUM(PES_FACT) = 100) X"),
        1234);
    ASSERT_TRUE(db->seedDemo(10).ok()); // never shrinks
    EXPECT_EQ(countOf(*db, "SELECT COUNT(*) FROM ED_ESTDL"), base + 1234);
}

// A server starting while an earlier server's statement still reads the tables its client-access preparation
// alters: the reader holds one table the preparation waits for and then waits for one the preparation holds.
// PostgreSQL ends the preparation to break the deadlock, and the start-up must still succeed.
TEST(ClientAccess, PreparationSurvivesADeadlockWithAnEarlierStatement) {
    ZB_DATABASE_OR_SKIP(db, Backend::PostgreSQL, true);
    QSqlDatabase reader = db->connection().value();
    ASSERT_TRUE(reader.transaction());
    QSqlQuery q(reader);
    ASSERT_TRUE(q.exec(QStringLiteral("LOCK TABLE public.nm_contr IN ACCESS SHARE MODE")));
    zb::Result<void> prepared;
    QThread* starting = QThread::create([&] { prepared = db->setClientUrl(QString()); });
    starting->start();
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND relation = "
                                          "'public.nm_contr'::regclass")));
        waiting = q.next() && q.value(0).toInt() > 0;
        if (!waiting)
            QThread::msleep(5);
    }
    ASSERT_TRUE(waiting) << "the preparation never waited for the reader's table";
    // Waits for the preparation's lock on a table it altered earlier, until the deadlock is broken.
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM public.ed_estdl")));
    q.finish();
    reader.commit();
    starting->wait();
    delete starting;
    EXPECT_TRUE(prepared.ok()) << (prepared.ok() ? std::string() : prepared.error().toStdString());
}

TEST(PasswordHash, VerifiesOnlyTheRightPassword) {
    auto a = PasswordHash::hash("clave secreta");
    auto b = PasswordHash::hash("clave secreta");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value()); // salted
    EXPECT_FALSE(a.value().contains("clave"));
    EXPECT_TRUE(PasswordHash::verify(a.value(), "clave secreta"));
    EXPECT_FALSE(PasswordHash::verify(a.value(), "clave secreta "));
    EXPECT_FALSE(PasswordHash::verify(a.value(), ""));
    EXPECT_FALSE(PasswordHash::verify("clave secreta", "clave secreta")); // a clear text is not a hash
    EXPECT_FALSE(PasswordHash::verify("", ""));
}

} // namespace
