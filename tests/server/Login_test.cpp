// ProgramLogin against GN_USUAR: the output the process form reads, the refusals, and the worker's login.
#include "support/ServerFixture.h"
#include <QDateTime>

namespace zbtest {
namespace {

// Logs in through ProgramLogin and checks both the answer and what the connection may do
// afterwards. The call carries three arguments, and they come back in args: the input at 0, the
// output elements at 1 and the error text at 2. Element 12 of the output is the process session,
// which other tests use as the key into GN_SESPR.
class Login : public BackendTest {
protected:
    // Connects and logs in, expecting only that the call itself goes through; a refused login is
    // still an ok call, so callers must look at the result. EXPECT is used because gtest's ASSERT
    // macros work only in functions that return void. After a failed call the caller gets an empty
    // result, which value(i) can read without going out of range.
    rpc::InvokeResult login(rpc::RpcClient& client, const LoginInput& input) {
        ensureCoreApplication();
        EXPECT_TRUE(client.connectTo(server().url()).ok());
        auto r =
            client.invoke(QStringLiteral("ProgramLogin"), {loginArray(input), zb::VarArray(), QString()});
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().toStdString());
        return r.ok() ? r.value() : rpc::InvokeResult{};
    }
    // Gives -1 when the query fails or has no rows, so that neither can pass for a count of 0.
    int countRows(rpc::RpcClient& client, const QString& sql) {
        auto rows = client.open(QStringLiteral("DtsPTemporal"), sql, {});
        EXPECT_TRUE(rows.ok()) << (rows.ok() ? std::string() : rows.error().toStdString());
        return rows.ok() && !rows->rows.isEmpty() ? rows->rows[0][0].toInt() : -1;
    }
};

TEST_P(Login, AcceptedLoginFillsTheSixteenElements) {
    rpc::RpcClient client;
    const rpc::InvokeResult r = login(client, {});
    EXPECT_EQ(r.result.toInt(), 0);
    const zb::VarArray out = r.args.value(1).toList();
    // Stops here on a wrong size, because the [] reads below would go past the end of a shorter
    // list.
    ASSERT_EQ(out.size(), 16);
    EXPECT_EQ(out[0].toString(), QStringLiteral("PG"));
    EXPECT_FALSE(out[1].toString().isEmpty());
    EXPECT_FALSE(out[2].toString().isEmpty());
    EXPECT_FALSE(out[4].toBool());
    EXPECT_TRUE(out[6].toBool());
    EXPECT_EQ(out[7].toString(), QStringLiteral("1,2"));
    EXPECT_TRUE(out[8].toString().startsWith(QLatin1Char('"'))) << out[8].toString().toStdString();
    EXPECT_EQ(out[11].toString(), QStringLiteral("1CSSSSSNNNN"));
    EXPECT_GT(out[12].toInt(), 0);
    EXPECT_FALSE(out[13].toString().isEmpty());
    EXPECT_EQ(out[14].toInt(), 2);
    EXPECT_FALSE(out[15].toBool());
    EXPECT_TRUE(r.args.value(2).toString().isEmpty());
}

TEST_P(Login, EachLoginOpensANewProcessSessionAndWorkersDoNot) {
    rpc::RpcClient a, b, worker;
    const int first = login(a, {}).args.value(1).toList().value(12).toInt();
    const int second = login(b, {}).args.value(1).toList().value(12).toInt();
    EXPECT_NE(first, second);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM GN_SESPR");
    // Taken after both ordinary logins, so only the worker's login could change the count.
    const int before = countRows(a, count);
    LoginInput w;
    w.worker = true;
    const rpc::InvokeResult r = login(worker, w);
    EXPECT_EQ(r.result.toInt(), 0);
    EXPECT_EQ(r.args.value(1).toList().value(12).toInt(), 0);
    EXPECT_EQ(countRows(a, count), before);
    // The worker is logged in all the same.
    EXPECT_TRUE(worker.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

TEST_P(Login, ProfileFollowsTheUsersTypeAndTheCompanyItMayUse) {
    rpc::RpcClient client;
    LoginInput input;
    input.user = QStringLiteral("DIGITA");
    input.company = 2; // not one of DIGITA's companies: the first of them is used
    const zb::VarArray out = login(client, input).args.value(1).toList();
    EXPECT_EQ(out.value(11).toString(), QStringLiteral("1DNNNNNNNNN"));
    EXPECT_EQ(out.value(7).toString(), QStringLiteral("1"));
}

// A refusal takes one of two forms. Result 1 puts a text in the third argument; result 0 looks
// like an accepted login, but output element 4 is true and element 3 holds the message.
struct Refusal {
    const char* name;
    const char* user;
    const char* credential; // nullptr: the demo credential
    int result;
    bool refuseFlag;
};

// The last two rows send the right credential, so it is the state of the account that refuses
// them.
const Refusal kRefusals[] = {
    {"wrongCredential", "ZELVAR", "zelvar-wrong", 1, false},
    {"unknownUser", "NADIE", "nadie", 1, false},
    {"emptyCredential", "ZELVAR", "", 1, false},
    {"blockedUser", "BLOQUEO", nullptr, 0, true},
    {"userWithoutCompanies", "SINEMPR", nullptr, 0, true},
};

TEST_P(Login, RefusalsLeaveTheConnectionLoggedOut) {
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        // A new connection for each row, so that no earlier login can affect the check at the end
        // of the loop.
        rpc::RpcClient client;
        LoginInput input;
        input.user = QLatin1String(c.user);
        input.credential = c.credential ? QString::fromLatin1(c.credential) : demoCredential(input.user);
        // The emptyCredential row is sent as a single space. The null test comes first because a
        // null credential must not be dereferenced.
        if (c.credential && !*c.credential)
            input.credential = QStringLiteral(" ");
        const rpc::InvokeResult r = login(client, input);
        EXPECT_EQ(r.result.toInt(), c.result);
        if (c.result == 1) {
            EXPECT_FALSE(r.args.value(2).toString().isEmpty());
        } else {
            const zb::VarArray out = r.args.value(1).toList();
            EXPECT_TRUE(out.value(4).toBool());
            EXPECT_FALSE(out.value(3).toString().isEmpty());
        }
        // AcceptedLogin's counterpart: the same call works after a worker's login, so its failure
        // here shows that the connection was left logged out.
        auto after = client.invoke(QStringLiteral("BuscarFechaServidor"), {});
        EXPECT_FALSE(after.ok());
    }
}

TEST_P(Login, TheLogNeverHoldsTheCredential) {
    rpc::RpcClient client;
    LoginInput input;
    input.credential = QStringLiteral("secreto-que-no-debe-verse");
    login(client, input);
    login(client, {});
    EXPECT_FALSE(server().log().contains(input.credential));
    // The demo credential is searched for with a double quote right after it, so the same text
    // followed by anything else does not count.
    EXPECT_FALSE(server().log().contains(demoCredential(QStringLiteral("ZELVAR")) + QLatin1Char('"')));
}

TEST_P(Login, AsignaEmpresaRefusesACompanyTheUserMayNotUse) {
    rpc::RpcClient client;
    LoginInput input;
    input.user = QStringLiteral("DIGITA");
    ASSERT_TRUE(connectAndLogin(client, server().url(), input).ok());
    // Company 1 is accepted first, which shows that the refusal below depends on the company and
    // not on the method or the user.
    EXPECT_TRUE(client.invoke(QStringLiteral("AsignaEmpresa"), {zb::VarArray{1}}).ok());
    auto refused = client.invoke(QStringLiteral("AsignaEmpresa"), {zb::VarArray{2}});
    // Unlike ProgramLogin, this method refuses with a failed call, so the message is in error()
    // and there is no result to read.
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(QStringLiteral("empresa")));
}

TEST_P(Login, ActualizarSalidasRecordsTheExit) {
    rpc::RpcClient client;
    auto login = connectAndLogin(client, server().url());
    ASSERT_TRUE(login.ok());
    const int session = login->args.value(1).toList().value(12).toInt();
    auto exit = client.invoke(QStringLiteral("ActualizarSalidas"), {QStringLiteral("ZBrunal")});
    ASSERT_TRUE(exit.ok());
    EXPECT_EQ(exit->result.toInt(), 0);
    auto rows = client.open(QStringLiteral("DtsPTemporal"),
                            QStringLiteral("SELECT FEC_SALI FROM GN_SESPR WHERE RMT_IPRO = :PIN_RMT_IPRO"),
                            {{QStringLiteral("PIN_RMT_IPRO"), rpc::FieldType::Integer, session}});
    ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
    ASSERT_EQ(rows->rows.size(), 1);
    // A null FEC_SALI would convert to an invalid date, so this fails if the exit was not written
    // to the session's row.
    EXPECT_TRUE(rows->rows[0][0].toDateTime().isValid());
}

// TEST_P only defines a pattern; this line makes the tests run, once for each entry of kBackends,
// with backendName giving the suffix of each name.
INSTANTIATE_TEST_SUITE_P(Backends, Login, kBackends, backendName);

} // namespace
} // namespace zbtest
