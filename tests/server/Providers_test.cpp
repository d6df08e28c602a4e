// The ten providers: what they run, the statements they refuse, and how a delta is applied row by row.
#include "RawClient.h"
#include "support/EvaluationSelection.h"
#include "support/PacketSizes.h"
#include "support/ServerFixture.h"
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <atomic>

namespace zbtest {
namespace {

using rpc::FieldType;

// Opens the providers by name with a command text and typed parameters, applies deltas to them,
// and checks the rows, types and errors that come back. SetUp gives each test a freshly logged-in
// client on the fixture's server; tests about time limits, vanished clients and waiting sessions
// start a server of their own, mostly with special options. Tests that write use form names that
// include the backend's name, which keeps their rows apart. Statements are shared by the backends
// except where isPostgres() selects another text or adds a check.
class Providers : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip in the base class returns from its SetUp only, so without this check the login
        // below would still be tried for a skipped test.
        if (IsSkipped())
            return;
        ASSERT_TRUE(connectAndLogin(m_client, server().url()).ok());
    }
    // GoogleTest builds a new fixture object for each test, so no login or connection carries over
    // from one test to the next.
    rpc::RpcClient m_client;
};

// One opening and the name its first column must have. An empty command leaves the statement to
// the provider.
struct OpenCase {
    const char* provider;
    QString command;
    rpc::ParamList params;
    const char* firstField;
};

TEST_P(Providers, EveryProviderOpens) {
    // Parameters are matched by name: PSM_COD_EMPR fills the marker :PSM_COD_EMPR. Where the
    // command is empty, the markers stand in the provider's own statement. The last case declares
    // an Integer but sends the text "1", which must be converted.
    const OpenCase cases[] = {
        {"DtsPEdEstdl", kEvaluationSelection + QStringLiteral(" AND ES.COD_EMPR = 1"), {}, "RMT_EVAL"},
        {"DtsPGnRgpro", QString(), {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 1}}, "COD_EMPR"},
        {"DtsGnEmpre", QString(), {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 1}}, "COD_EMPR"},
        {"DtsPGnDloge",
         QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = :PSM_COD_EMPR"),
         {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 1}},
         "TXT_ERRO"},
        {"DtsPTemporal",
         QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR"),
         {{QStringLiteral("CODEMPR"), FieldType::Integer, 1}},
         "COD_EMPR"},
        {"DtsPGnNotas",
         QStringLiteral("SELECT FOR_NOTA, RMT_NOTA FROM GN_NOTAS WHERE UPPER(FOR_NOTA) LIKE :PST_FOR_NOTA"),
         {{QStringLiteral("PST_FOR_NOTA"), FieldType::String, QStringLiteral("FRMBRUNAL")}},
         "FOR_NOTA"},
        {"DtsPExiste",
         QStringLiteral(
             "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE UPPER(FOR_NOTA) LIKE :P_FOR_NOTA"),
         {{QStringLiteral("P_FOR_NOTA"), FieldType::String, QStringLiteral("FRMBRUNAL")}},
         "EXISTE"},
        {"DtsPGnUsuar", QString(), {}, "COD_USUA"},
        {"DtsPGnConot",
         QString(),
         {{QStringLiteral("FOR_NOTA"), FieldType::String, QStringLiteral("FrmBrunal")},
          {QStringLiteral("RMT_NOTA"), FieldType::Integer, 2}},
         "ACT_USUA"},
        {"DtsPGnNfile",
         QStringLiteral(
             "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE FROM GN_NFILE "
             "WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA AND RMT_NOTA = :PIN_RMT_NOTA"),
         {{QStringLiteral("PST_FOR_NOTA"), FieldType::String, QStringLiteral("FRMBRUNAL")},
          {QStringLiteral("PIN_RMT_NOTA"), FieldType::Integer, QStringLiteral("1")}},
         "ACT_USUA"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.provider);
        auto packet = m_client.open(QLatin1String(c.provider), c.command, c.params);
        // The lines below read the packet, so a failed opening has to end the test here.
        ASSERT_TRUE(packet.ok()) << packet.error().toStdString();
        ASSERT_FALSE(packet->fields.isEmpty());
        EXPECT_EQ(packet->fields[0].name, QLatin1String(c.firstField));
        for (const rpc::Row& row : packet->rows)
            ASSERT_EQ(row.size(), packet->fields.size());
        // These two may come back without rows; for the others an empty answer counts as a
        // failure, since their filters are chosen to match existing data.
        if (QLatin1String(c.provider) != QLatin1String("DtsPGnRgpro") &&
            QLatin1String(c.provider) != QLatin1String("DtsPGnDloge")) {
            EXPECT_FALSE(packet->rows.isEmpty());
        }
    }
}

TEST_P(Providers, SelectionFieldsCarryTypesAndRepeatedNamesGetASuffix) {
    // Passed to open as the receiver of the rows, this records how many came in each packet.
    zbtest::PacketSizes packets;
    const std::vector<int>& packetSizes = packets.sizes;
    auto packet = m_client.open(QStringLiteral("DtsPEdEstdl"),
                                kEvaluationSelection + QStringLiteral(" AND ES.COD_EMPR = 1"), {}, &packets);
    ASSERT_TRUE(packet.ok()) << packet.error().toStdString();
    QStringList names;
    for (const rpc::FieldDef& f : packet->fields)
        names.append(f.name);
    EXPECT_EQ(names.size(), 30);
    // The selection yields some column names twice. The repeat gets "_1", so NOM_EMPL and
    // NOM_EMPL_1 can both be looked up by name.
    EXPECT_TRUE(names.contains(QStringLiteral("NOM_EMPL_1")));
    EXPECT_TRUE(names.contains(QStringLiteral("APE_EMPL_1")));
    EXPECT_TRUE(names.contains(QStringLiteral("NOM_CARG_1")));
    EXPECT_EQ(packet->fields[names.indexOf(QStringLiteral("RMT_EVAL"))].type, FieldType::Integer);
    EXPECT_EQ(packet->fields[names.indexOf(QStringLiteral("RMT_CALI"))].type, FieldType::SmallInt);
    EXPECT_EQ(packet->fields[names.indexOf(QStringLiteral("FEC_COMP"))].type, FieldType::DateTime);
    const rpc::FieldDef contract = packet->fields[names.indexOf(QStringLiteral("NRO_CONT"))];
    EXPECT_EQ(contract.type, FieldType::String);
    EXPECT_EQ(contract.size, 12);
    // With a sink the rows arrive once, through the sink.
    EXPECT_TRUE(packet->rows.isEmpty());
    ASSERT_FALSE(packetSizes.empty());
    // No packet may hold more than 1000 rows, however many the selection gives.
    EXPECT_LE(*std::max_element(packetSizes.begin(), packetSizes.end()), 1000);
}

TEST_P(Providers, ValuesArriveWithTheirTypes) {
    auto packet =
        m_client.open(QStringLiteral("DtsPTemporal"),
                      QStringLiteral("SELECT RMT_EVAL, RMT_CALI, COD_EMPL, NRO_CONT, FEC_COMP, FEC_CIER, "
                                     "'ñandú' AS TEXTO, '' AS VACIO, CAST(NULL AS VARCHAR(5)) AS NADA "
                                     "FROM ED_ESTDL WHERE COD_EMPR = 1 AND FEC_COMP IS "
                                     "NOT NULL AND FEC_CIER IS NULL ORDER BY RMT_EVAL"),
                      {});
    ASSERT_TRUE(packet.ok()) << packet.error().toStdString();
    ASSERT_FALSE(packet->rows.isEmpty());
    // The WHERE clause guarantees a row with FEC_COMP set and FEC_CIER null, so columns 4 and 5
    // show a date and a null side by side.
    const rpc::Row& row = packet->rows.first();
    EXPECT_EQ(row[0].metaType().id(), QMetaType::Int);
    // RMT_CALI is declared as a SmallInt, yet its value travels as an ordinary int.
    EXPECT_EQ(row[1].metaType().id(), QMetaType::Int);
    EXPECT_EQ(row[2].metaType().id(), QMetaType::Double);
    EXPECT_GT(row[2].toDouble(), 0);
    EXPECT_EQ(row[3].metaType().id(), QMetaType::QString);
    EXPECT_EQ(row[4].metaType().id(), QMetaType::QDateTime);
    EXPECT_TRUE(row[4].toDateTime().isValid());
    // Dates come back as local time, so they can be compared with a QDateTime built from a plain
    // date and time.
    EXPECT_EQ(row[4].toDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(zb::VarIsNull(row[5]));
    EXPECT_EQ(row[6].toString(), QStringLiteral("ñandú"));
    EXPECT_EQ(row[7].metaType().id(), QMetaType::QString); // an empty text is not a null
    EXPECT_TRUE(row[7].toString().isEmpty());
    // The counterpart of the empty text in column 7: a NULL cast to a text type must still arrive
    // as a null.
    EXPECT_TRUE(zb::VarIsNull(row[8]));
    if (isPostgres()) {
        auto when =
            m_client.open(QStringLiteral("DtsPTemporal"),
                          QStringLiteral("SELECT CAST('2025-01-02 03:04:05.678' AS TIMESTAMP), "
                                         "CAST('2025-01-02' AS DATE), CAST(1.5 AS NUMERIC(7,2)), TRUE"),
                          {});
        ASSERT_TRUE(when.ok()) << when.error().toStdString();
        const rpc::Row& r = when->rows.first();
        // The milliseconds must survive the way to the client.
        EXPECT_EQ(r[0].toDateTime(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678)));
        // A date without a time arrives as midnight of that day.
        EXPECT_EQ(r[1].toDateTime(), QDateTime(QDate(2025, 1, 2), QTime(0, 0)));
        // 1.5 has an exact binary form, so comparing for equality holds here.
        EXPECT_EQ(r[2].toDouble(), 1.5);
        EXPECT_EQ(r[3].toBool(), true);
    }
}

// Every row arrives once and in order, whether the rows fill packets exactly, fall short of one or run over;
// on PostgreSQL a statement that is not a SELECT but gives rows is read as well.
TEST_P(Providers, EveryRowArrivesOnceInOrderWhateverTheBlocks) {
    // Both texts give the numbers 1 to :N in order, so a row's expected value follows from its
    // position.
    const QString numbers = isPostgres()
                                ? QStringLiteral("SELECT g FROM generate_series(1, :N) g ORDER BY g")
                                : QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g "
                                                 "+ 1 FROM s WHERE g < :N) SELECT g FROM s ORDER BY g");
    // With packets of up to 1000 rows, 1999 leaves the second one row short, 2000 and 4000 fill
    // theirs exactly, and 4501 runs 501 rows into a fifth.
    for (const int count : {1, 1999, 2000, 4000, 4501}) {
        SCOPED_TRACE(count);
        auto packet = m_client.open(QStringLiteral("DtsPTemporal"), numbers,
                                    {rpc::Param{QStringLiteral("N"), FieldType::Integer, count}});
        ASSERT_TRUE(packet.ok()) << packet.error().toStdString();
        // Checked before the loop so that the indexes stay in range. A lost or repeated row
        // changes the count; a swapped one shows up in the loop, where row 0 must hold 1.
        ASSERT_EQ(packet->rows.size(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(packet->rows[i][0].toInt(), i + 1) << "row " << i;
    }
    if (isPostgres()) {
        auto shown = m_client.open(QStringLiteral("DtsPTemporal"), QStringLiteral("SHOW DateStyle"), {});
        ASSERT_TRUE(shown.ok()) << shown.error().toStdString();
        ASSERT_EQ(shown->rows.size(), 1);
        EXPECT_FALSE(shown->rows[0][0].toString().isEmpty());
    }
}

TEST_P(Providers, OpenRefusesASecondStatementAndDataChanges) {
    // The first text starts as a harmless query and carries the change behind the semicolon; the
    // other two are plain changes, which belong to execute and not to open.
    const QString refused[] = {
        QStringLiteral("SELECT * FROM GN_USUAR; DELETE FROM GN_NOTAS"),
        QStringLiteral("DELETE FROM GN_NOTAS"),
        QStringLiteral("UPDATE GN_NOTAS SET TEM_NOTA = 'x'"),
    };
    for (const QString& sql : refused) {
        SCOPED_TRACE(sql.toStdString());
        auto packet = m_client.open(QStringLiteral("DtsPTemporal"), sql, {});
        ASSERT_FALSE(packet.ok());
        EXPECT_FALSE(packet.error().isEmpty());
    }
    if (isPostgres()) {
        // A data change hidden in a query is stopped by the read-only transaction.
        auto hidden =
            m_client.open(QStringLiteral("DtsPTemporal"),
                          QStringLiteral("WITH gone AS (DELETE FROM GN_NOTAS RETURNING 1) SELECT COUNT(*) "
                                         "FROM gone"),
                          {});
        EXPECT_FALSE(hidden.ok());
    }
    auto notes =
        m_client.open(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS"), {});
    ASSERT_TRUE(notes.ok());
    // Rows are still there, so none of the deletions above took effect.
    EXPECT_GT(notes->rows[0][0].toInt(), 0);
    // execute accepts changes, but one statement at a time. The first DELETE matches nothing, so a
    // failure to refuse the text would show in the second.
    EXPECT_FALSE(m_client
                     .execute(QStringLiteral("DtsPTemporal"),
                              QStringLiteral("DELETE FROM GN_CONOT WHERE 1 = 0; DELETE FROM GN_NOTAS"), {})
                     .ok());
}

TEST_P(Providers, FixedProvidersIgnoreTheClientsText) {
    auto users =
        m_client.open(QStringLiteral("DtsPGnUsuar"), QStringLiteral("SELECT CLA_USUA FROM GN_USUAR"), {});
    ASSERT_TRUE(users.ok()) << users.error().toStdString();
    // The client asked for one column, CLA_USUA. Two columns, the second being NOM_USUA, show that
    // the provider ran its own statement instead.
    ASSERT_EQ(users->fields.size(), 2);
    EXPECT_EQ(users->fields[1].name, QStringLiteral("NOM_USUA"));
    // The same provider refuses execute altogether, since a fixed statement leaves no room for a
    // client's change.
    EXPECT_FALSE(
        m_client.execute(QStringLiteral("DtsPGnUsuar"), QStringLiteral("DELETE FROM GN_USUAR"), {}).ok());
}

TEST_P(Providers, ParametersAreBoundWithTheirDeclaredTypes) {
    // "uno" can't be turned into the declared SmallInt, so the call fails; the "2" below can, and
    // finds company 2.
    auto bad = m_client.open(QStringLiteral("DtsGnEmpre"), QString(),
                             {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QStringLiteral("uno")}});
    EXPECT_FALSE(bad.ok());
    auto text = m_client.open(QStringLiteral("DtsGnEmpre"), QString(),
                              {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QStringLiteral("2")}});
    ASSERT_TRUE(text.ok()) << text.error().toStdString();
    ASSERT_EQ(text->rows.size(), 1);
    EXPECT_EQ(text->rows[0][0].toInt(), 2);
    // An injection attempt stays a value.
    auto inject =
        m_client.open(QStringLiteral("DtsPTemporal"),
                      QStringLiteral("SELECT COD_USUA FROM GN_USUAR WHERE COD_USUA = :PST_COD_USUA"),
                      {{QStringLiteral("PST_COD_USUA"), FieldType::String, QStringLiteral("x' OR '1'='1")}});
    ASSERT_TRUE(inject.ok());
    // Pasted into the statement, the value would give COD_USUA = 'x' OR '1'='1' and return all the
    // users. Bound, it is just an unusual name that nobody has.
    EXPECT_TRUE(inject->rows.isEmpty());
}

// The columns shared by the note deltas. The last flag marks the key, here FOR_NOTA with RMT_NOTA,
// and the values of a row must follow this column order.
rpc::Delta noteDelta() {
    rpc::Delta d;
    d.fields = {{QStringLiteral("FOR_NOTA"), FieldType::String, 20, true},
                {QStringLiteral("RMT_NOTA"), FieldType::Integer, 0, true},
                {QStringLiteral("TEM_NOTA"), FieldType::String, 50, false},
                {QStringLiteral("FEC_NOTA"), FieldType::DateTime, 0, false}};
    return d;
}

TEST_P(Providers, ApplyReportsEachFailedRowAndCommitsTheOthers) {
    const QString form = QStringLiteral("FrmApply%1").arg(QString::fromStdString(GetParam()));
    const QDateTime when(QDate(2025, 5, 6), QTime(7, 8, 9));
    rpc::Delta first = noteDelta();
    // A row holds its kind, the old values and the new ones; an insert has no old values.
    first.rows = {{rpc::UpdateKind::Insert, {}, {form, 1, QStringLiteral("uno"), when}},
                  {rpc::UpdateKind::Insert, {}, {form, 2, QStringLiteral("dos"), when}}};
    // The limit of -1 lets any number of rows fail without undoing the rest. It makes no
    // difference here, but the second delta depends on it.
    auto applied = m_client.apply(QStringLiteral("DtsPGnNotas"), QString(), first, -1);
    ASSERT_TRUE(applied.ok()) << applied.error().toStdString();
    EXPECT_EQ(applied->appliedCount, 2);
    EXPECT_TRUE(applied->errors.isEmpty());

    rpc::Delta second = noteDelta();
    // Five rows, of which the first three must fail. In a Modify, an unset old value is not
    // compared: the fourth row leaves the stored date out and still succeeds. An unset new value
    // leaves its column alone, while VarNull() in the last row writes a null.
    second.rows = {
        {rpc::UpdateKind::Insert, {}, {form, 1, QStringLiteral("otra vez"), when}}, // key
        {rpc::UpdateKind::Modify,
         {form, 2, QStringLiteral("viejo"), QVariant()},
         {QVariant(), QVariant(), QStringLiteral("x"), QVariant()}},      // changed
        {rpc::UpdateKind::Delete, {form, 9, QVariant(), QVariant()}, {}}, // missing
        {rpc::UpdateKind::Modify,
         {form, 2, QStringLiteral("dos"), QVariant()},
         {QVariant(), QVariant(), QStringLiteral("DOS"), QVariant()}},                   // ok
        {rpc::UpdateKind::Insert, {}, {form, 3, QStringLiteral("tres"), zb::VarNull()}}, // ok
    };
    auto mixed = m_client.apply(QStringLiteral("DtsPGnNotas"), QString(), second, -1);
    ASSERT_TRUE(mixed.ok()) << mixed.error().toStdString();
    // Rows 3 and 4, counting from 0, are applied although rows 0 to 2 before them failed.
    EXPECT_EQ(mixed->appliedCount, 2);
    ASSERT_EQ(mixed->errors.size(), 3);
    // rowIndex is the position in the delta sent, so the client can tie an error to its own row.
    EXPECT_EQ(mixed->errors[0].rowIndex, 0);
    EXPECT_EQ(mixed->errors[0].kind, rpc::ApplyErrorKind::KeyViolation);
    EXPECT_EQ(mixed->errors[1].rowIndex, 1);
    EXPECT_EQ(mixed->errors[1].kind, rpc::ApplyErrorKind::RowChanged);
    // A changed row comes back with its present values in the delta's column order, so index 2 is
    // TEM_NOTA. It still reads "dos" and not "DOS", because rows are applied in order and the
    // fourth has not run yet.
    ASSERT_EQ(mixed->errors[1].currentValues.size(), 4);
    EXPECT_EQ(mixed->errors[1].currentValues[2].toString(), QStringLiteral("dos"));
    EXPECT_EQ(mixed->errors[2].kind, rpc::ApplyErrorKind::RowMissing);

    auto rows =
        m_client.open(QStringLiteral("DtsPGnNotas"),
                      QStringLiteral("SELECT RMT_NOTA, TEM_NOTA, FEC_NOTA FROM GN_NOTAS WHERE FOR_NOTA = "
                                     ":PST_FOR_NOTA ORDER BY RMT_NOTA"),
                      {{QStringLiteral("PST_FOR_NOTA"), FieldType::String, form}});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->rows.size(), 3);
    // The rejected insert with the same key has not overwritten the first note's text or, on the
    // next line, its date.
    EXPECT_EQ(rows->rows[0][1].toString(), QStringLiteral("uno"));
    EXPECT_EQ(rows->rows[0][2].toDateTime(), when);
    EXPECT_EQ(rows->rows[1][1].toString(), QStringLiteral("DOS"));
    EXPECT_TRUE(zb::VarIsNull(rows->rows[2][2]));
}

TEST_P(Providers, ApplyBeyondTheErrorLimitChangesNothing) {
    const QString form = QStringLiteral("FrmLimit%1").arg(QString::fromStdString(GetParam()));
    rpc::Delta d = noteDelta();
    d.rows = {{rpc::UpdateKind::Insert, {}, {form, 1, QStringLiteral("a"), QVariant()}},
              {rpc::UpdateKind::Insert, {}, {form, 1, QStringLiteral("b"), QVariant()}}};
    // A limit of 0 tolerates no error. The first insert is good, but the second repeats its key
    // and takes the whole delta back, so both the applied count and the rows found afterwards are
    // 0.
    auto r = m_client.apply(QStringLiteral("DtsPGnNotas"), QString(), d, 0);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r->appliedCount, 0);
    EXPECT_EQ(r->errors.size(), 1);
    auto rows = m_client.open(QStringLiteral("DtsPTemporal"),
                              QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE FOR_NOTA = :F"),
                              {{QStringLiteral("F"), FieldType::String, form}});
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->rows[0][0].toInt(), 0);
}

TEST_P(Providers, AttachmentsApplyByTheirKey) {
    rpc::Delta d;
    // Three columns form the key here. The second row below differs from the first in DES_FILE
    // alone, which is no part of it, so it is a duplicate.
    d.fields = {{QStringLiteral("FOR_NOTA"), FieldType::String, 20, true},
                {QStringLiteral("RMT_NOTA"), FieldType::Integer, 0, true},
                {QStringLiteral("RUT_FILE"), FieldType::String, 250, true},
                {QStringLiteral("DES_FILE"), FieldType::String, 255, false}};
    const QString form = QStringLiteral("FrmFile%1").arg(QString::fromStdString(GetParam()));
    d.rows = {
        {rpc::UpdateKind::Insert, {}, {form, 1, QStringLiteral("/tmp/a.pdf"), QStringLiteral("A")}},
        {rpc::UpdateKind::Insert, {}, {form, 1, QStringLiteral("/tmp/a.pdf"), QStringLiteral("again")}}};
    auto r = m_client.apply(QStringLiteral("DtsPGnNfile"), QString(), d, -1);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r->appliedCount, 1);
    ASSERT_EQ(r->errors.size(), 1);
    EXPECT_EQ(r->errors[0].kind, rpc::ApplyErrorKind::KeyViolation);
    // This provider accepts no deltas, so the whole call fails instead of reporting an error for
    // each row.
    EXPECT_FALSE(m_client.apply(QStringLiteral("DtsPEdEstdl"), QString(), d, -1).ok());
}

TEST_P(Providers, MailListRowsApplyByTheirKey) {
    rpc::Delta d;
    d.fields = {{QStringLiteral("FOR_NOTA"), FieldType::String, 20, true},
                {QStringLiteral("RMT_NOTA"), FieldType::Integer, 0, true},
                {QStringLiteral("COD_EMPR"), FieldType::SmallInt, 0, true},
                {QStringLiteral("COD_EMPL"), FieldType::Float, 0, true},
                {QStringLiteral("DtfNmbEmpleado"), FieldType::String, 50, false}}; // calculated: not stored
    const QString form = QStringLiteral("FrmMail%1").arg(QString::fromStdString(GetParam()));
    // The name in the last column has no place in the table; the server must accept the row and
    // leave that value out of the insert.
    d.rows = {{rpc::UpdateKind::Insert, {}, {form, 1, 1, 1000012.0, QStringLiteral("PEREZ ANA")}}};
    auto r = m_client.apply(QStringLiteral("DtsPGnConot"), QString(), d, -1);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r->appliedCount, 1);
    EXPECT_TRUE(r->errors.isEmpty()) << r->errors.value(0).message.toStdString();
    // Read back through the provider's own statement, which takes the form and the note number as
    // parameters.
    auto list = m_client.open(QStringLiteral("DtsPGnConot"), QString(),
                              {{QStringLiteral("FOR_NOTA"), FieldType::String, form},
                               {QStringLiteral("RMT_NOTA"), FieldType::Integer, 1}});
    ASSERT_TRUE(list.ok()) << list.error().toStdString();
    EXPECT_EQ(list->rows.size(), 1);
}

// A statement that runs until the server's time limit stops it; another connection's call must be answered
// while it still runs, within a bound well below that limit.
TEST_P(Providers, ALongStatementDoesNotBlockOtherConnections) {
    constexpr int kLimitMs = 8000;
    constexpr int kAnswerWithinMs = 3000;
    ServerProcess own;
    // The limit goes over in seconds, 8000 / 1000 = 8. The log level is set to debug for the "open
    // started" line that the test waits for below.
    ASSERT_TRUE(
        own.start(GetParam(), {true,
                               0,
                               {QStringLiteral("--statement-timeout"), QString::number(kLimitMs / 1000),
                                QStringLiteral("--log-level"), QStringLiteral("debug")}})
            .ok());
    rpc::RpcClient other;
    // Logged in before the slow statement starts, so the time measured later is that of one plain
    // call.
    ASSERT_TRUE(connectAndLogin(other, own.url()).ok());
    const QString endless =
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                       "SELECT COUNT(*) FROM c");
    // Atomic because one thread sets it while the other may be reading it. slowError needs no such
    // care: it is read after the thread has been waited for.
    std::atomic<bool> slowDone{false};
    QString slowError;
    const QUrl url = own.url();
    // The client is created inside the thread that uses it. slowError stays empty in the one
    // expected case, a login that works and a statement that ends in an error.
    QThread* thread = QThread::create([&] {
        rpc::RpcClient slow;
        if (auto login = connectAndLogin(slow, url); !login.ok())
            slowError = login.error();
        else if (auto r = slow.open(QStringLiteral("DtsPTemporal"), endless, {}); r.ok())
            slowError = QStringLiteral("the endless statement was answered");
        slowDone = true;
    });
    thread->start();
    // Without this wait the other call could be answered before the slow statement had begun, and
    // the test would prove nothing.
    ASSERT_TRUE(own.waitForLog(QStringLiteral(" open started"))) << own.log().toStdString();
    auto answer = other.invoke(QStringLiteral("BuscarFechaServidor"), {}, kAnswerWithinMs);
    // Read before the wait below, after which slowDone would be true in any case.
    const bool slowStillRunning = !slowDone;
    // The thread uses locals of this test, so it must end before a failing ASSERT can return from
    // here.
    thread->wait();
    delete thread;
    ASSERT_TRUE(answer.ok()) << answer.error().toStdString();
    EXPECT_TRUE(slowStillRunning) << "the other call was answered only after the slow statement ended";
    EXPECT_TRUE(slowError.isEmpty()) << slowError.toStdString();
}

TEST_P(Providers, StatementsHaveATimeLimit) {
    ServerProcess own;
    ASSERT_TRUE(
        own.start(GetParam(), {true, 0, {QStringLiteral("--statement-timeout"), QStringLiteral("1")}}).ok());
    rpc::RpcClient client;
    auto login = connectAndLogin(client, own.url());
    ASSERT_TRUE(login.ok());
    const QString endless =
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                       "SELECT COUNT(*) FROM c");
    auto r = client.open(QStringLiteral("DtsPTemporal"), endless, {});
    ASSERT_FALSE(r.ok());
    // The limit stops the statement and not the session: the same connection is served again.
    EXPECT_TRUE(client.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
    // The closing's selection is a client statement too.
    const QString selection =
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                       "SELECT x AS RMT_EVAL, x AS RMT_CALI FROM c WHERE x = 0");
    // The session number comes from the login's answer. No x is ever 0, so the selection finds no
    // row and keeps running until the limit stops it.
    auto run = client.invoke(QStringLiteral("Procesar"),
                             {zb::VarArray{1, login->args.value(1).toList().value(12), selection,
                                           QStringLiteral("E"), QStringLiteral("0")},
                              zb::VarArray(), QString()});
    ASSERT_TRUE(run.ok()) << run.error().toStdString();
    // Here the stopped statement is not a failed call: the call succeeds, gives 2 as its result
    // and puts the reason in its third argument.
    EXPECT_EQ(run->result.toInt(), 2);
    EXPECT_TRUE(run->args.value(2).toString().contains(QStringLiteral("tiempo límite")))
        << run->args.value(2).toString().toStdString();
}

// A client that goes away in the middle of a long statement stops it: the server's connection to the
// database is free again long before the statement's time limit.
TEST_P(Providers, AStatementStopsWhenItsClientGoesAway) {
    ServerProcess own;
    ASSERT_TRUE(own.start(GetParam()).ok());
    {
        // Frames written by hand let the test send a request and leave without its answer; the end
        // of this block destroys the client and its socket.
        RawClient raw;
        ASSERT_TRUE(raw.open(own.url()));
        ASSERT_TRUE(raw.hello());
        raw.send({{QStringLiteral("op"), QStringLiteral("invoke")},
                  {QStringLiteral("id"), 2},
                  {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                  {QStringLiteral("args"), QVariantList{loginArray(), QVariantList(), QString()}}});
        ASSERT_EQ(raw.next().value(QStringLiteral("result")).toInt(), 0);
        // Two billion steps keep the statement busy far longer than the test needs to leave.
        raw.send({{QStringLiteral("op"), QStringLiteral("open")},
                  {QStringLiteral("id"), 3},
                  {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                  {QStringLiteral("command"),
                   QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                                  "2000000000) SELECT COUNT(*) FROM c")}});
        // Nothing but the field definitions comes while the statement runs.
        for (QVariantMap frame = raw.next(1000); !frame.isEmpty(); frame = raw.next(1000))
            ASSERT_TRUE(frame.contains(QStringLiteral("fields"))) << "the statement should still run";
    } // the socket goes away
    // Matches an entry such as " open ok 1520ms" and captures 1520. The entry for a started
    // statement has no duration after it, so it does not match.
    static const QRegularExpression ended(QStringLiteral(" open \\S+ (\\d+)ms"));
    QDeadlineTimer deadline(60000);
    QRegularExpressionMatch m;
    // The server notices the lost client in its own time, so the log is read again every 100 ms,
    // for a minute at most.
    while (!(m = ended.match(own.log())).hasMatch() && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(m.hasMatch()) << own.log().toStdString();
    // The duration logged by the server itself must stay below 20 s, however late the test read
    // the entry.
    EXPECT_LT(m.captured(1).toInt(), 20000);
}

// Sessions hold database connections a place at a time: with one place, a second session's request waits
// until the first has been idle long enough to give its connections back, and then both are served.
TEST_P(Providers, SessionsWaitForAPlaceAmongThoseHoldingDatabaseConnections) {
    ServerProcess own;
    ASSERT_TRUE(
        own.start(GetParam(), {true, 0, {QStringLiteral("--db-sessions"), QStringLiteral("1")}}).ok());
    rpc::RpcClient first, second;
    ASSERT_TRUE(connectAndLogin(first, own.url()).ok());
    QElapsedTimer waited;
    waited.start();
    // The first client is still connected but idle, so this login succeeds only if idleness alone,
    // without a disconnect, gives the place back.
    ASSERT_TRUE(connectAndLogin(second, own.url()).ok());
    EXPECT_GE(waited.elapsed(), 1500); // the first session's idle time (2 s), less the first login's own
    // The second client held the place last, so the first has to get it back from an idle session
    // in turn: the place must pass both ways.
    for (rpc::RpcClient* client : {&first, &second}) {
        auto rows = client->open(QStringLiteral("DtsGnEmpre"), QString(),
                                 {{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 1}});
        ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
        EXPECT_EQ(rows->rows.size(), 1);
    }
}

// Runs each test above once for each entry of kBackends, with backendName supplying the readable
// part of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Providers, kBackends, backendName);

} // namespace
} // namespace zbtest
