// The users' secrets (GN_USUAR.CLA_USUA, GN_USUAR.PAS_MBOX) stay out of what clients' statements reach: the
// guard's decisions on a table of statements, then the same refusals through the real server.
#include "SecretColumnsGuard.h"
#include "support/ServerFixture.h"

namespace zbtest {
namespace {

using zbs::SecretColumnsGuard;

const QString kSender = QStringLiteral(
    " SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA)) ");

zbs::db::SqlParams userParam(const QString& code) {
    return {{QStringLiteral("P_COD_USUA"), code}};
}

struct GuardCase {
    const char* sql;
    const char* boundUser; // the value of :P_COD_USUA; nullptr: no parameter
    bool allowed;
};

TEST(SecretColumnsGuard, DecidesEachStatement) {
    const GuardCase cases[] = {
        // The module's own statements over GN_USUAR.
        {" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
         "(:P_COD_USUA)) ",
         "ZELVAR", true},
        {"select nom_usua, usu_mbox, pas_mbox from gn_usuar where (upper (cod_usua) = upper (:p_cod_usua))",
         "zelvar", true},
        {" select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA) ", "AUDITOR", true},
        {"select cod_usua,nom_usua from gn_usuar", nullptr, true},
        {"SELECT COUNT(*) FROM GN_USUAR", nullptr, true},
        {"SELECT COUNT( * ) FROM GN_USUAR U WHERE U.IND_ACTI = 'S'", nullptr, true},
        {"SELECT U.NOM_USUA FROM GN_USUAR U, GN_USEMP E WHERE U.COD_USUA = E.COD_USUA", nullptr, true},
        {"SELECT * FROM GN_EMPRE WHERE COD_EMPR = 1", nullptr, true},
        {"SELECT NOM_USUA FROM GN_USUAR WHERE NOM_USUA = 'CLA_USUA'", nullptr, true},
        {"SELECT A.COD_EMPR * 2 FROM GN_EMPRE A", nullptr, true},
        // The mail password: only the sender's look-up, and only for the session's own user.
        {" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
         "(:P_COD_USUA)) ",
         "AUDITOR", false},
        {" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
         "(:P_COD_USUA)) ",
         nullptr, false},
        {" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
         "(:P_COD_USUA)) "
         "OR 1 = 1",
         "ZELVAR", false},
        {"SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(:P_COD_USUA)",
         "ZELVAR", false},
        {"SELECT PAS_MBOX FROM GN_USUAR", nullptr, false},
        {"SELECT U.\"PAS_MBOX\" FROM GN_USUAR U", nullptr, false},
        {"UPDATE GN_USUAR SET NOM_USUA = PAS_MBOX", nullptr, false},
        // The login hash, named in any way or in any statement.
        {"SELECT CLA_USUA FROM GN_USUAR", nullptr, false},
        {"select u.cla_usua from gn_usuar u where u.cod_usua = 'ZELVAR'", nullptr, false},
        {"UPDATE GN_USUAR SET CLA_USUA = 'x' WHERE COD_USUA = 'ZELVAR'", nullptr, false},
        {"INSERT INTO GN_NOTAS (TEM_NOTA) SELECT CLA_USUA FROM GN_USUAR", nullptr, false},
        // Every column without naming them.
        {"SELECT * FROM GN_USUAR", nullptr, false},
        {"select * from gn_usuar where cod_usua = :P_COD_USUA", "ZELVAR", false},
        {"SELECT U.* FROM GN_USUAR U", nullptr, false},
        {"SELECT E.COD_EMPR, U.* FROM GN_USEMP E, GN_USUAR U WHERE E.COD_USUA = U.COD_USUA", nullptr, false},
        {"SELECT T.* FROM (SELECT * FROM public.gn_usuar) T", nullptr, false},
        {"SELECT COUNT(*) FROM GN_NOTAS N WHERE EXISTS (SELECT * FROM GN_USUAR)", nullptr, false},
        {"SELECT U FROM GN_USUAR U", nullptr, false},
        {"SELECT row_to_json(U) FROM GN_USUAR AS U", nullptr, false},
        {"SELECT NOM_USUA, GN_USUAR FROM GN_USUAR", nullptr, false},
        {"SELECT to_jsonb(GN_USUAR) FROM GN_USUAR", nullptr, false},
        {"WITH X AS (TABLE GN_USUAR) SELECT COUNT(*) FROM X", nullptr, false},
        {"ALTER TABLE GN_USUAR RENAME TO OTRA", nullptr, false},
        {"SELECT query_to_xml('select cla' || '_usua from gn_usuar', true, true, '')", nullptr, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto params = c.boundUser ? userParam(QString::fromLatin1(c.boundUser)) : zbs::db::SqlParams();
        const QString refusal =
            SecretColumnsGuard::refusal(QString::fromLatin1(c.sql), params, QStringLiteral("ZELVAR"));
        EXPECT_EQ(refusal.isEmpty(), c.allowed) << refusal.toStdString();
    }
}

TEST(SecretColumnsGuard, SenderLookUpNeedsALoggedInUser) {
    EXPECT_FALSE(SecretColumnsGuard::refusal(kSender, userParam(QString()), QString()).isEmpty());
}

class SecretColumns : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(connectAndLogin(m_client, server().url()).ok());
    }
    zb::Result<rpc::DataPacket> sender(const QString& user) {
        return m_client.open(QStringLiteral("DtsPTemporal"), kSender,
                             {{QStringLiteral("P_COD_USUA"), rpc::FieldType::String, user}});
    }
    rpc::RpcClient m_client;
};

TEST_P(SecretColumns, SenderLookUpReadsOnlyTheSessionsOwnUser) {
    auto own = sender(QStringLiteral("zelvar"));
    ASSERT_TRUE(own.ok()) << own.error().toStdString();
    ASSERT_EQ(own->rows.size(), 1);
    ASSERT_EQ(own->fields.size(), 3);
    EXPECT_EQ(own->rows[0][1].toString().trimmed(), QStringLiteral("zelvar@demo.zelvar.invalid"));

    auto other = sender(QStringLiteral("AUDITOR"));
    ASSERT_FALSE(other.ok());
    EXPECT_TRUE(other.error().contains(QStringLiteral("PAS_MBOX"))) << other.error().toStdString();
}

TEST_P(SecretColumns, ProvidersAndEjecutarSqlRefuseTheSecrets) {
    const QString refused[] = {
        QStringLiteral("SELECT * FROM GN_USUAR"),
        QStringLiteral("SELECT CLA_USUA FROM GN_USUAR"),
        QStringLiteral("SELECT U.* FROM GN_USUAR U"),
        QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'AUDITOR'"),
    };
    for (const QString& sql : refused) {
        SCOPED_TRACE(sql.toStdString());
        auto open = m_client.open(QStringLiteral("DtsPTemporal"), sql, {});
        ASSERT_FALSE(open.ok());
        EXPECT_TRUE(open.error().contains(QStringLiteral("GN_USUAR"))) << open.error().toStdString();
    }
    EXPECT_FALSE(m_client
                     .execute(QStringLiteral("DtsPTemporal"),
                              QStringLiteral("UPDATE GN_USUAR SET NOM_USUA = CLA_USUA WHERE 1 = 0"), {})
                     .ok());
    auto moved =
        m_client.invoke(QStringLiteral("EjecutarSQL"),
                        {zb::VarArray{QStringLiteral("UPDATE GN_USUAR SET MEN_USUA = CLA_USUA WHERE 1 = 0")},
                         zb::VarArray(), QString()});
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_EQ(moved->result.toInt(), 1);
    EXPECT_TRUE(moved->args.value(2).toString().contains(QStringLiteral("CLA_USUA")));

    // The fixed user list names only the code and the name.
    auto users = m_client.open(QStringLiteral("DtsPGnUsuar"), QString(), {});
    ASSERT_TRUE(users.ok()) << users.error().toStdString();
    ASSERT_EQ(users->fields.size(), 2);
    EXPECT_EQ(users->fields[0].name, QStringLiteral("COD_USUA"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretColumns, kBackends, backendName);

} // namespace
} // namespace zbtest
