// The methods a logged-in session calls, over the demo data, on both back ends.
#include "support/ServerFixture.h"
#include <QDateTime>

namespace zbtest {
namespace {

// Calls server methods on a connection that SetUp has already logged in. Most go through call3,
// whose arguments are the input list, an empty output list and an empty error text; the filled
// output comes back at args 1 and the text at args 2. These methods answer 0 for success, while
// Generic answers 0 for failure.
class Methods : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // login would still be tried.
        if (IsSkipped())
            return;
        auto login = connectAndLogin(m_client, server().url());
        // A fatal failure in SetUp makes gtest leave out the test body, so no test runs without a
        // session.
        ASSERT_TRUE(login.ok()) << login.error().toStdString();
        // Element 12 of the login output, the number under which the tests store and look up their
        // log and progress rows.
        m_session = login->args.value(1).toList().value(12).toInt();
    }
    // Records a failed call and returns an empty result, so the test goes on; its later checks may
    // then fail as well, and the first message is the one to read.
    rpc::InvokeResult call(const QString& method, const zb::VarArray& args) {
        auto r = m_client.invoke(method, args);
        EXPECT_TRUE(r.ok()) << method.toStdString() << ": "
                            << (r.ok() ? std::string() : r.error().toStdString());
        return r.ok() ? r.value() : rpc::InvokeResult{};
    }
    rpc::InvokeResult call3(const QString& method, const zb::VarArray& in) {
        return call(method, {in, zb::VarArray(), QString()});
    }
    rpc::RpcClient m_client;
    int m_session = 0;
};

// A null description marks a row that must not be found: result 1 and a text in the third
// argument.
struct Reason {
    const char* kind;
    const char* code;
    int result;
    const char* description;
};

// The code is looked up only in the table chosen by the kind, so crossing the two gives no match:
// RET01 is found under R but not under N, and NOV02 the other way round.
TEST_P(Methods, BuscarMotivoCierreReadsTheTableOfTheKind) {
    const Reason cases[] = {
        {"R", "RET01", 0, "RENUNCIA VOLUNTARIA"},
        {"N", "NOV02", 0, "TRASLADO DE DEPENDENCIA"},
        {"R", "NOV02", 1, nullptr}, // a novelty code is no retirement reason
        {"N", "RET01", 1, nullptr},
        {"R", "ZZZ", 1, nullptr},
    };
    for (const Reason& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + c.code);
        const auto r =
            call3(QStringLiteral("BuscarMotivoCierre"), {1, QLatin1String(c.kind), QLatin1String(c.code)});
        EXPECT_EQ(r.result.toInt(), c.result);
        if (c.description) {
            EXPECT_EQ(r.args.value(1).toList().value(0).toString(), QLatin1String(c.description));
        } else {
            EXPECT_FALSE(r.args.value(2).toString().isEmpty());
        }
    }
}

// The same code can differ by company: Z0000017 is S for company 1 and N for company 2. Z9999999
// also answers N with a nonzero result, so a caller cannot tell from the result that a flag is
// missing.
TEST_P(Methods, GenericObtValDigiFlagResolvesCompanyAndCountryRows) {
    struct Flag {
        const char* code;
        int company;
        const char* value;
    } flags[] = {{"Z0000017", 1, "S"}, {"Z0000017", 2, "N"}, {"Z0000020", 1, "S"}, {"Z9999999", 1, "N"}};
    for (const Flag& f : flags) {
        SCOPED_TRACE(std::string(f.code) + " " + std::to_string(f.company));
        const auto r = call(
            QStringLiteral("Generic"),
            {zb::VarArray{QStringLiteral("ObtValDigiFlag"), QLatin1String(f.code), f.company}, QVariant()});
        EXPECT_NE(r.result.toInt(), 0);
        const zb::VarArray out = r.args.value(1).toList();
        // On success the first element, the error text, is empty and the value follows it; the
        // size is checked first because both are read with [].
        ASSERT_EQ(out.size(), 2);
        EXPECT_TRUE(out[0].toString().isEmpty());
        EXPECT_EQ(out[1].toString(), QLatin1String(f.value));
    }
}

TEST_P(Methods, GenericAnswersAnUnknownFunctionWithItsErrorText) {
    const auto r = call(QStringLiteral("Generic"), {zb::VarArray{QStringLiteral("NoExiste")}, QVariant()});
    EXPECT_EQ(r.result.toInt(), 0);
    const zb::VarArray out = r.args.value(1).toList();
    // A failure has one element where a success has two, so the error text is at 0 in both.
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out[0].toString().contains(QStringLiteral("NoExiste")));
}

TEST_P(Methods, EjecutarSqlBindsTheElementsInOrder) {
    // A log row of this session, then the suite's clean-up statement for it.
    auto inserted = server().runAsOwner(
        QStringLiteral(
            "INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, RMT_THRD, TXT_ERRO) "
            "VALUES (1, %1, 'ZELVAR', 'ZBrunal', 77, 1, 'x')")
            .arg(m_session));
    ASSERT_TRUE(inserted.ok()) << inserted.error().toStdString();
    // The values after the statement fill its parameters by position: 1, the session, the user,
    // the program. The row was stored with ZBrunal and the call sends ZBRUNAL; they match because
    // the statement puts both sides in upper case.
    const QString clean = QStringLiteral(
        " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
        "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
        "UPPER(RTRIM(:PST_COD_PROG))) ");
    const auto r = call3(QStringLiteral("EjecutarSQL"),
                         {clean, qint16(1), m_session, QStringLiteral("ZELVAR"), QStringLiteral("ZBRUNAL")});
    EXPECT_EQ(r.result.toInt(), 0) << r.args.value(2).toString().toStdString();
    // The first output element is the number of rows changed, here just the row inserted above.
    EXPECT_EQ(r.args.value(1).toList().value(0).toInt(), 1);
}

TEST_P(Methods, EjecutarSqlRunsExactlyOneStatement) {
    const auto r = call3(QStringLiteral("EjecutarSQL"),
                         {QStringLiteral("DELETE FROM GN_DLOGE WHERE COD_EMPR = :A; DELETE FROM GN_USUAR"), 1,
                          m_session, QString(), QString()});
    EXPECT_EQ(r.result.toInt(), 1);
    EXPECT_FALSE(r.args.value(2).toString().isEmpty());
    // The error alone would not show that the second DELETE stayed out, so the users are read
    // back.
    auto users = m_client.open(QStringLiteral("DtsPGnUsuar"), QString(), {});
    ASSERT_TRUE(users.ok());
    EXPECT_FALSE(users->rows.isEmpty());
}

TEST_P(Methods, ClientStatementsOnlyChangeData) {
    // A definition would plant code that later runs with the server's rights: neither path takes one.
    const QString definition = QStringLiteral("CREATE TABLE ZZ_PLANT (A INTEGER)");
    // EjecutarSQL reports the refusal in its result and text, whereas execute() below reports it
    // as a failed call; both carry the same wording.
    const auto r = call3(QStringLiteral("EjecutarSQL"), {definition, 1, m_session, QString(), QString()});
    EXPECT_EQ(r.result.toInt(), 1);
    EXPECT_TRUE(r.args.value(2).toString().contains(QStringLiteral("INSERT, UPDATE o DELETE")));
    auto executed = m_client.execute(QStringLiteral("DtsPTemporal"), definition, {});
    ASSERT_FALSE(executed.ok());
    EXPECT_TRUE(executed.error().contains(QStringLiteral("INSERT, UPDATE o DELETE")));
    auto probe =
        m_client.open(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) FROM ZZ_PLANT"), {});
    // Had either path created the table, this count would succeed and answer 0, so only a failing
    // query shows that it does not exist.
    EXPECT_FALSE(probe.ok());
}

// Each level is looked up under the ones before it, so an unknown code spoils all that follow:
// with 99 unknown under 169 and 5, the fourth name is NO EXISTE too. A last code of 0 or null
// means no fourth level and gives an empty name, even under an unknown country.
TEST_P(Methods, DiviPolNamesTheFourLevels) {
    struct Place {
        zb::VarArray in;
        QStringList names;
    } places[] = {
        {{169, 11, 1, 2},
         {QStringLiteral("COLOMBIA"), QStringLiteral("BOGOTA D.C."), QStringLiteral("BOGOTA"),
          QStringLiteral("CHAPINERO")}},
        {{169, 5, 88, 0},
         {QStringLiteral("COLOMBIA"), QStringLiteral("ANTIOQUIA"), QStringLiteral("BELLO"), QString()}},
        {{169, 5, 99, 7},
         {QStringLiteral("COLOMBIA"), QStringLiteral("ANTIOQUIA"), QStringLiteral("NO EXISTE"),
          QStringLiteral("NO EXISTE")}},
        {{1, 5, 1, QVariant::fromValue(nullptr)},
         {QStringLiteral("NO EXISTE"), QStringLiteral("NO EXISTE"), QStringLiteral("NO EXISTE"), QString()}},
    };
    for (const Place& p : places) {
        const auto r = call3(QStringLiteral("DiviPol"), p.in);
        EXPECT_EQ(r.result.toInt(), 0);
        QStringList names;
        for (const QVariant& v : r.args.value(1).toList())
            names.append(v.toString());
        // Compares the whole list, so a missing or extra name fails as well. Qt treats a null and
        // an empty QString as equal, which lets QString() stand for the empty name.
        EXPECT_EQ(names, p.names);
    }
}

TEST_P(Methods, ProgresoReadsTheProgressRow) {
    // Must come before the insert: a session with no progress row is no error, but answers 0 as
    // its count.
    auto none = call3(QStringLiteral("Progreso"), {1, m_session});
    EXPECT_EQ(none.result.toInt(), 0);
    EXPECT_EQ(none.args.value(1).toList().value(2).toInt(), 0);
    auto row = server().runAsOwner(
        QStringLiteral("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL, "
                       "NUM_RGPR, NRO_REGI, DES_RGPR) VALUES (1, %1, 'ZELVAR', 'ZBrunal', 1000012, "
                       "'ANA', 250, 120, 'Cerrando evaluaciones')")
            .arg(m_session));
    ASSERT_TRUE(row.ok()) << row.error().toStdString();
    const auto r = call3(QStringLiteral("Progreso"), {1, m_session});
    const zb::VarArray out = r.args.value(1).toList();
    // The output order is not the column order: NUM_RGPR comes first, then DES_RGPR, then
    // NRO_REGI.
    EXPECT_EQ(out.value(0).toInt(), 250);
    EXPECT_EQ(out.value(2).toInt(), 120);
    EXPECT_EQ(out.value(1).toString(), QStringLiteral("Cerrando evaluaciones"));
    // The poller's provider reads the same row with its own statement.
    auto polled = m_client.open(QStringLiteral("DtsPGnRgpro"), QString(),
                                {{QStringLiteral("PSM_COD_EMPR"), rpc::FieldType::SmallInt, 1},
                                 {QStringLiteral("PIN_RMT_IPRO"), rpc::FieldType::Integer, m_session},
                                 {QStringLiteral("PST_COD_PROG"), rpc::FieldType::String, QVariant()},
                                 {QStringLiteral("PST_COD_USUA"), rpc::FieldType::String, QVariant()}});
    ASSERT_TRUE(polled.ok()) << polled.error().toStdString();
    // Program and user were sent as null, yet the row, which has both filled, is found; null
    // leaves them out of the search.
    ASSERT_EQ(polled->rows.size(), 1);
}

TEST_P(Methods, BuscarFechaServidorAnswersTheServerClock) {
    // Five seconds are allowed on each side, for a server clock slightly off from the test's or a
    // time returned without its fractions.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    const auto r = call(QStringLiteral("BuscarFechaServidor"), {});
    const QDateTime when = r.result.toDateTime();
    EXPECT_GE(when, before);
    EXPECT_LE(when, QDateTime::currentDateTime().addSecs(5));
}

// Without this line the tests above would be defined but not run; each entry of kBackends gets its
// own full set.
INSTANTIATE_TEST_SUITE_P(Backends, Methods, kBackends, backendName);

} // namespace
} // namespace zbtest
