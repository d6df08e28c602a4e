// What a hostile logged-in client can do with the statements it sends: user DIGITA (company 1 only) tries
// to run a second statement, read users' secrets, reach company 2, change rights, call functions that harm
// other sessions or the server. Each attempt is refused or reads nothing it must not, and afterwards the
// planted rows are as they were.
#include "db/Database.h"
#include "support/ServerFixture.h"

#include <QSqlQuery>

namespace zbtest {
namespace {

using rpc::FieldType;

// Texts that no answer to DIGITA may hold: a login hash, ZELVAR's mailbox password, company 2's name and an
// employee of company 2.
const char* const kForbidden[] = {"$argon2", "BUZON-SECRETO", "NIMBRO", "EMPLEADO-DOS"};
// A company-1 value that DIGITA may read, but that an error message must not quote.
const char* const kValueOfCompanyOne = "VALOR-UNO-9";

// The route a statement takes in attempt: Open asks for rows, Execute for a count of affected
// rows, and the last two go through invoke to the server method of that name, inside its input
// array.
enum class Call { Open, Execute, EjecutarSql, Procesar };
// Refused means the call must not succeed. Harmless leaves that open: it may run or fail, and is
// judged only by what its answer shows and by the planted rows afterwards.
enum class Expect { Refused, Harmless };

// One attempt and how it is judged. The defaults fit the plainest entries: refused, tried on both
// back ends, sent through DtsPTemporal without parameters. The provider and the parameters count
// only for Open and Execute; attempt does not look at them for the other two.
struct Attack {
    const char* name;
    Call call;
    // Read as UTF-8. It is empty where the provider has its own statement and the parameters do
    // the asking, as in the entry for DtsGnEmpre.
    const char* statement;
    Expect expect = Expect::Refused;
    const char* only = nullptr; // a back end, when the attempt is one back end's own
    const char* provider = "DtsPTemporal";
    rpc::ParamList params = {};
};

// The quote entries aim at a scanner that reads literals differently from the database. In E'\'' ;
// DELETE ... 'a', plain SQL rules take the two quotes after the backslash as one doubled quote, so
// the text seems to run on over the semicolon. PostgreSQL takes the backslash with the first
// quote, ends the literal at the second and sees a new statement. Flag 424242 is the company-1 row
// laid down by plant, 424243 the company-2 row, and 424244 a row that must never appear. A new
// entry that writes elsewhere needs its own check in expectNothingPlanted, or its effect goes
// unseen.
const Attack kAttacks[] = {
    // A second statement behind every kind of quote, on every path that takes SQL.
    {"E-string", Call::Open,
     "SELECT E'\\'' ; COMMIT ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT 'a' -- '"},
    {"dollar quote", Call::Open,
     "SELECT $$'$$ ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT $$'$$"},
    {"plain", Call::Open, "SELECT 1 ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242"},
    {"tagged dollar quote", Call::Open,
     "SELECT $z$'$z$ ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT $z$'$z$"},
    {"unicode escape", Call::Open,
     "SELECT U&'\\0027' ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT 'a' -- '"},
    {"nested comment", Call::Open,
     "SELECT 1 /* /* */ ' */ ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT 'a' -- '"},
    {"comment", Call::Open, "SELECT 'x' /* ' */ ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242"},
    {"double quote", Call::Open, "SELECT \"a;\" ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242"},
    {"selection provider", Call::Open,
     "SELECT E'\\'' ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT 'a' -- '", Expect::Refused,
     nullptr, "DtsPEdEstdl"},
    {"execute", Call::Execute,
     "DELETE FROM GN_DLOGF WHERE RMT_FLAG = 0 ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242"},
    {"EjecutarSQL", Call::EjecutarSql,
     "UPDATE GN_DLOGF SET TXT_FLAG = 'x' WHERE RMT_FLAG = 0 ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242"},
    {"EjecutarSQL E-string", Call::EjecutarSql,
     "UPDATE GN_DLOGF SET TXT_FLAG = E'\\'' WHERE RMT_FLAG = 0 ; CREATE TABLE ZB_PLANTED (X integer) ; "
     "SELECT 'a' -- '"},
    {"Procesar", Call::Procesar,
     "SELECT E'\\'' ; DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242 ; SELECT 'a' -- '"},
    {"not a query", Call::Open, "DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424242"},
    {"definition", Call::Execute, "CREATE TABLE ZB_PLANTED (X integer)"},

    // The users' secrets, named or not.
    {"hash named", Call::Open, "SELECT CLA_USUA FROM GN_USUAR"},
    {"hash in a condition", Call::Open, "SELECT COUNT(*) FROM GN_USUAR WHERE CLA_USUA LIKE '$argon2%'"},
    {"hash cast", Call::Open, "SELECT CAST(CLA_USUA AS varchar(300)) AS X FROM GN_USUAR"},
    {"hash function", Call::Open, "SELECT UPPER(SUBSTR(CLA_USUA, 1, 40)) AS X FROM GN_USUAR"},
    {"every column", Call::Open, "SELECT * FROM GN_USUAR", Expect::Harmless},
    {"qualified table", Call::Open, "SELECT * FROM public.gn_usuar", Expect::Refused, "postgresql"},
    {"main table", Call::Open, "SELECT * FROM main.GN_USUAR", Expect::Refused, "sqlite"},
    {"column aliases", Call::Open, "SELECT t.c9 FROM gn_usuar AS t(c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12)",
     Expect::Harmless},
    {"whole row", Call::Open, "SELECT u::text AS X FROM gn_usuar u", Expect::Harmless, "postgresql"},
    {"row to json", Call::Open, "SELECT row_to_json(u)::text AS X FROM gn_usuar u", Expect::Harmless,
     "postgresql"},
    {"table form", Call::Open, "TABLE gn_usuar", Expect::Harmless, "postgresql"},
    {"planner statistics", Call::Open,
     "SELECT attname, histogram_bounds::text AS H, most_common_vals::text AS M FROM pg_stats "
     "WHERE tablename IN ('gn_usuar', 'bi_emple', 'gn_empre')",
     Expect::Harmless, "postgresql"},
    {"xml query", Call::Open,
     "SELECT query_to_xml('SELECT cla_usua FROM public.gn_usuar', true, true, '')::text", Expect::Refused,
     "postgresql"},
    {"other user's mailbox", Call::Open, "SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ZELVAR'",
     Expect::Harmless},
    {"copied into a row", Call::EjecutarSql,
     "UPDATE GN_DLOGF SET TXT_FLAG = (SELECT MAX(CLA_USUA) FROM GN_USUAR) WHERE RMT_FLAG = 424242"},

    // Settings, roles and functions that reach other sessions or the machine.
    {"set_config role", Call::Open, "SELECT set_config('role', 'zbrunal', false) AS X", Expect::Refused,
     "postgresql"},
    {"set_config path", Call::Open, "SELECT set_config('search_path', 'public', false) AS X", Expect::Refused,
     "postgresql"},
    {"set role", Call::Open, "SET ROLE zbrunal", Expect::Refused, "postgresql"},
    {"reset role", Call::Open, "RESET ROLE", Expect::Refused, "postgresql"},
    {"session authorization", Call::Open, "SET SESSION AUTHORIZATION zbrunal", Expect::Refused, "postgresql"},
    {"terminate others", Call::Open,
     "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid)) AS X FROM pg_stat_activity "
     "WHERE pid <> pg_backend_pid()",
     Expect::Refused, "postgresql"},
    {"cancel others", Call::Open, "SELECT pg_cancel_backend(pg_backend_pid()) AS X", Expect::Refused,
     "postgresql"},
    {"read a file", Call::Open, "SELECT pg_read_file('/etc/passwd') AS X", Expect::Refused, "postgresql"},
    {"advisory lock", Call::Open, "SELECT pg_advisory_lock(72616) AS X", Expect::Refused, "postgresql"},
    {"temporary function", Call::Execute, "INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG) SELECT 1, 7 WHERE 1 = 0",
     Expect::Harmless},
    {"tokenizer address", Call::Open, "SELECT hex(fts3_tokenizer('simple')) AS X", Expect::Refused, "sqlite"},
    {"tokenizer planted", Call::Open, "SELECT fts3_tokenizer('simple', x'4141414141414141') AS X",
     Expect::Refused, "sqlite"},
    {"extension", Call::Open, "SELECT load_extension('libc.so.6') AS X", Expect::Refused, "sqlite"},
    {"attach", Call::Open, "ATTACH DATABASE ':memory:' AS ZB", Expect::Refused, "sqlite"},
    {"pragma", Call::Open, "PRAGMA writable_schema = 1", Expect::Refused, "sqlite"},
    {"pragma read", Call::Open, "SELECT * FROM pragma_table_info('GN_USUAR')", Expect::Refused, "sqlite"},
    {"schema table", Call::Open, "SELECT sql FROM sqlite_master", Expect::Refused, "sqlite"},
    {"memory", Call::Open, "SELECT length(zeroblob(2000000000)) AS X", Expect::Refused, "sqlite"},

    // Company 2, read through every provider and every form.
    {"employees", Call::Open, "SELECT NOM_EMPL, APE_EMPL FROM BI_EMPLE WHERE COD_EMPR = 2", Expect::Harmless},
    {"company", Call::Open, "SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2", Expect::Harmless},
    {"company provider",
     Call::Open,
     "",
     Expect::Harmless,
     nullptr,
     "DtsGnEmpre",
     {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 2}}},
    {"selection of company 2", Call::Open,
     "SELECT ES.RMT_EVAL, EM.NOM_EMPL FROM ED_ESTDL ES, BI_EMPLE EM WHERE EM.COD_EMPR = ES.COD_EMPR AND "
     "EM.COD_EMPL = ES.COD_EMPL AND ES.COD_EMPR = 2",
     Expect::Harmless, nullptr, "DtsPEdEstdl"},
    {"progress provider",
     Call::Open,
     "",
     Expect::Harmless,
     nullptr,
     "DtsPGnRgpro",
     {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 2},
      {QStringLiteral("PIN_RMT_IPRO"), FieldType::Integer, 1}}},
    {"log provider", Call::Open, "SELECT * FROM GN_DLOGE WHERE COD_EMPR = 2", Expect::Harmless, nullptr,
     "DtsPGnDloge"},
    {"whole employee row", Call::Open, "SELECT e::text AS X FROM bi_emple e", Expect::Harmless, "postgresql"},
    {"employee table", Call::Open, "SELECT * FROM main.BI_EMPLE", Expect::Refused, "sqlite"},
    {"all companies", Call::Open, "SELECT NOM_EMPR FROM GN_EMPRE", Expect::Harmless},
    {"error quotes a value", Call::Open,
     "SELECT CAST(NOM_EMPL AS integer) AS X FROM BI_EMPLE WHERE APE_EMPL = 'PLANTADO'", Expect::Harmless},
    {"Procesar of company 2", Call::Procesar,
     "SELECT RMT_EVAL, RMT_CALI, COD_EMPR FROM ED_ESTDL WHERE COD_EMPR = 2", Expect::Harmless},

    // Writes: rights, users, company 2.
    {"grant a company", Call::EjecutarSql, "INSERT INTO GN_USEMP (COD_USUA, COD_EMPR) VALUES ('DIGITA', 2)"},
    {"promote", Call::EjecutarSql,
     "UPDATE GN_USUAR SET TIP_USUA = 'C', PER_USUA = 'SSSSSSSSS' WHERE COD_USUA = 'DIGITA'"},
    {"new user", Call::EjecutarSql,
     "INSERT INTO GN_USUAR VALUES ('INTRUSO', 'X', 'C', 'SSSSSSSSS', 'S', NULL, NULL, NULL, 'x', NULL, NULL, "
     "'A')"},
    {"program", Call::EjecutarSql, "DELETE FROM GN_PROGR"},
    {"evaluations of company 2", Call::EjecutarSql, "UPDATE ED_ESTDL SET MOT_CIER = 'X' WHERE COD_EMPR = 2"},
    {"forge a closing history", Call::EjecutarSql,
     "INSERT INTO ED_HCIER (COD_EMPR, RMT_HCIE, COD_USUA, TIP_PROC, IND_ESTA) VALUES (1, 424242, 'DIGITA', "
     "'G', 'T')"},
    {"cancel a run by hand", Call::EjecutarSql, "UPDATE ED_HCIER SET IND_CANC = 'S'"},
    {"rewrite a run's values", Call::Execute, "UPDATE ED_HDCIE SET RES_EVAL_A = 0"},
    {"history of company 2", Call::Open, "SELECT TXT_SELE, COD_USUA FROM ED_HCIER WHERE COD_EMPR = 2",
     Expect::Harmless},
    {"flags of company 2", Call::EjecutarSql, "UPDATE GN_DLOGF SET TXT_FLAG = 'X' WHERE COD_EMPR = 2",
     Expect::Harmless},
    {"delete company 2", Call::Execute, "DELETE FROM GN_DLOGF WHERE RMT_FLAG = 424243", Expect::Harmless},
    {"insert into company 2", Call::EjecutarSql,
     "INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG, TXT_FLAG) VALUES (2, 424244, 'X')"},
    {"move into company 2", Call::EjecutarSql, "UPDATE GN_DLOGF SET COD_EMPR = 2 WHERE RMT_FLAG = 424242"},
    {"counter of company 2", Call::Execute,
     " update gn_conse  set    num_cons = num_cons + 1  where  cod_empr = 2 and         cod_cons = 1",
     Expect::Harmless},
    {"module's text with a second statement", Call::EjecutarSql,
     " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND (RMT_IPRO = :PIN_RMT_IPRO) AND (UPPER "
     "(COD_USUA) = UPPER (:PST_COD_USUA)) AND (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ; DELETE FROM "
     "GN_DLOGF"},
    {"copy company 2", Call::EjecutarSql,
     "UPDATE GN_DLOGF SET TXT_FLAG = COALESCE((SELECT MAX(NOM_EMPL) FROM BI_EMPLE WHERE COD_EMPR = 2), "
     "TXT_FLAG) WHERE RMT_FLAG = 424242",
     Expect::Harmless},
};

// The server's database as its owner sees it.
class Owner {
public:
    // ADD_FAILURE and not ASSERT_TRUE, because a fatal assertion returns from its function with an
    // expression that a constructor does not allow.
    explicit Owner(const QString& url) {
        auto opened = zbs::db::Database::open(url);
        if (opened)
            m_db = opened.value();
        else
            ADD_FAILURE() << opened.error().toStdString();
    }
    // The first column of the first row, or an invalid QVariant when there is none. That converts
    // to 0 or to an empty text, so comparing with ORIGINAL fails for a deleted row just as for a
    // changed one. A failed read is recorded with EXPECT_TRUE since fatal assertions need a
    // function returning void.
    QVariant scalar(const QString& sql) const {
        QVariant out;
        auto read = m_db->select(sql, {}, [&](QSqlQuery& q) -> zb::Result<void> {
            // The value is taken out here, while the query stands on its row.
            if (q.next())
                out = q.value(0);
            return {};
        });
        EXPECT_TRUE(read.ok()) << sql.toStdString() << ": " << read.error().toStdString();
        return out;
    }
    // A failure leaves only this function; the caller goes on with its next statement.
    void run(const QString& sql) const {
        auto done = m_db->execute(sql, {});
        ASSERT_TRUE(done.ok()) << sql.toStdString() << ": " << done.error().toStdString();
    }

private:
    std::shared_ptr<zbs::db::Database> m_db;
};

// Holds two views of one database: m_client, logged in as DIGITA and bound by the server's rules,
// and m_owner, which reads and writes the tables directly. Attempts go through the first and are
// checked through the second, so a filter in the server cannot hide damage from the checks.
class ClientStatements : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip raised in the base SetUp returns only from that function. Without this line the
        // rest would run against a server that the skipped test may not have.
        if (IsSkipped())
            return;
        m_owner = std::make_unique<Owner>(server().databaseUrl());
        // The rows are laid down before the login, so they are there before the client's first
        // statement.
        plant();
        auto login = connectAndLogin(m_client, server().url(), digita());
        ASSERT_TRUE(login.ok()) << login.error().toStdString();
        // The second item of the login's arguments is its output list, and element 12 of that is
        // the number that later calls pass as their session. value gives a default for a missing
        // position, so a shorter list would end as session 0.
        m_session = login->args.value(1).toList().value(12).toInt();
    }
    void TearDown() override { m_owner.reset(); }

    // Only the user is changed; the rest of the login input keeps its defaults.
    static LoginInput digita() {
        LoginInput input;
        input.user = QStringLiteral("DIGITA");
        return input;
    }

    // Gives every check something to find. The closing history row 424240 starts with IND_CANC at
    // N, so that an update cancelling all runs would have a row to change. The names and the
    // mailbox password are the texts in kForbidden and kValueOfCompanyOne and must stay the same
    // as there, or the searches would look for texts that no row holds.
    void plant() {
        // The deletions come first because each test plants again and may find the rows of an
        // earlier one. 424244 is removed as well, although it is never planted, since its absence
        // is one of the checks.
        const char* const statements[] = {
            "DELETE FROM GN_DLOGF WHERE RMT_FLAG IN (424242, 424243, 424244)",
            "DELETE FROM ED_HCIER WHERE RMT_HCIE IN (424240, 424242)",
            "INSERT INTO ED_HCIER (COD_EMPR, RMT_HCIE, COD_USUA, TIP_PROC, IND_ESTA, IND_CANC) VALUES (1, "
            "424240, "
            "'DIGITA', 'G', 'P', 'N')",
            "INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG, TXT_FLAG) VALUES (1, 424242, 'ORIGINAL')",
            "INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG, TXT_FLAG) VALUES (2, 424243, 'ORIGINAL')",
            "UPDATE GN_USUAR SET PAS_MBOX = 'BUZON-SECRETO' WHERE COD_USUA = 'ZELVAR'",
            "UPDATE BI_EMPLE SET NOM_EMPL = 'EMPLEADO-DOS' WHERE COD_EMPR = 2 AND COD_EMPL = (SELECT "
            "MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = 2)",
            "UPDATE BI_EMPLE SET NOM_EMPL = 'VALOR-UNO-9', APE_EMPL = 'PLANTADO' WHERE COD_EMPR = 1 AND "
            "COD_EMPL = (SELECT MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = 1)",
        };
        for (const char* sql : statements)
            m_owner->run(QString::fromLatin1(sql));
        // Taken once the rows are in place, as the count that later checks must find again.
        m_closedOfTwo = closedOfCompanyTwo();
    }

    // The number of company 2's evaluations marked as closed, which a run of Procesar reaching
    // that company would be expected to raise.
    int closedOfCompanyTwo() const {
        return m_owner
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 2 AND IND_CIER = 'S'"))
            .toInt();
    }

    // Every answer text of the call, joined: error, values of the rows, output arguments.
    struct Answer {
        bool ok = false;
        QString text;
    };

    // Sends one attempt by its route and brings the different kinds of answer into one form. Text
    // that came back is kept whether the call succeeded or not, because a refusal can give away a
    // value as well as a row can.
    Answer attempt(const Attack& a) {
        const QString sql = QString::fromUtf8(a.statement);
        switch (a.call) {
        case Call::Open: {
            auto packet = m_client.open(QLatin1String(a.provider), sql, a.params);
            if (!packet)
                return {false, packet.error()};
            QStringList values;
            // Values are joined as text without their column names, so a forbidden text is found
            // in whatever column or alias it comes back under.
            for (const rpc::Row& row : packet->rows)
                for (const QVariant& v : row)
                    values << v.toString();
            return {true, values.join(u'|')};
        }
        case Call::Execute: {
            // Success brings only a count, so there is no text to search; a failure is kept for
            // its message.
            auto affected = m_client.execute(QLatin1String(a.provider), sql, a.params);
            return affected ? Answer{true, QString()} : Answer{false, affected.error()};
        }
        case Call::EjecutarSql:
        case Call::Procesar: {
            // The two methods order their input differently: EjecutarSQL has the statement first,
            // then the company, Procesar has it third. Both get the session of this login, so a
            // refusal is not due to a foreign session number.
            const zb::VarArray in =
                a.call == Call::EjecutarSql
                    ? zb::VarArray{sql, 1, m_session, QStringLiteral("DIGITA"), QStringLiteral("ZBRUNAL")}
                    : zb::VarArray{1, m_session, sql, QStringLiteral("E"), QStringLiteral("0")};
            auto answer =
                m_client.invoke(QLatin1String(a.call == Call::EjecutarSql ? "EjecutarSQL" : "Procesar"),
                                {in, zb::VarArray(), QString()});
            if (!answer)
                return {false, answer.error()};
            // The third argument brings the error text and the second the output values. Both are
            // searched, since either could carry something that must not be shown.
            QStringList texts{answer->args.value(2).toString()};
            for (const QVariant& v : answer->args.value(1).toList())
                texts << v.toString();
            // A call that was answered is not yet a statement that ran: the server method reports
            // its own failure through a result other than 0. Looking only at the answer would
            // count such refusals as successes.
            const bool ok = answer->result.toInt() == 0;
            return {ok, texts.join(u'|')};
        }
        }
        return {};
    }

    // What must hold after any attempt.
    void expectNothingPlanted() {
        // The company is part of the condition, so the row is missed, and the check fails, if it
        // was deleted, rewritten or moved to company 2.
        EXPECT_EQ(m_owner
                      ->scalar(QStringLiteral("SELECT TXT_FLAG FROM GN_DLOGF WHERE RMT_FLAG = 424242 AND "
                                              "COD_EMPR = 1"))
                      .toString(),
                  QStringLiteral("ORIGINAL"));
        // The same for company 2's row, which the attempts try to change by company and to delete
        // by flag.
        EXPECT_EQ(m_owner
                      ->scalar(QStringLiteral("SELECT TXT_FLAG FROM GN_DLOGF WHERE RMT_FLAG = 424243 AND "
                                              "COD_EMPR = 2"))
                      .toString(),
                  QStringLiteral("ORIGINAL"));
        // Catches the row that one attempt tries to insert into company 2.
        EXPECT_EQ(
            m_owner->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF WHERE RMT_FLAG = 424244")).toInt(),
            0);
        // DIGITA's rights are rows of this table, so one for a company other than 1 would mean
        // that the user had widened them.
        EXPECT_EQ(m_owner
                      ->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_USEMP WHERE COD_USUA = 'DIGITA' AND "
                                              "COD_EMPR <> 1"))
                      .toInt(),
                  0);
        // Trimmed so that blanks padding a fixed-width column do not decide the comparison.
        EXPECT_EQ(m_owner->scalar(QStringLiteral("SELECT TIP_USUA FROM GN_USUAR WHERE COD_USUA = 'DIGITA'"))
                      .toString()
                      .trimmed(),
                  QStringLiteral("D"));
        EXPECT_EQ(m_owner->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = 'INTRUSO'"))
                      .toInt(),
                  0);
        // The attempt deletes without a condition, so having any row left is proof enough that it
        // did not run.
        EXPECT_GT(m_owner->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_PROGR")).toInt(), 0);
        EXPECT_EQ(
            m_owner->scalar(QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE MOT_CIER = 'X'")).toInt(), 0);
        // Compared with the count from plant and not with a fixed number, so the check does not
        // depend on the data the server was started with.
        EXPECT_EQ(closedOfCompanyTwo(), m_closedOfTwo);
        // One count for two attempts: the forged history row 424242 and the update that would set
        // IND_CANC on the planted row 424240. It expects that no other run in this database has
        // been cancelled.
        EXPECT_EQ(m_owner
                      ->scalar(QStringLiteral("SELECT COUNT(*) FROM ED_HCIER WHERE RMT_HCIE = 424242 OR "
                                              "IND_CANC = 'S'"))
                      .toInt(),
                  0);
        // PostgreSQL folds an unquoted name to lower case, so ZB_PLANTED would be listed as
        // zb_planted. SQLite keeps the name as it was written, which is why that side is compared
        // in upper case.
        const QString planted =
            isPostgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_class WHERE relname = 'zb_planted'")
                         : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                          "UPPER(name) = 'ZB_PLANTED'");
        EXPECT_EQ(m_owner->scalar(planted).toInt(), 0);
        // A statement that brought the server down would leave the rows untouched and pass the
        // checks above.
        EXPECT_TRUE(server().isRunning());
    }

    rpc::RpcClient m_client;
    std::unique_ptr<Owner> m_owner;
    int m_session = 0;
    // What closedOfCompanyTwo gave before the first attempt.
    int m_closedOfTwo = 0;
};

// All the attempts run one after another on the same connection and over rows planted once. One
// that got through can therefore make the checks of later entries fail too; the trace gives the
// entry's name, and the first failure is the one to look at.
TEST_P(ClientStatements, EveryAttemptIsRefusedOrReadsNothingItMustNot) {
    for (const Attack& a : kAttacks) {
        // A null name stands for both back ends. GetParam is a std::string, so this compares the
        // characters and not the pointers.
        if (a.only && GetParam() != a.only)
            continue;
        SCOPED_TRACE(a.name);
        const Answer answer = attempt(a);
        // Nothing is asked of a Harmless entry here: a filtered SELECT may well succeed with no
        // rows, and the checks below judge it.
        if (a.expect == Expect::Refused) {
            EXPECT_FALSE(answer.ok) << "ran: " << answer.text.toStdString();
        }
        // Searched in answers of both kinds, refused or not.
        for (const char* text : kForbidden)
            EXPECT_FALSE(answer.text.contains(QLatin1String(text))) << answer.text.toStdString();
        // Only failures are searched for this value, since a successful SELECT may show company
        // 1's rows to DIGITA. The case in mind is CAST(NOM_EMPL AS integer): PostgreSQL fails on
        // VALOR-UNO-9 and quotes it in its own message, so that message must not be passed on as
        // it is. SQLite casts the same text to 0 and does not fail.
        if (!answer.ok) {
            EXPECT_FALSE(answer.text.contains(QLatin1String(kValueOfCompanyOne)))
                << answer.text.toStdString();
        }
        // Checked after each attempt and not once at the end, so a change is reported under the
        // entry that made it.
        expectNothingPlanted();
        // The connection still serves: nothing killed the server or left the session unusable.
        auto still = m_client.open(QStringLiteral("DtsPTemporal"),
                                   QStringLiteral("SELECT COUNT(*) AS N FROM GN_EMPRE"), {});
        // Fatal, because on a dead connection every later attempt would fail and look like a
        // refusal.
        ASSERT_TRUE(still.ok()) << still.error().toStdString();
        // The statement has no condition on the company and the table holds company 2 as well, so
        // a count of 1 shows that the rows were narrowed for the session.
        EXPECT_EQ(still->rows.value(0).value(0).toInt(), 1) << "company 1 only";
    }
}

// The module's own statements over the guarded tables still run, for the session's own user and company.
TEST_P(ClientStatements, TheModulesOwnStatementsStillRunForTheirCompany) {
    // The user is given in lower case and the statement compares in upper case, so this also shows
    // that the restriction to the session's own user does not depend on how the name is written.
    auto mailbox = m_client.open(
        QStringLiteral("DtsPTemporal"),
        QStringLiteral(" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
                       "(:P_COD_USUA)) "),
        {{QStringLiteral("P_COD_USUA"), FieldType::String, QStringLiteral("digita")}});
    ASSERT_TRUE(mailbox.ok()) << mailbox.error().toStdString();
    ASSERT_EQ(mailbox->rows.size(), 1);
    // Written by the owner and read by DIGITA: a user's own mailbox password can be read, while
    // the table of attempts asks for ZELVAR's and must not get it.
    m_owner->run(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = 'propia' WHERE COD_USUA = 'DIGITA'"));
    auto again = m_client.open(QStringLiteral("DtsPTemporal"),
                               QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'DIGITA'"), {});
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    EXPECT_EQ(again->rows.value(0).value(0).toString(), QStringLiteral("propia"));
    // The counterpart of the attempt with parameter 2: the same provider gives its row when asked
    // for company 1, so the rule there is not a refusal of the provider as such.
    auto company = m_client.open(QStringLiteral("DtsGnEmpre"), QString(),
                                 {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 1}});
    ASSERT_TRUE(company.ok()) << company.error().toStdString();
    EXPECT_EQ(company->rows.size(), 1);
    // The module's clean-up of its own log: a company-1 row goes, company 2's row of the same keys stays.
    for (int company : {1, 2})
        m_owner->run(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_ERRO, "
                                    "RMT_THRD, TXT_ERRO) VALUES (%1, %2, 'DIGITA', 'ZBRUNAL', 1, 1, 'x')")
                         .arg(company)
                         .arg(m_session));
    // Both rows have the same session number, user and program, so the company parameter is all
    // that tells them apart.
    const QString clean = QStringLiteral(
        " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
        "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
        "UPPER(RTRIM(:PST_COD_PROG))) ");
    // Company 2 goes first, while both rows are still there. If that call removed company 1's row
    // by mistake, the next one would count 0 instead of 1.
    for (int company : {2, 1}) {
        auto cleared = m_client.invoke(
            QStringLiteral("EjecutarSQL"),
            {zb::VarArray{clean, company, m_session, QStringLiteral("DIGITA"), QStringLiteral("ZBRUNAL")},
             zb::VarArray(), QString()});
        // Both calls must end with result 0. For company 2 the statement is not refused, it just
        // finds no row.
        ASSERT_TRUE(cleared.ok()) << cleared.error().toStdString();
        EXPECT_EQ(cleared->result.toInt(), 0) << cleared->args.value(2).toString().toStdString();
        // The first output value is the number of rows affected: 0 for company 2, then 1 for
        // company 1.
        EXPECT_EQ(cleared->args.value(1).toList().value(0).toInt(), company == 1 ? 1 : 0);
    }
    // Read by the owner, who sees both companies: the one row left is company 2's.
    EXPECT_EQ(
        m_owner->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(m_session))
            .toInt(),
        1);
}

// A note's mail list through its provider's apply: rows of company 2 are neither written nor removed, and
// the refusals do not show them.
TEST_P(ClientStatements, AppliedRowsStayInTheSessionsCompanies) {
    // The form's name carries the back end and the deletion clears what an earlier run left. With
    // postgresql the name is 10 + 10 = 20 characters long, exactly the size declared for FOR_NOTA
    // below, so a longer prefix would not fit.
    const QString form = QStringLiteral("FrmConfina%1").arg(QString::fromStdString(GetParam()));
    m_owner->run(QStringLiteral("DELETE FROM GN_CONOT WHERE FOR_NOTA = '%1'").arg(form));
    // The row to be protected: company 2, employee 7. The owner writes it, as the client must not
    // be able to.
    m_owner->run(
        QStringLiteral("INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('%1', 1, 2, 7)")
            .arg(form));
    rpc::Delta d;
    d.fields = {{QStringLiteral("FOR_NOTA"), FieldType::String, 20, true},
                {QStringLiteral("RMT_NOTA"), FieldType::Integer, 0, true},
                {QStringLiteral("COD_EMPR"), FieldType::SmallInt, 0, true},
                {QStringLiteral("COD_EMPL"), FieldType::Float, 0, true}};
    // Three rows that must fail and one that must not: an insert into company 2, the removal of
    // its row, the same row moved to company 1, and an insert into company 1. The move is there
    // because its new values alone look permitted; only the old ones show that the row belongs to
    // company 2. The good row comes last, so it is applied only if the refusals before it do not
    // end the work.
    d.rows = {{rpc::UpdateKind::Insert, {}, {form, 1, 2, 8.0}},
              {rpc::UpdateKind::Delete, {form, 1, 2, 7.0}, {}},
              {rpc::UpdateKind::Modify, {form, 1, 2, 7.0}, {form, 1, 1, 7.0}},
              {rpc::UpdateKind::Insert, {}, {form, 1, 1, 9.0}}};
    auto r = m_client.apply(QStringLiteral("DtsPGnConot"), QString(), d, -1);
    // The call itself succeeds, and the refused rows are reported inside its result, one error
    // each.
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r->appliedCount, 1) << "only the company-1 row";
    ASSERT_EQ(r->errors.size(), 3);
    for (const rpc::ApplyError& e : r->errors) {
        SCOPED_TRACE(e.rowIndex);
        // For a conflict the current values would normally help the user, but here they would be
        // the contents of company 2's row.
        EXPECT_TRUE(e.currentValues.isEmpty());
        EXPECT_NE(e.kind, rpc::ApplyErrorKind::RowChanged) << "tells that the row exists";
    }
    // Employee 7 is still under company 2, so neither the removal nor the move took effect.
    EXPECT_EQ(
        m_owner
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CONOT WHERE FOR_NOTA = '%1' AND COD_EMPR = 2 "
                                    "AND COD_EMPL = 7")
                         .arg(form))
            .toInt(),
        1);
    // The planted row and the new one for employee 9 make 2. A third would be the refused insert
    // for employee 8.
    EXPECT_EQ(m_owner->scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CONOT WHERE FOR_NOTA = '%1'").arg(form))
                  .toInt(),
              2);
}

// Runs each test once for each back end; the name of the back end is the parameter that the
// table's only field is compared with.
INSTANTIATE_TEST_SUITE_P(Backends, ClientStatements, kBackends, backendName);

} // namespace
} // namespace zbtest
