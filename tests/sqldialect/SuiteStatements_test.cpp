// The statements the module sends, kept as the module writes them, run on both back ends against the demo
// data.
#include "TestDatabases.h"
#include "db/DemoSeed.h"
#include "platform/core/Variants.h"

#include <QDateTime>
#include <QSqlQuery>
#include <gtest/gtest.h>

using zbs::db::Backend;
using zbs::db::Database;
using zbs::db::SqlParam;
using zbs::db::SqlParams;

namespace {

// Turns one cell into text that is the same for both back ends, whose drivers may hand back
// different types for the same column. The expected rows in this file are written in this form.
QString text(const QVariant& v) {
    // Has to come before the switch: a null QVariant can still carry a type, and a null number
    // would otherwise print as 0.
    if (zb::VarIsEmptyOrNull(v) || v.isNull())
        return QStringLiteral("NULL");
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        // Milliseconds are left out, so rows that differ only there compare as equal.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        // Integers and doubles print alike: 1000012 and 1000012.0 both give "1000012". Fifteen
        // digits is the limit, beyond which long integers would be rounded.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        // Blanks that pad a fixed-width column are cut, so expected rows are written without them.
        return v.toString().trimmed();
    }
}

// Every row as "value|value|...", read the way the providers read them.
QStringList rowsOf(const Database& db, QSqlQuery& q) {
    // Described once for the whole result; each value is then read with the description at the
    // same index, which is how the reader learns the column's type.
    const auto columns = db.describeColumns(q);
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < columns.size(); ++i)
            values << text(db.readValue(q, i, columns[i]));
        rows << values.join(u'|');
    }
    return rows;
}

// Runs one statement through Database::select, translation included, and returns its rows as text.
// The row-reading callback runs inside that call, so the rows are gathered in a variable outside
// it and handed on once the call has succeeded.
zb::Result<QStringList> select(const Database& db, const QString& sql, const SqlParams& params = {},
                               const QString& dateFormat = {}) {
    QStringList rows;
    auto done = db.select(sql, params,
                          [&](QSqlQuery& q) -> zb::Result<void> {
                              rows = rowsOf(db, q);
                              return {};
                          },
                          {dateFormat, 20'000});
    // Only the message is carried over, because a result without a value cannot be returned as one
    // that holds a list.
    if (!done)
        return zb::Error{done.error()};
    return rows;
}

// A count computed with portable SQL, to check a suite statement against.
int count(const Database& db, const QString& sql, const SqlParams& params = {}) {
    auto rows = select(db, sql, params);
    // A failed query gives -1, which no list size can equal, so a comparison against it fails
    // instead of passing by chance.
    return rows ? rows.value().value(0).toInt() : -1;
}

// Two parts such as "SELECT COD_PROG" and "FROM GN_PROGR" become one text with a line break
// between them and none at the end. Statements built this way also check that the translator copes
// with line breaks.
QString lines(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* p : parts)
        out << QString::fromUtf8(p);
    return out.join(QStringLiteral("\r\n")); // a dataset's SQL lines joined as its command text
}

// A statement in the suite's own dialect, before translation, with what it must return from the
// demo data. The name appears in failure messages only; the test itself is known by the
// statement's position in the list.
struct Statement {
    const char* name;
    QString sql;
    // Names go without the colon and need not match the letter case of the SQL: "COD_EMPR" fills
    // :cod_empr.
    SqlParams params;
    QStringList expected; // exact rows, any order
};

// The selection statement of the closing form for an option family, as the data module builds it.
QString selection(bool closingKinds) {
    // BI_EMPLE and BI_CARGO are each read twice, as EM and CA for the row's own COD_EMPL and
    // COD_CARG, and as EMEVA and CAEVA for COD_EVAL and CAR_EVAL. NOM_EMPL, APE_EMPL and NOM_CARG
    // therefore come back twice, which SelectionColumnsRepeatWithSuffix relies on. That test also
    // fixes the column order by index.
    QString sql = QStringLiteral("SELECT ES.RMT_EVAL,ES.RMT_CALI,ES.COD_EMPL, ES.NRO_CONT, EM.NOM_EMPL, "
                                 "EM.APE_EMPL, ES.COD_CARG, CA.NOM_CARG, "
                                 "ES.COD_NIVE, ES.COD_EVAL, EMEVA.NOM_EMPL, EMEVA.APE_EMPL, CAEVA.NOM_CARG, "
                                 "ES.FEC_COMP, ES.COD_ARBO, ES.IDE_ARBO, "
                                 "ES.IND_CALI, ES.RMT_NIVE, ES.COD_NIV1, ES.COD_NIV2, ES.COD_NIV3, "
                                 "ES.COD_NIV4, ES.COD_NIV5, ES.COD_NIV6, "
                                 "ES.COD_NIV7, ES.COD_GRUP, ES.IND_CONC, ES.NUM_ROLE, ES.FEC_INIC, "
                                 "ES.FEC_FINA  FROM  ED_ESTDL ES, BI_EMPLE EM, "
                                 "BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO CAEVA ");
    sql += QStringLiteral(" WHERE ");
    // The outer parentheses matter, since AND binds tighter than OR: without them the joins below
    // would apply to the last alternative only. The piece ends in AND because the join conditions
    // follow in either case.
    if (closingKinds)
        sql += QStringLiteral(" ((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND ");
    // Ends without an AND, so that callers can append their own conditions, each starting with
    // one.
    sql += QStringLiteral(" EM.COD_EMPR = ES.COD_EMPR  AND EM.COD_EMPL = ES.COD_EMPL        AND CA.COD_EMPR "
                          "= ES.COD_EMPR        "
                          "AND CA.COD_CARG = ES.COD_CARG        AND EMEVA.COD_EMPR = ES.COD_EMPR     "
                          "AND EMEVA.COD_EMPL = ES.COD_EVAL     AND CAEVA.COD_EMPR = ES.COD_EMPR     "
                          "AND CAEVA.COD_CARG = ES.CAR_EVAL     ");
    return sql;
}

// The list is built afresh on each call and its order gives the tests their numbers: a row put in
// the middle renumbers those after it. It is called once to learn how many tests to register and
// again inside each test, so it must give the same list every time.
std::vector<Statement> readStatements() {
    // Several rows pin one rule each. Document 5 finds no counter yet still returns "S|NULL|NULL",
    // where an inner join would return nothing. For company 1 the code Z0000017 comes twice, as
    // the condition also admits rows of company 0. The LIKE row counts 1 because 'juan%' must not
    // match upper-case names, as SQLite's default LIKE would. "highest number in use" expects
    // NULL, the MAX of no rows, so tests that insert into GN_DLOGF have to undo it.
    return {
        {"program digiflags",
         lines({"SELECT COD_VARI FROM GN_DDIGI", "WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG"}),
         {{"P_COD_PROG", "ZBRUNAL"}},
         {"Z0000017", "Z0000020"}},
        {"company row for the digiflags dialog",
         "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR",
         {{"CODEMPR", 2}},
         {"2|NIMBRO|INDUSTRIAS NIMBRO LTDA.|NULL|800987654|169|ZELVAR|2025-01-02 08:00:00|A"}},
        {"digiflag rows, one code",
         QStringLiteral(" SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_DIGIF  WHERE ((EMP_VARI = :EMPVARI) "
                        "OR (EMP_VARI = 0)) "
                        "AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))") +
             QStringLiteral(" AND (COD_VARI = 'Z0000017' ") + u')',
         {{"EMPVARI", 2}, {"PAIVARI", 169}},
         {"Z0000017|Permite los ajustes de tablas de evaluación (Ed_Resev, Ed_Cobje) y el cierre "
          "general.|N"}},
        {"digiflag rows, two codes",
         QStringLiteral(
             " SELECT COD_VARI, VAL_VARI  FROM GN_DIGIF  WHERE ((EMP_VARI = :EMPVARI) OR (EMP_VARI = 0)) "
             "AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))") +
             QStringLiteral(" AND (COD_VARI = 'Z0000017' ") + QStringLiteral(" OR COD_VARI = 'Z0000020' ") +
             u')',
         {{"EMPVARI", 1}, {"PAIVARI", 169}},
         {"Z0000017|S", "Z0000017|N", "Z0000020|S"}},
        {"document numbered online?",
         " select con_line from gn_docum    where  cod_empr = :cod_empr and         cod_docu = :cod_docu    "
         " ",
         {{"COD_EMPR", 1}, {"COD_DOCU", 4}},
         {"N"}},
        {"document type and its counter, legacy outer join",
         QStringLiteral(
             " select d.con_line,d.cod_cons,c.per_cons  from   gn_docum d,gn_conse c  where  d.cod_empr = ") +
             u'1' + QStringLiteral(" and ") + QStringLiteral("        d.cod_docu = ") + u'5' +
             QStringLiteral(" and ") + QStringLiteral("        d.cod_empr *= c.cod_empr and ") +
             QStringLiteral("        d.cod_cons *= c.cod_cons     "),
         {},
         {"S|NULL|NULL"}},
        {"document with a permanent counter, legacy outer join",
         " select d.con_line,d.cod_cons,c.per_cons  from   gn_docum d,gn_conse c  where  d.cod_empr = 1 and  "
         "       "
         "d.cod_docu = 1 and         d.cod_empr *= c.cod_empr and         d.cod_cons *= c.cod_cons     ",
         {},
         {"S|1|P"}},
        {"program master lookup",
         lines({"SELECT COD_PROG", "FROM GN_PROGR", "WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"}),
         {{"PSTCODPROG", "zbrunal"}},
         {"ZBrunal"}},
        {"log cache opens empty",
         lines({"SELECT ACT_USUA, ACT_HORA, ACT_ESTA,", "COD_EMPR, RMT_LOGP, COD_USUA,",
                "COD_PROG, FEC_PROC, RMT_ERRO,", "RMT_THRD, TXT_ERRO", "FROM GN_DLOGE", "WHERE 1 = 0"}),
         {},
         {}},
        {"counter of a numbered table",
         " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER "
         "(:P_NOM_TABL)) ",
         {{"P_COD_EMPR", 0}, {"P_NOM_TABL", "gn_sespr"}},
         {"0"}},
        {"highest number in use",
         " SELECT MAX (RMT_FLAG) AS SECUENCIAL  FROM GN_DLOGF WHERE (COD_EMPR = :P_COD_EMPR) ",
         {{"P_COD_EMPR", 1}},
         {"NULL"}},
        {"countries",
         "select * from gn_paise",
         {},
         {"169|COLOMBIA|COL|57|1|ZELVAR|2025-01-02 08:00:00|A",
          "218|ECUADOR|ECU|593|2|ZELVAR|2025-01-02 08:00:00|A"}},
        {"departments",
         "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0",
         {},
         {"169|5|ANTIOQUIA", "169|11|BOGOTA D.C.", "169|76|VALLE DEL CAUCA"}},
        {"municipalities",
         "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0",
         {},
         {"169|5|1|MEDELLIN", "169|5|88|BELLO", "169|11|1|BOGOTA", "169|76|1|CALI", "169|76|520|PALMIRA"}},
        {"localities",
         "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0",
         {},
         {"169|11|1|1|USAQUEN", "169|11|1|2|CHAPINERO"}},
        {"retirement reasons",
         "SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = 2",
         {},
         {"RET01|RENUNCIA VOLUNTARIA", "RET02|TERMINACION DE CONTRATO", "RET03|PENSION DE VEJEZ",
          "RET04|FALLECIMIENTO"}},
        {"novelty reasons",
         "SELECT COD_MAUS, NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = 1 AND COD_MAUS = 'NOV02'",
         {},
         {"NOV02|TRASLADO DE DEPENDENCIA"}},
        {"an empty selection",
         selection(true) + QStringLiteral(" AND ES.COD_EMPR = 1") + QStringLiteral(" And  1=0"),
         {},
         {}},
        {"LIKE compares letter case on both back ends",
         "SELECT COUNT(*) FROM BI_EMPLE WHERE NOM_EMPL LIKE 'juan%' OR (NOM_EMPL LIKE 'JUAN' AND COD_EMPL = "
         "1000005)",
         {},
         {"1"}},
        {"users for the alternate user",
         "select cod_usua,nom_usua from gn_usuar where cod_usua like 'A%' or cod_usua = 'ZELVAR'",
         {},
         {"AUDITOR|AUDITOR DE GESTION HUMANA", "ZELVAR|ADMINISTRADOR ZELVAR"}},
        {"mail list of a note",
         " SELECT  * FROM GN_CONOT  WHERE  FOR_NOTA  = :FOR_NOTA  AND      RMT_NOTA = :RMT_NOTA ",
         {{"FOR_NOTA", "FrmBrunal"}, {"RMT_NOTA", 2}},
         {"ZELVAR|2025-01-02 08:00:00|A|FrmBrunal|2|1|1000012"}},
        {"employee check",
         "select a.cod_empr, a.cod_empl, a.nom_empl, a.ape_empl, b.ind_acti from bi_emple a, nm_contr b "
         "where a.cod_empr = b.cod_empr and a.cod_empl = b.cod_empl and a.cod_empl = :P_COD_EMPL",
         {{"P_COD_EMPL", 1000012.0}},
         {"1|1000012|DANIELA|RAMIREZ CRUZ|A"}},
        {"count of visible notes",
         "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE UPPER(FOR_NOTA) LIKE UPPER(:P_FOR_NOTA) "
         "AND (UPPER(USU_NOTA) LIKE UPPER(:P_USU_NOTA) OR UPPER(TIP_ALER) LIKE 'G') AND CAM_NOTA IS NULL",
         {{"P_FOR_NOTA", "FRMBRUNAL"}, {"P_USU_NOTA", "auditor"}},
         {"1"}},
        {"notes of a field value",
         "SELECT FOR_NOTA, RMT_NOTA, TEM_NOTA FROM GN_NOTAS WHERE UPPER(FOR_NOTA) LIKE UPPER(:PST_FOR_NOTA) "
         "AND (UPPER(USU_NOTA) LIKE UPPER(:PST_USU_NOTA) OR UPPER(TIP_ALER) = :PST_TIP_ALER) "
         "AND UPPER(CAM_NOTA) LIKE UPPER(:PST_CAM_NOTA) AND UPPER(CON_CAMP) LIKE UPPER(:PST_CON_CAMP)",
         {{"PST_FOR_NOTA", "FrmBrunal"},
          {"PST_USU_NOTA", "DIGITA"},
          {"PST_TIP_ALER", "G"},
          {"PST_CAM_NOTA", "cod_empl"},
          {"PST_CON_CAMP", "1000012"}},
         {"FrmBrunal|3|1000012"}},
        {"next note number",
         " SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE (FOR_NOTA = :P_FOR_NOTA or FOR_NOTA like "
         ":P_FOR_NOTA) ",
         {{"P_FOR_NOTA", "FrmBrunal"}},
         {"3"}},
        {"alert sender",
         " SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER "
         "(:P_COD_USUA)) ",
         {{"P_COD_USUA", "digita"}},
         {"DIGITADOR DE EVALUACIONES|digita@demo.zelvar.invalid|NULL"}},
        {"alert addressee",
         " select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA) ",
         {{"P_COD_USUA", "ZELVAR"}},
         {"zelvar@demo.zelvar.invalid"}},
        {"attachments of a note",
         QStringLiteral(
             " SELECT ACT_USUA, ACT_HORA, ACT_ESTA, \r\n FOR_NOTA, RMT_NOTA, RUT_FILE, \r\n DES_FILE \r\n "
             "FROM GN_NFILE "
             "\r\n WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA \r\n   AND RMT_NOTA = :PIN_RMT_NOTA ")
             .trimmed()
             .toUpper(),
         {{"PST_FOR_NOTA", "FRMBRUNAL"}, {"PIN_RMT_NOTA", 1}},
         {"ZELVAR|2025-01-02 08:00:00|A|FrmBrunal|1|/srv/zelvar/documentos/politica-evaluacion.pdf|Política "
          "de evaluación del "
          "desempeño"}},
    };
}

// The parameter is a back end and a position in readStatements(), not the statement itself; the
// test body looks the statement up again.
class ReadStatements : public ::testing::TestWithParam<std::tuple<Backend, int>> {};

// Sends one statement of the list as it stands and compares the full set of rows, so a missing,
// extra or repeated row fails as well as a wrong value.
TEST_P(ReadStatements, RunUnchangedAndGiveTheRows) {
    const auto [backend, index] = GetParam();
    ZB_DATABASE_OR_SKIP(db, backend, true);
    // A copy, because the vector is a temporary that is gone at the end of this line; a reference
    // into it would dangle.
    const Statement s = readStatements()[size_t(index)];
    auto rows = select(*db, s.sql, s.params);
    ASSERT_TRUE(rows.ok()) << s.name << ": " << qPrintable(rows.error());
    // Most of these statements have no ORDER BY, so the engines may return rows in different
    // orders. Both sides are sorted as text, which keeps duplicates in the comparison.
    QStringList got = rows.value(), want = s.expected;
    got.sort();
    want.sort();
    EXPECT_EQ(got.join(u'\n').toStdString(), want.join(u'\n').toStdString()) << s.name;
}

// Gives letters only, as GoogleTest requires of the names built from it.
std::string backendLabel(Backend b) {
    return b == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// Pairs each back end with each position. Range leaves out its end, so the last index is the size
// minus one, and a new statement is picked up without touching this.
INSTANTIATE_TEST_SUITE_P(Both, ReadStatements,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                                            ::testing::Range(0, int(readStatements().size()))),
                         [](const auto& info) {
                             // Gives names such as "SQLite_0", where the number is the position in
                             // readStatements().
                             return backendLabel(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// For tests that need several statements on one database, or that write to it and undo the
// changes.
class OnBothBackEnds : public ::testing::TestWithParam<Backend> {};

INSTANTIATE_TEST_SUITE_P(Both, OnBothBackEnds, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return backendLabel(info.param); });

// The counter union of the document numbering, double-quoted constants as the suite writes them.
QString counterQuery() {
    // The condition shared by the three branches. :cod_empr occurs twice here and again in the
    // later branches, so one bound value has to reach each occurrence. The double-quoted "S" must
    // become a constant in translation, since PostgreSQL would take it for a column name.
    const QString common =
        QStringLiteral("c.cod_empr = :cod_empr and d.cod_empr = :cod_empr and d.cod_docu = :cod_docu and "
                       "c.cod_cons = d.cod_cons and d.con_line = \"S\"");
    // The branches ask for different values of per_cons, so a counter can match one of them at
    // most. "P" takes its number from gn_conse with 0 as the maximum, "A" takes the gn_perco row
    // of the year whose mes_peri is 0, and "M" takes the row of the month asked for.
    return QStringLiteral(" select c.num_cons as num_cons, 0 as max_cons from gn_conse c,gn_docum d where ") +
           common +
           QStringLiteral(" and c.per_cons = \"P\" union select p.num_cons as num_cons, p.max_cons as "
                          "max_cons from gn_conse "
                          "c,gn_docum d,gn_perco p where ") +
           common +
           QStringLiteral(" and c.per_cons = \"A\" and p.cod_empr = :cod_empr and c.cod_cons = p.cod_cons "
                          "and p.ano_peri = "
                          ":ano_peri and p.mes_peri = 0 union select p.num_cons as num_cons, p.max_cons as "
                          "max_cons from "
                          "gn_conse c,gn_docum d,gn_perco p where ") +
           common +
           QStringLiteral(" and c.per_cons = \"M\" and p.cod_empr = :cod_empr and c.cod_cons = p.cod_cons "
                          "and p.ano_peri = "
                          ":ano_peri and p.mes_peri = :mes_peri");
}

TEST_P(OnBothBackEnds, CounterUnionReadsEachPeriodKind) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    // One case for each branch and one without a row. Document 2 is asked for month 3 and still
    // finds its yearly row, 11 with a maximum of 10, because that branch ignores the month.
    // Document 3 has a row for month 3 but none for month 4, so the null stands for no rows at
    // all.
    const struct {
        int document, year, month;
        const char* row;
    } cases[] = {{1, 2019, 3, "100|0"}, {2, 2019, 3, "11|10"}, {3, 2019, 3, "5|100"}, {3, 2019, 4, nullptr}};
    for (const auto& c : cases) {
        // The four values are given each time, although only the last branch of the union uses the
        // month.
        auto rows =
            select(*db, counterQuery(),
                   {{"COD_EMPR", 1}, {"COD_DOCU", c.document}, {"ANO_PERI", c.year}, {"MES_PERI", c.month}});
        ASSERT_TRUE(rows.ok()) << qPrintable(rows.error());
        // No rows join to an empty string, which equals the default QString. Two rows would be
        // joined by a comma and fail, so this also checks that no more than one branch answered.
        EXPECT_EQ(rows.value().join(u','), c.row ? QString::fromLatin1(c.row) : QString())
            << "document " << c.document;
    }
}

// Runs work on the connection and undoes it afterwards, so that the shared demo data stays as seeded.
template <class F> void rolledBack(const Database& db, F work) {
    // The transaction is undone because its callback returns an error, so one is returned on
    // purpose once the work is done. The work has to run its statements on the connection it is
    // given; on another they would fall outside the transaction and stay.
    auto r = db.transaction([&](QSqlDatabase& conn) -> zb::Result<void> {
        work(conn);
        return zb::Error{QStringLiteral("undo")};
    });
    // Getting this very message back shows that the work ran to its end. A transaction that could
    // not start would bring a different error and fail here.
    ASSERT_EQ(r.error(), QStringLiteral("undo"));
}

// Runs one changing statement on the given connection, inside its open transaction, and returns
// the number of rows it touched. Translation comes first because the text is in the suite's
// dialect, and binding comes after prepare because the values attach to the prepared statement.
int execIn(const Database& db, QSqlDatabase& conn, const QString& sql, const SqlParams& params) {
    auto translated = db.translate(sql);
    EXPECT_TRUE(translated.ok()) << qPrintable(translated.error());
    QSqlQuery q(conn);
    EXPECT_TRUE(q.prepare(translated.value())) << qPrintable(zbs::db::sqlErrorText(q));
    db.bindParams(q, params);
    EXPECT_TRUE(q.exec()) << qPrintable(zbs::db::sqlErrorText(q)) << "\n" << qPrintable(translated.value());
    // Qt gives -1 when the query is not active, so a statement that failed is not mistaken for one
    // that matched no rows.
    return q.numRowsAffected();
}

// The reading counterpart of execIn. It sees the changes made earlier in the same transaction,
// which is how the tests check their writes before they are undone.
QStringList queryIn(const Database& db, QSqlDatabase& conn, const QString& sql, const SqlParams& params) {
    auto translated = db.translate(sql);
    QSqlQuery q(conn);
    // The comma expression places the binding between prepare and exec within a single check. If
    // prepare fails, && stops there and nothing is bound or run.
    EXPECT_TRUE(q.prepare(translated.value()) && (db.bindParams(q, params), q.exec()))
        << qPrintable(zbs::db::sqlErrorText(q));
    return rowsOf(db, q);
}

// Covers a month, a year and a permanent counter. The row count is the point: the UPDATE itself
// holds the limit, so 0 rows means that the period has no number left to give.
TEST_P(OnBothBackEnds, CounterUpdatesTouchOnlyPeriodsBelowTheirMaximum) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    rolledBack(*db, [&](QSqlDatabase& conn) {
        // Counter 3 stands at 5 with a maximum of 100 for this month, so the condition holds and
        // one row changes. The test is "at most", so a counter at its maximum still moves one
        // further: with a maximum of 10, 10 becomes 11 and only then stops.
        const QString monthly =
            QStringLiteral(" update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = ") + u'1' +
            QStringLiteral(" and ") + QStringLiteral("        cod_cons = ") + u'3' + QStringLiteral(" and ") +
            QStringLiteral("        ano_peri = ") + QStringLiteral("2019") + QStringLiteral(" and ") +
            QStringLiteral("        num_cons <= max_cons and ") + QStringLiteral("        mes_peri = ") +
            u'3';
        EXPECT_EQ(execIn(*db, conn, monthly, {}), 1);
        const QString annual =
            QStringLiteral(" update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = 1 and "
                           "        cod_cons = 2 and         ano_peri = 2019 and "
                           "        num_cons <= max_cons  and         mes_peri = 0 ");
        EXPECT_EQ(execIn(*db, conn, annual, {}), 0); // 11 already passed its maximum of 10
        // No maximum is tested here, so this counter goes up on each run.
        const QString permanent =
            QStringLiteral(" update gn_conse  set    num_cons = num_cons + 1  where  cod_empr = 1 and "
                           "        cod_cons = 1");
        EXPECT_EQ(execIn(*db, conn, permanent, {}), 1);
        // Reads 101 from within the transaction, the seeded 100 plus the one update. After the
        // rollback it is 100 again, as the counter union test expects.
        EXPECT_EQ(queryIn(*db, conn, "select num_cons from gn_conse where cod_empr = 1 and cod_cons = 1", {}),
                  QStringList{"101"});
    });
}

// The values that pick out one thread's rows in the error log. The order is part of the contract:
// the test below changes the user, the program and the thread by their indexes 2, 3 and 4.
SqlParams logKey() {
    return {{"PSM_COD_EMPR", 1},
            {"PIN_RMT_LOGP", 777},
            {"PST_COD_USUA", "ZELVAR"},
            {"PST_COD_PROG", "ZBrunal"},
            {"PIN_RMT_THRD", 1}};
}

// Follows log rows through their life on one connection: two threads write, one text is extended,
// the rows are counted and read, and the clean-up removes them. Each step depends on the rows left
// by the one before.
TEST_P(OnBothBackEnds, ErrorLogInsertAppendCountAndCleanUp) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    // RMT_ERRO is left out of the column list on purpose, so that the database has to supply it;
    // the test checks this further down.
    const QString insert =
        lines({" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, ",
               "                       COD_EMPR, RMT_LOGP, COD_USUA, ",
               "                       COD_PROG, FEC_PROC, ", "                       RMT_THRD, TXT_ERRO  ",
               ") ", " VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ",
               "         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ",
               "         :PST_COD_PROG, :PDT_FEC_PROC, ", "         :PIN_RMT_THRD, :PST_TXT_ERRO  ", ") "});
    // The line break is built in SQL with CHR, which the translator turns into CHAR for SQLite.
    // The stored user and program are trimmed and both sides are upper-cased, so padding in the
    // column and letter case do not matter.
    const QString append =
        lines({" UPDATE GN_DLOGE SET ", " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ",
               " WHERE COD_EMPR = :PSM_COD_EMPR ", "   AND RMT_LOGP = :PIN_RMT_LOGP ",
               "   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ",
               "   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ", "   AND RMT_THRD = :PIN_RMT_THRD "});
    // Has the same conditions as the append, thread included, so it counts just the rows an append
    // would change.
    const QString conteo =
        lines({"SELECT COUNT(COD_EMPR) AS CONTEO", "FROM GN_DLOGE", "WHERE COD_EMPR = :PSM_COD_EMPR",
               "  AND RMT_LOGP = :PIN_RMT_LOGP", "  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)",
               "  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)", "  AND RMT_THRD = :PIN_RMT_THRD"});
    // Names no thread, unlike the append and the count, so one call removes the rows of all
    // threads of the run. It also trims the values passed in, not only the stored ones.
    const QString clean = QStringLiteral(
        " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
        "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
        "UPPER(RTRIM(:PST_COD_PROG))) ");
    const QString cleanHeader = QStringLiteral(
        " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
        "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
        "UPPER(RTRIM(:PST_COD_PROG))) ");
    // Its second value is compared with RMT_IPRO, not RMT_LOGP, but the four placeholders come in
    // the same order as in the other two deletions, so one positional list serves all three.
    const QString cleanRegister = QStringLiteral(
        " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND   "
        "     (UPPER "
        "(COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ");
    rolledBack(*db, [&](QSqlDatabase& conn) {
        // A fixed time in whole seconds, so that the text read back can be compared exactly.
        const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(10, 11, 12));
        SqlParams row = logKey();
        // PST_TXT_ERRO has to stay the last entry, because the second insert replaces the text
        // through row.last().
        row << SqlParam{"PST_ACT_USUA", "ZELVAR"} << SqlParam{"PDT_ACT_HORA", now}
            << SqlParam{"PST_ACT_ESTA", "A"} << SqlParam{"PDT_FEC_PROC", now}
            << SqlParam{"PST_TXT_ERRO", "<b>547</b>  primero"};
        EXPECT_EQ(execIn(*db, conn, insert, row), 1);
        row.last().second = QStringLiteral("segundo");
        row[4].second = 2; // another thread of the run
        EXPECT_EQ(execIn(*db, conn, insert, row), 1);
        // The same key in lower case, still for thread 1. The count must be 1: the letter case is
        // ignored, but the row of thread 2 is not included.
        SqlParams lower = logKey();
        lower[2].second = QStringLiteral("zelvar");
        lower[3].second = QStringLiteral("zbrunal");
        EXPECT_EQ(queryIn(*db, conn, conteo, lower), QStringList{"1"});
        EXPECT_EQ(execIn(*db, conn, append, lower + SqlParams{{"PST_TXT_ERRO", "tercero"}}), 1);
        // Sorted by thread, so the appended text must show up in the first row and the second must
        // be untouched. The tags and the double blank in the first text show that it was stored as
        // given.
        EXPECT_EQ(queryIn(*db, conn,
                          "SELECT TXT_ERRO, FEC_PROC FROM GN_DLOGE WHERE RMT_LOGP = 777 ORDER BY RMT_THRD",
                          {}),
                  (QStringList{QStringLiteral("<b>547</b>  primero\r\ntercero|2025-03-04 10:11:12"),
                               QStringLiteral("segundo|2025-03-04 10:11:12")}));
        const QStringList numbers =
            queryIn(*db, conn, "SELECT RMT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 777", {});
        // Needed before the two elements are read by index. A failed ASSERT leaves only this
        // lambda, so the rollback still takes place.
        ASSERT_EQ(numbers.size(), 2);
        EXPECT_NE(numbers[0], numbers[1]); // filled by the database, as the suite's identity column
        EXPECT_NE(numbers[0], QStringLiteral("NULL"));
        // The server binds EjecutarSQL's elements by position.
        const SqlParams positional = {{"", 1}, {"", 777}, {"", "zelvar  "}, {"", "ZBRUNAL"}};
        // Two rows go, one for each thread. The blanks after "zelvar" are cut by the RTRIM around
        // the placeholder, and the values are listed in the order in which the placeholders occur
        // in the statement.
        EXPECT_EQ(execIn(*db, conn, clean, positional), 2);
        // This test writes nothing to GN_LOGPR or GN_RGPRO, so these two deletions check that the
        // statements can be prepared, bound and run, and that finding nothing is not an error.
        EXPECT_EQ(execIn(*db, conn, cleanHeader, positional), 0);
        EXPECT_EQ(execIn(*db, conn, cleanRegister, positional), 0);
    });
}

// Plays the statements in sequence: a counter row is created at 1, a flag with number 1 is stored,
// the counter moves to 2, and the highest stored number is read back.
TEST_P(OnBothBackEnds, FlagAndCounterStatements) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    // The uneven runs of blanks are kept as part of the statement; neither the translation nor the
    // named placeholders may depend on tidy spacing.
    const QString flag = QStringLiteral("INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                  "
                                        "    COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,      "
                                        "                FEC_PROC, RMT_FLAG, TXT_FLAG )               "
                                        "VALUES(:PSTACT_USUA, :PDTACT_HORA,                      "
                                        ":PSTACT_ESTA, :PSMCOD_EMPR,                      :PINRMT_LOGP,      "
                                        "                              :PSTCOD_USUA, "
                                        ":PSTCOD_PROG,                      :PDTFEC_PROC, :PINRMT_FLAG,      "
                                        "                :PSTTXT_FLAG ) ");
    rolledBack(*db, [&](QSqlDatabase& conn) {
        // Without a column list the values go in by the table's own column order, so a change to
        // the columns of GN_CORMT would break this statement. The name is stored in upper case
        // through UPPER.
        EXPECT_EQ(execIn(*db, conn,
                         " INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) ",
                         {{"P_COD_EMPR", 1}, {"P_NOM_TABL", "gn_dlogf"}, {"P_RMT_MAXI", 1}}),
                  1);
        // The current time will do here, as neither of the two date columns is read back.
        const QDateTime now = QDateTime::currentDateTime();
        EXPECT_EQ(execIn(*db, conn, flag,
                         {{"PSTACT_USUA", "ZELVAR"},
                          {"PDTACT_HORA", now},
                          {"PSTACT_ESTA", "A"},
                          {"PSMCOD_EMPR", 1},
                          {"PINRMT_LOGP", 5},
                          {"PSTCOD_USUA", "ZELVAR"},
                          {"PSTCOD_PROG", "ZBrunal"},
                          {"PDTFEC_PROC", now},
                          {"PINRMT_FLAG", 1},
                          {"PSTTXT_FLAG", "Bandera de prueba"}}),
                  1);
        // Must find the row created above. Both sides are upper-cased, so the match does not
        // depend on how either statement spells the table's name.
        EXPECT_EQ(execIn(*db, conn,
                         " UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND  "
                         "(UPPER (NOM_TABL) "
                         "= UPPER (:P_NOM_TABL)) ",
                         {{"P_RMT_MAXI", 2}, {"P_COD_EMPR", 1}, {"P_NOM_TABL", "GN_DLOGF"}}),
                  1);
        // Gives 1, the number of the flag stored above, and not the counter's 2. It would be
        // higher if another test had left rows for company 1 behind.
        EXPECT_EQ(
            queryIn(*db, conn,
                    " SELECT MAX (RMT_FLAG) AS SECUENCIAL  FROM GN_DLOGF WHERE (COD_EMPR = :P_COD_EMPR) ",
                    {{"P_COD_EMPR", 1}}),
            QStringList{"1"});
    });
}

// Checks the long selection statement against counts over ED_ESTDL alone. Equal numbers mean that
// the four joins neither drop a row for want of a partner nor multiply one.
TEST_P(OnBothBackEnds, SelectionStatementSelectsByState) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    const int open = count(*db, "SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND "
                                "(IND_CALI = 'N' OR IND_CONC = 'N' OR EVA_PROY = 'N')");
    const int all = count(*db, "SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1");
    // The two guards give the comparisons meaning: there must be plenty of open rows, and some
    // that are not open. If both counts were equal, a selection that ignored its state filter
    // would pass unnoticed.
    ASSERT_GT(open, 100);
    ASSERT_GT(all, open);
    auto closing = select(*db, selection(true) + QStringLiteral(" AND ES.COD_EMPR = 1"));
    ASSERT_TRUE(closing.ok()) << qPrintable(closing.error());
    EXPECT_EQ(closing->size(), open);
    // Without the state filter the selection has to return each row of the company, whatever its
    // state.
    auto adjust = select(*db, selection(false) + QStringLiteral(" AND ES.COD_EMPR = 1"));
    ASSERT_TRUE(adjust.ok()) << qPrintable(adjust.error());
    EXPECT_EQ(adjust->size(), all);
}

// Columns are told apart by name later on, so names that occur twice in the result need a
// difference. The second one gets "_1", and the first keeps its name.
TEST_P(OnBothBackEnds, SelectionColumnsRepeatWithSuffix) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    QStringList names;
    // One evaluation is enough, as only the column descriptions are read and no row is fetched.
    auto r = db->select(selection(false) + QStringLiteral(" AND ES.COD_EMPR = 1 AND ES.RMT_EVAL = 12"), {},
                        [&](QSqlQuery& q) {
                            for (const auto& c : db->describeColumns(q))
                                names << c.name;
                            return zb::Result<void>{};
                        });
    ASSERT_TRUE(r.ok()) << qPrintable(r.error());
    // Stops the test if the column list has changed, since the checks below go by index and could
    // read past the end.
    ASSERT_EQ(names.size(), 30);
    EXPECT_EQ(names[4], "NOM_EMPL");
    // Index 10 is EMEVA.NOM_EMPL, the second NOM_EMPL after the one at index 4. In the same way 11
    // repeats 5 and 12 repeats 7.
    EXPECT_EQ(names[10], "NOM_EMPL_1");
    EXPECT_EQ(names[11], "APE_EMPL_1");
    EXPECT_EQ(names[12], "NOM_CARG_1");
}

// Criteria arrive as text with dates typed in the session's format. Each form is checked against a
// count whose date is bound as a value, and which therefore does not depend on how date text is
// read.
TEST_P(OnBothBackEnds, SelectionWithCriteriaInTheSessionDateFormat) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    const QDateTime july = QDateTime(QDate(2025, 7, 1), QTime(0, 0));
    const int expected = count(
        *db,
        "SELECT COUNT(*) FROM ED_ESTDL ES, BI_EMPLE EM WHERE EM.COD_EMPR = ES.COD_EMPR AND "
        "EM.COD_EMPL = ES.COD_EMPL AND ES.COD_EMPR = 1 AND EM.NOM_EMPL LIKE 'JUAN%' AND ES.FEC_COMP >= :D",
        {{"D", july}});
    // Guards against an empty match, where criteria that select nothing at all would look right.
    ASSERT_GT(expected, 0);
    // Ends after the joins, so that the company and then the criteria can be appended, each
    // starting with "and". The ORDER BY has to stay last, which is why it travels with the
    // criteria.
    const QString base =
        QStringLiteral("select ES.COD_EMPL, EM.NOM_EMPL, ES.FEC_COMP from ED_ESTDL ES, BI_EMPLE EM where "
                       "EM.COD_EMPR = ES.COD_EMPR AND EM.COD_EMPL = ES.COD_EMPL");
    const QString company = QStringLiteral(" AND ES.COD_EMPR = 1");
    // Three spellings of one condition that must select the same rows. Read month first,
    // '01/07/2025' would be 7 January and let in more of the year. The last form adds an upper
    // bound of 31 December 2025 and gives the same count only while no matching demo row lies
    // after it.
    const struct {
        const char* format;
        const char* criteria;
    } forms[] = {
        {"yyyy/mm/dd",
         " and (EM.NOM_EMPL like 'JUAN%') and (ES.FEC_COMP >= '2025/07/01') order by EM.NOM_EMPL ASC"},
        {"dd/mm/yyyy",
         " and (EM.NOM_EMPL like 'JUAN%') and (ES.FEC_COMP >= '01/07/2025') order by EM.NOM_EMPL ASC"},
        {"dd/mm/yyyy",
         " and (EM.NOM_EMPL like 'JUAN%') and (ES.FEC_COMP between '01/07/2025' and '31/12/2025')"},
    };
    for (const auto& f : forms) {
        auto rows =
            select(*db, base + company + QString::fromLatin1(f.criteria), {}, QString::fromLatin1(f.format));
        ASSERT_TRUE(rows.ok()) << qPrintable(rows.error());
        EXPECT_EQ(rows->size(), expected) << f.criteria;
    }
    // The date a criterion names is included: midnight of the day compares equal.
    auto exact = select(*db, base + company + QStringLiteral(" and (ES.FEC_COMP = '2025/07/15')"));
    ASSERT_TRUE(exact.ok()) << qPrintable(exact.error());
    // SQLite compares these dates as text, so the literal has to be rewritten to the same form as
    // a bound value, down to the milliseconds, or the equality would find nothing.
    EXPECT_EQ(exact->size(), count(*db, "SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND FEC_COMP = :D",
                                   {{"D", QDateTime(QDate(2025, 7, 15), QTime(0, 0))}}));
    // Without this, the test would also pass if both sides found no rows.
    EXPECT_GT(exact->size(), 0);
}

// Runs the selection with its contract filter: the evaluations whose employee appears in a
// subquery over the contracts. Like the other tests on this fixture, it puts the statement
// together from pieces.
TEST_P(OnBothBackEnds, JoinedSelectionOverContracts) {
    ZB_DATABASE_OR_SKIP(db, GetParam(), true);
    const QString from = QStringLiteral("FROM ED_ESTDL ES, NM_CONTR");
    const QString company = QStringLiteral(" WHERE ES.COD_EMPR =1");
    // The condition on the company comes with its own WHERE, and the joins start with AND, so the
    // pieces fit together only in this order. The outer query uses the same company piece again.
    const QString joins = QStringLiteral(
        " AND  ES.COD_EMPR = NM_CONTR.COD_EMPR AND ES.COD_EMPL = NM_CONTR.COD_EMPL"
        " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('GER%')) AND NM_CONTR.IND_ACTI in ('A','I')");
    // The inner query has an ES of its own, separate from the outer one. It returns employees, not
    // evaluations, and DISTINCT lists an employee once even when several contracts match.
    const QString inner =
        QStringLiteral("SELECT DISTINCT ES.COD_EMPL") + u' ' + from + u' ' + company + u' ' + joins;
    const QString sql = QStringLiteral("SELECT ES.* ") + u' ' + QStringLiteral("FROM ED_ESTDL ES ") +
                        company + QStringLiteral(" AND ES.COD_EMPL IN ( ") + inner + QStringLiteral(")") +
                        QStringLiteral(" order by ES.RMT_EVAL");
    auto rows = select(*db, sql);
    ASSERT_TRUE(rows.ok()) << qPrintable(rows.error());
    ASSERT_EQ(rows->size(), 1); // the general manager, with one active contract
    // Only the start of the row is compared, since ES.* returns the table's columns in their
    // stored order and the later ones do not matter here. A new column placed among the first
    // would break it.
    EXPECT_TRUE(rows->first().startsWith(QStringLiteral("1|1|1|1000001|C1-000001|GER001")))
        << qPrintable(rows->first());

    // A contract date criterion typed in the session's format, as the contract filter writes it.
    auto dated = select(
        *db,
        "SELECT DISTINCT ES.COD_EMPL FROM ED_ESTDL ES, NM_CONTR WHERE ES.COD_EMPR =1  AND  ES.COD_EMPR = "
        "NM_CONTR.COD_EMPR AND ES.COD_EMPL = NM_CONTR.COD_EMPL AND (NM_CONTR.FEC_INGR='01/02/2011')",
        {}, "dd/mm/yyyy");
    ASSERT_TRUE(dated.ok()) << qPrintable(dated.error());
    // The same employees counted with a bound date. '01/02/2011' has to be read as 1 February
    // under the day-first format; read as 2 January it would select other contracts.
    EXPECT_EQ(dated->size(),
              count(*db,
                    "SELECT COUNT(DISTINCT C.COD_EMPL) FROM NM_CONTR C, ED_ESTDL E WHERE C.COD_EMPR = 1 AND "
                    "E.COD_EMPR = 1 AND E.COD_EMPL = C.COD_EMPL AND C.FEC_INGR = :D",
                    {{"D", QDateTime(QDate(2011, 2, 1), QTime(0, 0))}}));
    // Makes sure that some contract does start on that day, so that the equality above is not just
    // zero against zero.
    EXPECT_GT(dated->size(), 0);
}

} // namespace
