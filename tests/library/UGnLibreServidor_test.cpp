// The general library on the real database and server, both back ends: GN_CORMT numbers (also many callers
// at once), process flags and their file, the political-division look-ups, the session set-up of the
// module's connection.
#include "data/ClientDataSet.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "data/USDatabase.h"
#include "data/USQuery.h"
#include "library/UGnLibre.h"
#include "platform/core/Errors.h"
#include "support/DirectDatabase.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <set>

namespace {

// The test's db and the library's own connection both go directly to the server's database, so
// what the library writes can be checked from a second connection. Each test works under its own
// company number, which keeps its counters and flags apart from other tests' rows.
class GnLibreServidor : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::ensureApplication();
        zbtest::BackendTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        zbtest::configureDirect(db, server().databaseUrl());
        zbtest::configureDirect(*lib.DBGnLibre(), server().databaseUrl());
        // The counter is shared by all tests of the fixture and goes up with each set-up, so the
        // first test gets company 301, the next 302, and rows that stay behind are not met again.
        empresa = qint16(300 + ++counter); // rows of a company of the test's own
    }
    // Gives -1 both when there is no row and when the value is null, so a test can tell "no
    // counter" from a counter of 0.
    int valor(const QString& sql) {
        SQuery q;
        q.SetConnection(&db);
        q.SQL().SetText(sql);
        q.Open();
        return q.IsEmpty() || q.Fields(0).IsNull() ? -1 : q.Fields(0).AsInteger();
    }
    // Compares the table's name as given, so it must be passed in upper case, the way the counter
    // row holds it.
    int contador(const char* tabla) {
        return valor(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = %1 AND NOM_TABL = '%2'")
                         .arg(empresa)
                         .arg(QLatin1String(tabla)));
    }
    // The request that GenerarRMT takes, in its fixed order: company, table, key column.
    QVariantList datos(const char* tabla = "GN_DLOGF", const char* columna = "RMT_FLAG") const {
        return {empresa, QLatin1String(tabla), QLatin1String(columna)};
    }
    void login(SDCOMConnection& connection) {
        connection.SetComputerName(server().url().toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray(), out, error), 0)
            << error.toStdString();
    }

    static inline int counter = 0;
    qint16 empresa = 0;
    SDatabase db;
    TDtmGnLibre lib;
};

// The next number is one more than the larger of the stored counter and the highest key in the
// table. With a counter of 7 and a row numbered 12 the answer is 13, which is stored; the
// following call gives 14 although the table still ends at 12.
TEST_P(GnLibreServidor, CounterRowIsCreatedAndNeverFallsBelowTheTable) {
    // The company has no counter row and no flags yet, so the first call has to create the row and
    // start at 1.
    EXPECT_EQ(lib.GenerarRMT(datos()), 1);
    EXPECT_EQ(contador("GN_DLOGF"), 1);
    EXPECT_EQ(lib.GenerarRMT(datos("gn_dlogf")), 2); // the name is stored and compared in upper case
    db.ExecSQL(QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = 7 WHERE COD_EMPR = %1").arg(empresa));
    db.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG, TXT_FLAG) VALUES (%1, 12, 'x')")
                   .arg(empresa));
    EXPECT_EQ(lib.GenerarRMT(datos()), 13);
    EXPECT_EQ(contador("GN_DLOGF"), 13);
    EXPECT_EQ(lib.GenerarRMT(datos()), 14);
    db.ExecSQL(QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = NULL WHERE COD_EMPR = %1").arg(empresa));
    EXPECT_EQ(lib.GenerarRMT(datos()), 13); // a null counter: the table's highest plus one
    // Table and column names cannot be bound as parameters, so they become part of the statement's
    // text. Anything beyond a plain name must end in an error instead of a number.
    EXPECT_THROW(lib.GenerarRMT(datos("GN_DLOGF; DROP TABLE GN_EMPRE", "RMT_FLAG")), zb::EDatabaseError);
    EXPECT_THROW(lib.GenerarRMT(datos("GN_DLOGF", "RMT_FLAG) FROM GN_USUAR --")), zb::EDatabaseError);
}

TEST_P(GnLibreServidor, ManyCallersAtOnceGetDistinctNumbersNoneLost) {
    constexpr int kHilos = 6;
    constexpr int kNumeros = 25;
    QMutex mutex;
    // A multiset keeps repeated numbers, so a number given twice shows up as a difference in size
    // from the plain set built later.
    std::multiset<qint32> numeros;
    std::atomic<int> errores{0};
    const QString url = server().databaseUrl();
    // Built before the threads start and only read by them. They hold it by reference, like the
    // other locals here, so these must outlive the threads; the wait further down sees to that.
    const QVariantList pedido = datos("GN_RGPRO", "RMT_IPRO");
    std::vector<std::unique_ptr<QThread>> hilos;
    for (int i = 0; i < kHilos; ++i) {
        hilos.emplace_back(QThread::create([&] {
            // Each thread has its own library object and connection, so the callers meet only in
            // the database, and the distinct numbers have to come from there.
            TDtmGnLibre propio;
            zbtest::configureDirect(*propio.DBGnLibre(), url);
            for (int k = 0; k < kNumeros; ++k) {
                try {
                    // The number is fetched before the lock is taken. Under the mutex the calls
                    // would run one after another and the test would no longer show what happens
                    // when they overlap.
                    const qint32 n = propio.GenerarRMT(pedido);
                    QMutexLocker lock(&mutex);
                    numeros.insert(n);
                } catch (const zb::Exception& e) {
                    ADD_FAILURE() << e.what();
                    ++errores;
                }
            }
        }));
        hilos.back()->start();
    }
    for (auto& h : hilos)
        h->wait();
    EXPECT_EQ(errores.load(), 0);
    const std::set<qint32> distintos(numeros.begin(), numeros.end());
    EXPECT_EQ(distintos.size(), numeros.size()) << "a number was given twice";
    EXPECT_EQ(numeros.size(), size_t(kHilos * kNumeros));
    // Six threads take 25 numbers each. With 150 distinct numbers and 150 as the highest, none was
    // skipped, and the stored counter must agree.
    EXPECT_EQ(*distintos.rbegin(), kHilos * kNumeros);
    EXPECT_EQ(contador("GN_RGPRO"), kHilos * kNumeros);
}

TEST_P(GnLibreServidor, FlagsAreNumberedPerCompanyAcrossSessionsAndWrittenToTheFile) {
    QTemporaryDir dir;
    // Neither folder exists yet, so starting the flags has to create the whole path.
    const QString archivo = dir.filePath(QStringLiteral("nuevo/carpeta/banderas.txt"));
    lib.gSmCodigoEmpresa = empresa;
    lib.gInRmtLogP = 501;
    lib.gStCodProg = QStringLiteral("ZBrunal");
    lib.InicBanderas(archivo, &db, QStringLiteral("ZELVAR"), QDate(2024, 5, 6).startOfDay());
    EXPECT_TRUE(lib.gBoBanderasAbierto);
    // The start prepares the request for numbers once: the company with the flag table and its key
    // column, the same list that datos() builds.
    EXPECT_EQ(lib.gDataIB, datos());
    lib.GenerarBandera(QStringLiteral("primera"));
    EXPECT_EQ(contador("GN_DLOGF"), 1);
    lib.GenerarBandera(QStringLiteral("segunda"));
    lib.CerrarBanderas({}, {});
    EXPECT_FALSE(lib.gBoBanderasAbierto);

    // Only the session changes. Numbers are counted per company, so the third flag gets 3, and the
    // file is opened for appending, so the two earlier lines stay.
    lib.gInRmtLogP = 502; // another session of the same company continues the numbers
    lib.InicBanderas(archivo, &db, QStringLiteral("OTRO"), QDate(2024, 5, 7).startOfDay());
    lib.GenerarBandera(QStringLiteral("tercera"));
    lib.CerrarBanderas({}, {});

    SQuery q;
    q.SetConnection(&db);
    q.SQL().SetText(
        QStringLiteral("SELECT RMT_FLAG, RMT_LOGP, TXT_FLAG, COD_USUA, COD_PROG, ACT_ESTA FROM GN_DLOGF "
                       "WHERE COD_EMPR = %1 ORDER BY RMT_FLAG")
            .arg(empresa));
    q.Open();
    QStringList filas;
    for (; !q.Eof(); q.Next())
        filas << QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                          q.Fields(3).AsString(), q.Fields(4).AsString(), q.Fields(5).AsString());
    // The user code set once stays for later starts.
    EXPECT_EQ(filas, (QStringList{"1 501 primera ZELVAR ZBrunal A", "2 501 segunda ZELVAR ZBrunal A",
                                  "3 502 tercera ZELVAR ZBrunal A"}));
    QFile file(archivo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(file.readAll()), QStringLiteral("primera\nsegunda\ntercera\n"));
}

// The order inside GenerarBandera shows here: the text goes to the file first, and only then is a
// number taken and the row inserted. A failed write therefore leaves no row and no gap in the
// numbers.
TEST_P(GnLibreServidor, AFlagThatCannotBeWrittenIsNotInsertedAndClosingStillReleases) {
    lib.gSmCodigoEmpresa = empresa;
    EXPECT_THROW(lib.GenerarBandera(QStringLiteral("sin abrir")), zb::Exception);
    // On Linux this device can be opened like a file but refuses each write as if the disk were
    // full, so the start succeeds and the failure comes with the first flag.
    lib.InicBanderas(QStringLiteral("/dev/full"), &db, QStringLiteral("ZELVAR"),
                     QDateTime::currentDateTime());
    EXPECT_THROW(lib.GenerarBandera(QStringLiteral("no cabe")), zb::Exception);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF WHERE COD_EMPR = %1").arg(empresa)), 0);
    EXPECT_EQ(contador("GN_DLOGF"), -1); // no number was taken either
    // Closing reports the error as well but still marks the flags as closed. A later flag is
    // refused as it was before the start, and a second close returns quietly.
    EXPECT_THROW(lib.CerrarBanderas({}, {}), zb::Exception);
    EXPECT_FALSE(lib.gBoBanderasAbierto);
    EXPECT_THROW(lib.GenerarBandera(QStringLiteral("después")), zb::Exception);
    lib.CerrarBanderas({}, {}); // nothing left to close
}

TEST_P(GnLibreServidor, PoliticalDivisionNames) {
    SDCOMConnection connection;
    login(connection);
    struct Case {
        QVariant pais, dpto, mpio, loca;
        const char *nPais, *nDpto, *nMpio, *nLoca;
    };
    SQuery q;
    q.SetConnection(&db);
    // One table holds all levels, told apart by zeros in the lower codes: m is the department
    // (municipality 0), d the municipality (locality 0) and l a locality inside it. The join picks
    // a municipality that has localities, so that each level has a name to look for.
    q.SQL().SetText(
        QStringLiteral("SELECT d.cod_pais, d.cod_dpto, d.cod_mpio, d.cod_loca, p.nom_pais, m.nom_mpio, "
                       "d.nom_mpio, l.nom_mpio FROM gn_divip d, gn_divip l, gn_paise p, gn_divip m "
                       "WHERE l.cod_loca > 0 AND d.cod_pais = l.cod_pais AND d.cod_dpto = l.cod_dpto "
                       "AND d.cod_mpio = l.cod_mpio AND d.cod_loca = 0 AND p.cod_pais = d.cod_pais AND "
                       "m.cod_pais = d.cod_pais AND m.cod_dpto = d.cod_dpto AND m.cod_mpio = 0"));
    q.Open();
    ASSERT_FALSE(q.IsEmpty()) << "the demo has localities";
    const int pais = q.Fields(0).AsInteger(), dpto = q.Fields(1).AsInteger(), mpio = q.Fields(2).AsInteger();
    const QString nPais = q.Fields(4).AsString(), nDpto = q.Fields(5).AsString(),
                  nMpio = q.Fields(6).AsString();
    const QString nLoca = q.Fields(7).AsString();
    q.Close();
    // The locality is chosen separately, as the lowest code in that municipality. The join may
    // have returned a different one first, so its name is only checked for not being empty.
    q.SQL().SetText(
        QStringLiteral("SELECT MIN(cod_loca) FROM gn_divip WHERE cod_pais = %1 AND cod_dpto = %2 AND "
                       "cod_mpio = %3 AND cod_loca > 0")
            .arg(pais)
            .arg(dpto)
            .arg(mpio));
    q.Open();
    const int loca = q.Fields(0).AsInteger();
    QString a, b, c, d;
    lib.LocalQuerys(&connection, pais, dpto, mpio, loca, a, b, c, d);
    EXPECT_EQ(QStringList({a, b, c}), QStringList({nPais, nDpto, nMpio}));
    EXPECT_FALSE(d.isEmpty());
    // A locality of 0 or null means that there is none and gives an empty name; "NO EXISTE" is
    // kept for a code that was asked for and not found, such as 777 below.
    lib.LocalQuerys(&connection, pais, dpto, mpio, 0, a, b, c, d);
    EXPECT_EQ(d, QString());
    lib.LocalQuerys(&connection, pais, dpto, mpio, QVariant(), a, b, c, d);
    EXPECT_EQ(d, QString());
    lib.LocalQuerys(&connection, pais, dpto, 9999, 777, a, b, c, d);
    EXPECT_EQ(QStringList({a, b, c, d}), QStringList({nPais, nDpto, "NO EXISTE", "NO EXISTE"}));
    // An unknown country leaves nothing to find below it, so the null department and municipality
    // are reported as not existing, while locality 0 still gives an empty name.
    lib.LocalQuerys(&connection, 9999, QVariant(), QVariant(), 0, a, b, c, d);
    EXPECT_EQ(QStringList({a, b, c, d}), QStringList({"NO EXISTE", "NO EXISTE", "NO EXISTE", ""}));
    EXPECT_TRUE(lib.QryPais()->Active()); // read once, kept open
    Q_UNUSED(nLoca);
}

TEST_P(GnLibreServidor, PoliticalDivisionFieldsFromTheServer) {
    SDCOMConnection connection;
    login(connection);
    TClientDataSet ds;
    for (const char* name : {"NOM_PAIS", "NOM_DPTO", "NOM_MPIO", "NOM_LOCA"})
        ds.CreateField(QLatin1String(name), rpc::FieldType::String, 40);
    ds.CreateDataSet();
    // The names are written into the current record, so the data set needs one open for editing
    // before DiviPol is called.
    ds.Append();
    const QStringList campos{"NOM_PAIS", "NOM_DPTO", "NOM_MPIO", "NOM_LOCA"};
    // Nulls travel as 0: no such department or municipality, no locality.
    lib.DiviPol(&connection, ds, {169, QVariant(), QVariant(), QVariant()}, campos);
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("NOM_PAIS"))->AsString().isEmpty());
    EXPECT_NE(ds.FieldByName(QStringLiteral("NOM_PAIS"))->AsString(), QStringLiteral("NO EXISTE"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOM_DPTO"))->AsString(), QStringLiteral("NO EXISTE"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOM_LOCA"))->AsString(), QString());
    // A null code may travel as 0, but a text that is no number must raise an error, or it would
    // pass for a missing code.
    EXPECT_THROW(lib.DiviPol(&connection, ds, {QStringLiteral("no es un código"), 1, 1, 0}, campos),
                 zb::Exception);
}

TEST_P(GnLibreServidor, TheModulesSessionReadsDatesDayFirst) {
    lib.DBGnLibre()->Open();
    SQuery q;
    q.SetConnection(lib.DBGnLibre());
    if (isPostgres()) {
        // Read month first, this text would be 3 May; the comparison is true only when the session
        // takes the 05 as the day.
        q.SQL().SetText(QStringLiteral("SELECT CAST('05/03/2024' AS date) = DATE '2024-03-05'"));
        q.Open();
        EXPECT_TRUE(q.Fields(0).Value().toBool());
    } else {
        // SQLite has no date style to ask about, so the foreign key switch serves as the sign that
        // the session set-up ran on this connection.
        q.SQL().SetText(QStringLiteral("PRAGMA foreign_keys"));
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, GnLibreServidor, zbtest::kBackends, zbtest::backendName);

} // namespace
