// Document consecutive numbers against the real server on both back ends: every numbering kind, the results
// that mean "none", and many workstations taking numbers at once.
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "data/USQuery.h"
#include "procform/UConsecutivos.h"
#include "support/DirectDatabase.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

#include <QMutex>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <set>

namespace {

// Midnight local time of a date. The tests pass a full date-time because the counters take one,
// while the rows they prepare differ just by year and month.
QDateTime F(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

// A workstation: its own connection, scratch dataset and counters object.
struct Puesto {
    // The counters object is built from cds, so cds has to stay declared before it; the reverse
    // destruction order then removes the counters first, the dataset next and the connection last.
    // The constructor sets names and the address and links the dataset to the connection, but it
    // does not log in.
    explicit Puesto(const QUrl& url) : consecutivos(cds) {
        connection.SetName(QStringLiteral("DCOMCnction"));
        connection.SetComputerName(url.toString());
        cds.SetName(QStringLiteral("CdsTemporal"));
        cds.SetRemoteServer(&connection);
        cds.SetProviderName(QStringLiteral("DtsPTemporal"));
    }
    // True when the server answers ProgramLogin with 0. The output array and the error text are
    // dropped, so a failed login shows up as a bare false. The tests log in before they use the
    // counters.
    bool login() {
        QVariant out;
        QString error;
        return connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray(), out, error) == 0;
    }
    SDCOMConnection connection;
    SClientDataSet cds;
    TConsecutivos consecutivos;
};

// Holds two ways to the same database: puesto goes through the server, as a workstation does, and
// db goes straight to the tables to prepare rows and to check what was really stored.
class Consecutivos : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::ensureApplication();
        zbtest::BackendTest::SetUp();
        // The base class may skip the test or fail in its own set-up; without this return the
        // lines below would still ask for the server's addresses.
        if (IsSkipped() || HasFailure())
            return;
        zbtest::configureDirect(db, server().databaseUrl());
        puesto = std::make_unique<Puesto>(server().url());
        ASSERT_TRUE(puesto->login());
    }

    // A document type of company 1 of its own (code and counter base + 1..) so that tests never share rows.
    quint16 documento(const QString& perCons, int numCons, const QString& conLine = QStringLiteral("S")) {
        // Codes run 1001, 1002 and so on. They must stay below 60000, which the tests use as a
        // document type that does not exist.
        const int code = 1000 + ++counter;
        // For a permanent counter numCons is the number itself. Periodic kinds keep theirs in
        // gn_perco, so their tests pass 0 here.
        exec(QStringLiteral("INSERT INTO gn_conse (cod_empr, cod_cons, nom_cons, per_cons, num_cons) "
                            "VALUES (1, %1, 'PRUEBA', '%2', %3)")
                 .arg(code)
                 .arg(perCons)
                 .arg(numCons));
        // The marker %1 stands twice in the text and one arg() fills both, so the document type
        // and its counter share one code. That is why the helpers below can look counters up by
        // the document's code.
        exec(QStringLiteral("INSERT INTO gn_docum (cod_empr, cod_docu, nom_docu, con_line, cod_cons) "
                            "VALUES (1, %1, 'PRUEBA', '%2', %1)")
                 .arg(code)
                 .arg(conLine));
        return quint16(code);
    }
    // Adds the period row of a periodic counter. Month 0 makes it the annual row, and max 0 means
    // no maximum.
    void periodo(quint16 doc, int ano, int mes, int num, int max) {
        exec(QStringLiteral(
                 "INSERT INTO gn_perco (cod_empr, cod_cons, ano_peri, mes_peri, num_cons, max_cons) "
                 "VALUES (1, %1, %2, %3, %4, %5)")
                 .arg(doc)
                 .arg(ano)
                 .arg(mes)
                 .arg(num)
                 .arg(max));
    }
    // Reads one number directly from the table, so an expected value never comes through the
    // counters being tested.
    int numero(const QString& sql) {
        SQuery q;
        q.SetConnection(&db);
        q.SQL().SetText(sql);
        q.Open();
        // No row gives -100, which differs from the counter values the tests expect, so a missing
        // row cannot pass as a number.
        return q.IsEmpty() ? -100 : q.Fields(0).AsInteger();
    }
    int periodoNum(quint16 doc, int ano, int mes) {
        return numero(QStringLiteral("SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = %1 AND "
                                     "ano_peri = %2 AND mes_peri = %3")
                          .arg(doc)
                          .arg(ano)
                          .arg(mes));
    }
    int permanenteNum(quint16 doc) {
        return numero(
            QStringLiteral("SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = %1").arg(doc));
    }
    void exec(const QString& sql) { db.ExecSQL(sql); }

    // Static because googletest builds a new fixture object for each test; a plain field would
    // start again at 0 and the codes would collide with rows already inserted.
    static inline int counter = 0;
    SDatabase db;
    // Created in SetUp, since the server's address is not known when the fixture is constructed.
    std::unique_ptr<Puesto> puesto;
};

TEST_P(Consecutivos, ReadsAndAdvancesEveryPeriodKind) {
    struct Case {
        const char* per;
        int mes;      // period row's month (0 annual); -1 none
        int num, max; // of the period row, or the permanent counter's number
        QDateTime fecha;
        qint32 leido; // what Leer_Consecutivo gives
        bool avanza;  // what Actualizar_Consecutivo gives
        int despues;  // the counter afterwards
    };
    // The maximum is itself still a valid number. With 10 of 10 the read gives 10 and the advance
    // leaves 11; from 11 of 10 the read gives -2 and the counter stays at 11.
    const Case cases[] = {
        {"M", 3, 5, 100, F(2019, 3, 15), 5, true, 6},   // the March 2019 row
        {"A", 0, 11, 10, F(2019, 7, 1), -2, false, 11}, // passed its maximum: stays
        {"A", 0, 10, 10, F(2019, 7, 1), 10, true, 11},  // at its maximum: the last number
        {"A", 0, 1, 0, F(2025, 2, 1), 1, true, 2},      // maximum 0: none
        {"M", 6, 7, 0, F(2025, 6, 30), 7, true, 8},
        {"M", 6, 7, 0, F(2025, 7, 1), -3, false, 7},      // no row for July
        {"P", -1, 100, 0, F(2030, 1, 1), 100, true, 101}, // permanent: no maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.per) + " " + c.fecha.toString(Qt::ISODate).toStdString());
        const bool permanente = QLatin1String(c.per) == QLatin1String("P");
        // A periodic kind gets 0 in gn_conse, so a number read from the wrong table would show.
        const quint16 doc = documento(QLatin1String(c.per), permanente ? c.num : 0);
        // The year comes from the date but the month from the case. That is how the July 2025 case
        // finds just a June row and gives -3.
        if (!permanente)
            periodo(doc, c.fecha.date().year(), c.mes, c.num, c.max);
        // The read goes first because the advance depends on the number this workstation read, as
        // the test with two workstations shows.
        EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, doc, c.fecha), c.leido);
        EXPECT_EQ(puesto->consecutivos.Actualizar_Consecutivo(1, doc, c.fecha), c.avanza);
        // Checked after refusals too: a false result must leave the stored number as it was.
        EXPECT_EQ(permanente ? permanenteNum(doc) : periodoNum(doc, c.fecha.date().year(), c.mes), c.despues);
    }
}

TEST_P(Consecutivos, DocumentTypesWithoutANumber) {
    // With con_line N the document has no automatic number: the read gives 0, and the advance
    // reports success without touching the counter, which stays at 40.
    const quint16 manual = documento(QStringLiteral("P"), 40, QStringLiteral("N"));
    EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, manual, F(2024, 1, 1)), 0);
    EXPECT_TRUE(puesto->consecutivos.Actualizar_Consecutivo(1, manual, F(2024, 1, 1)));
    EXPECT_EQ(permanenteNum(manual), 40);

    // A con_line that is neither S nor N gives -3 even though a counter at 40 exists.
    const quint16 otro = documento(QStringLiteral("P"), 40, QStringLiteral("X"));
    EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, otro, F(2024, 1, 1)), -3);

    // An unknown document type has its own result, -1, apart from the -3 of one that lacks a
    // usable counter.
    EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, 60000, F(2024, 1, 1)), -1);
    EXPECT_FALSE(puesto->consecutivos.Actualizar_Consecutivo(1, 60000, F(2024, 1, 1)));

    // The demo's document type 5 is numbered online but has no counter.
    EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, 5, F(2024, 1, 1)), -3);
    EXPECT_FALSE(puesto->consecutivos.Actualizar_Consecutivo(1, 5, F(2024, 1, 1)));

    // Q is none of the kinds M, A and P, so there is no number to advance.
    const quint16 sinPeriodicidad = documento(QStringLiteral("Q"), 3);
    EXPECT_FALSE(puesto->consecutivos.Actualizar_Consecutivo(1, sinPeriodicidad, F(2024, 1, 1)));
}

TEST_P(Consecutivos, TheSecondOfTwoWorkstationsThatReadOneNumberCannotAdvance) {
    const quint16 doc = documento(QStringLiteral("P"), 7);
    Puesto otro(server().url());
    ASSERT_TRUE(otro.login());
    // Both workstations now hold 7. The other one advances the counter to 8, so this one's advance
    // from 7 no longer matches and is refused; the final 8 shows that it was not moved twice.
    EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, doc, F(2024, 1, 1)), 7);
    EXPECT_EQ(otro.consecutivos.Leer_Consecutivo(1, doc, F(2024, 1, 1)), 7);
    EXPECT_TRUE(otro.consecutivos.Actualizar_Consecutivo(1, doc, F(2024, 1, 1)));
    EXPECT_FALSE(puesto->consecutivos.Actualizar_Consecutivo(1, doc, F(2024, 1, 1)));
    EXPECT_EQ(permanenteNum(doc), 8);
    // Reading again gives the workstation the number now standing.
    EXPECT_EQ(puesto->consecutivos.Leer_Consecutivo(1, doc, F(2024, 1, 1)), 8);
    EXPECT_TRUE(puesto->consecutivos.Actualizar_Consecutivo(1, doc, F(2024, 1, 1)));
    EXPECT_EQ(permanenteNum(doc), 9);
}

// Many workstations at once, each reading and advancing until it has its share: every number it was able
// to advance from is its own, and together they are the counter's run without a gap.
TEST_P(Consecutivos, ManyWorkstationsAtOnceGetDistinctNumbersNoneLost) {
    // Five workstations taking ten numbers each make 50. Starting from 1, the numbers taken must
    // be 1 to 50 and the counter must end at 51.
    constexpr int kPuestos = 5;
    constexpr int kNumeros = 10;
    struct Kind {
        const char* per;
        int mes;
    };
    for (const Kind kind : {Kind{"M", 4}, Kind{"P", -1}}) {
        SCOPED_TRACE(kind.per);
        const bool permanente = QLatin1String(kind.per) == QLatin1String("P");
        const quint16 doc = documento(QLatin1String(kind.per), permanente ? 1 : 0);
        const QDateTime fecha = F(2026, 4, 10);
        if (!permanente)
            periodo(doc, 2026, kind.mes, 1, 0);
        QMutex mutex;
        // A multiset keeps repeated numbers, so a number handed out twice can still be seen when
        // its size is compared with that of the set.
        std::multiset<qint32> tomados;
        std::vector<std::unique_ptr<QThread>> threads;
        const QUrl url = server().url();
        // Atomic because the worker threads raise it without holding the mutex.
        std::atomic<int> failures{0};
        for (int i = 0; i < kPuestos; ++i) {
            // The threads use the locals of this loop pass by reference, so all of them must be
            // waited for before the pass ends.
            threads.emplace_back(QThread::create([&] {
                // Built inside the thread, so that the connection and its dataset belong to the
                // thread that uses them.
                Puesto p(url);
                if (!p.login()) {
                    ++failures;
                    return;
                }
                // Losing the race to another workstation costs a try but gives no number. The
                // limit of 500 tries stops a worker that keeps losing; its missing numbers then
                // show in the count below.
                for (int got = 0, tries = 0; got < kNumeros && tries < 50 * kNumeros; ++tries) {
                    const qint32 n = p.consecutivos.Leer_Consecutivo(1, doc, fecha);
                    if (n <= 0) {
                        ++failures;
                        return;
                    }
                    // A number counts as taken only when the advance from it succeeds. After a
                    // refusal the loop reads again and gets the number now standing.
                    if (p.consecutivos.Actualizar_Consecutivo(1, doc, fecha)) {
                        // The lock covers the shared container and not the server calls, so the
                        // workstations really do compete for the counter.
                        QMutexLocker lock(&mutex);
                        tomados.insert(n);
                        ++got;
                    }
                }
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        EXPECT_EQ(failures.load(), 0);
        // Fatal on purpose: the checks below dereference the first and last element, which an
        // empty set does not have.
        ASSERT_EQ(tomados.size(), size_t(kPuestos * kNumeros));
        const std::set<qint32> distintos(tomados.begin(), tomados.end());
        EXPECT_EQ(distintos.size(), tomados.size()) << "a number was handed out twice";
        // Fifty distinct numbers with lowest 1 and highest 50 leave no room for a gap.
        EXPECT_EQ(*distintos.begin(), 1);
        EXPECT_EQ(*distintos.rbegin(), kPuestos * kNumeros);
        EXPECT_EQ(permanente ? permanenteNum(doc) : periodoNum(doc, 2026, kind.mes), kPuestos * kNumeros + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Consecutivos, zbtest::kBackends, zbtest::backendName);

} // namespace
