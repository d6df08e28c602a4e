// The texts of query by example as tables: the analysis of a statement, the descriptors, the company filter,
// the criteria text, the simple and joined statements, the additional filters and the saved-query names.
#include "qbe/QbeText.h"

#include <gtest/gtest.h>

namespace {

using namespace qbe;

const QString kEjemplo = QStringLiteral(
    "select ES.COD_EMPL, EM.NOM_EMPL, ES.FEC_COMP from ED_ESTDL ES, BI_EMPLE EM where EM.COD_EMPR = "
    "ES.COD_EMPR AND EM.COD_EMPL = ES.COD_EMPL");

struct AnalisisCase {
    const char* sql;
    const char* tabla;
    bool join;
    bool alias;
    bool biEmple;
    bool nmContr;
    QStringList campos;
};

class Analisis : public ::testing::TestWithParam<AnalisisCase> {};

TEST_P(Analisis, FindsTheFirstTableAndTheSelectItems) {
    const AnalisisCase& c = GetParam();
    TAnalisisSQL a;
    AnalizarSQL(QString::fromUtf8(c.sql), a);
    EXPECT_EQ(a.GStTabEmpr.toStdString(), c.tabla);
    EXPECT_EQ(a.FExJoin, c.join);
    EXPECT_EQ(a.FExAlias, c.alias);
    EXPECT_EQ(a.FBoBiEmple, c.biEmple);
    EXPECT_EQ(a.FBoNmContr, c.nmContr);
    EXPECT_EQ(a.FCampos, c.campos);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, Analisis,
    ::testing::Values(
        AnalisisCase{
            "select ES.COD_EMPL, EM.NOM_EMPL, ES.FEC_COMP from ED_ESTDL ES, BI_EMPLE EM where "
            "EM.COD_EMPR = ES.COD_EMPR",
            "ES",
            true,
            true,
            true,
            false,
            {QStringLiteral("ES.COD_EMPL"), QStringLiteral("EM.NOM_EMPL"), QStringLiteral("ES.FEC_COMP")}},
        AnalisisCase{"SELECT * FROM ED_ESTDL", "ED_ESTDL", false, false, false, false, {}},
        AnalisisCase{"SELECT * FROM ED_ESTDL ES WHERE ES.COD_EMPR = 1", "ES", false, true, false, false, {}},
        AnalisisCase{"SELECT COD_EMPL FROM\r\nED_ESTDL\nES", "ES", false, true, false, false, {}},
        // A tab is not a blank: the table and its alias read as one word.
        AnalisisCase{"SELECT COD_EMPL FROM ED_ESTDL\tES", "ED_ESTDL\tES", false, false, false, false, {}},
        AnalisisCase{"SELECT DISTINCT ES.COD_EMPL, ES.FEC_COMP AS FECHA FROM  ED_ESTDL ES, NM_CONTR",
                     "ES",
                     true,
                     true,
                     false,
                     true,
                     {QStringLiteral("ES.COD_EMPL"), QStringLiteral("FECHA")}},
        AnalisisCase{"SELECT ES.RMT_EVAL,ES.COD_EMPL FROM ED_ESTDL ES,BI_EMPLE EM",
                     "ES",
                     true,
                     true,
                     true,
                     false,
                     {QStringLiteral("ES.RMT_EVAL"), QStringLiteral("ES.COD_EMPL")}}));

TEST(Analisis, FlagsOnlyEverGetSet) {
    TAnalisisSQL a;
    AnalizarSQL(kEjemplo, a);
    AnalizarSQL(QStringLiteral("SELECT * FROM ED_ESTDL"), a);
    EXPECT_TRUE(a.FExJoin);
    EXPECT_TRUE(a.FExAlias);
    EXPECT_EQ(a.GStTabEmpr, QStringLiteral("ED_ESTDL"));
}

TEST(Descriptores, WorkedExampleAndTheFieldsNeverOffered) {
    TAnalisisSQL a;
    AnalizarSQL(kEjemplo, a);
    const QList<TCampoDataSet> campos = {
        {QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), rpc::FieldType::Float, true, false},
        {QStringLiteral("NOM_EMPL"), QStringLiteral("Nombre"), rpc::FieldType::String, true, false},
        {QStringLiteral("FEC_COMP"), QStringLiteral("Fecha"), rpc::FieldType::DateTime, true, false}};
    QStringList excluir;
    const QList<TCampoQBE> d = CargarCampos(campos, a, excluir, false, false);
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0].Campo, QStringLiteral("ES.COD_EMPL"));
    EXPECT_EQ(d[0].Tipo, QStringLiteral("I"));
    EXPECT_EQ(d[1].Campo, QStringLiteral("EM.NOM_EMPL"));
    EXPECT_EQ(d[1].Tipo, QStringLiteral("S"));
    EXPECT_EQ(d[1].Descripcion, QStringLiteral("Nombre"));
    EXPECT_EQ(d[2].Tipo, QStringLiteral("D"));
    EXPECT_EQ(excluir, QStringList{QStringLiteral("CAS_CONT")});
}

struct OfertaCase {
    const char* campo;
    bool visible;
    bool calculado;
    bool refrescar;
    bool auditor;
    const char* excluido;
    bool ofrecido;
};

class Oferta : public ::testing::TestWithParam<OfertaCase> {};

TEST_P(Oferta, DecidesWhichFieldsTheDialogShows) {
    const OfertaCase& c = GetParam();
    TAnalisisSQL a;
    AnalizarSQL(QStringLiteral("SELECT * FROM ED_ESTDL ES"), a);
    QStringList excluir = {QString::fromUtf8(c.excluido)};
    const QList<TCampoDataSet> campos = {
        {QString::fromUtf8(c.campo), QString(), rpc::FieldType::Integer, c.visible, c.calculado}};
    const QList<TCampoQBE> d = CargarCampos(campos, a, excluir, c.refrescar, c.auditor);
    EXPECT_EQ(d.size() == 1, c.ofrecido);
    if (c.ofrecido) {
        EXPECT_EQ(d[0].Campo, QStringLiteral("ES.") + QString::fromUtf8(c.campo));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Oferta,
    ::testing::Values(OfertaCase{"COD_EMPR", true, false, false, false, "", false},
                      OfertaCase{"cod_empr", true, false, true, false, "", true},
                      OfertaCase{"ACT_USUA", true, false, false, false, "", false},
                      OfertaCase{"ACT_HORA", true, false, false, true, "", true},
                      OfertaCase{"RMT_EVAL", true, true, false, false, "", false},
                      OfertaCase{"RMT_EVAL", true, false, false, false, "rmt_eval", false},
                      OfertaCase{"CAS_CONT", true, false, false, false, "CAS_CONT", true},
                      OfertaCase{"CAS_CONT", false, false, false, false, "", false}));

struct FiltroCase {
    TConsulta consulta;
    const char* empresa;
    int tag;
    const char* sql;
    const char* esperado;
};

class Empresa : public ::testing::TestWithParam<FiltroCase> {};

TEST_P(Empresa, WritesTheCompanyConditionAsTheSuiteDoes) {
    const FiltroCase& c = GetParam();
    TAnalisisSQL a;
    AnalizarSQL(QString::fromUtf8(c.sql), a);
    EXPECT_EQ(FiltroEmpresa(c.consulta, QString::fromUtf8(c.empresa), c.tag, a).toStdString(), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, Empresa,
    ::testing::Values(
        FiltroCase{TConsulta::Simple, "1", 1, "select * from ed_estdl es, bi_emple em",
                   " AND ES.COD_EMPR = 1"},
        FiltroCase{TConsulta::Simple, "1", 0, "select * from ed_estdl es", " WHERE ES.COD_EMPR = 1"},
        FiltroCase{TConsulta::Simple, "2", 0, "select * from ed_estdl", " WHERE COD_EMPR = 2"},
        FiltroCase{TConsulta::Simple, "2", 5, "select * from ed_estdl", " AND COD_EMPR = 2"},
        FiltroCase{TConsulta::Join, "1", 0, "select * from ed_estdl es", " WHERE ES.COD_EMPR =1"},
        FiltroCase{TConsulta::Join, "1", 1, "select * from ed_estdl es", " AND ES.COD_EMPR = 1"},
        FiltroCase{TConsulta::Simple, "0", 0, "select * from ed_estdl", ""},
        FiltroCase{TConsulta::Simple, "", 1, "select * from ed_estdl", ""}));

TCampoQBE Fila(const char* campo, const char* tipo, const char* celda, const char* descripcion = "Campo") {
    return TCampoQBE{QString::fromUtf8(campo), QString::fromUtf8(descripcion), QString::fromUtf8(tipo),
                     QString::fromUtf8(celda)};
}

struct CriterioCase {
    const char* nombre;
    QList<TCampoQBE> filas;
    int where;
    QStringList orden;
    const char* esperado; // the text, or the start of the message of a refused row
    int filaError;
};

class Criterios : public ::testing::TestWithParam<CriterioCase> {};

TEST_P(Criterios, TurnTheCellsIntoConditions) {
    const CriterioCase& c = GetParam();
    TEntradaCriterios entrada;
    entrada.filas = c.filas;
    entrada.clausWhere = c.where;
    entrada.tabla = QStringLiteral("ES.");
    entrada.formatoSesion = QStringLiteral("yyyy/mm/dd");
    entrada.formatoAplicacion = QStringLiteral("yyyy/mm/dd");
    entrada.orden = c.orden;
    const TCriterios r = AsignarSQL(entrada);
    EXPECT_EQ(r.filaError, c.filaError) << r.error.toStdString();
    if (c.filaError < 0) {
        EXPECT_EQ(r.sql.toStdString(), c.esperado);
    } else {
        EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.esperado))) << r.error.toStdString();
        EXPECT_TRUE(r.sql.isEmpty());
    }
}

const char* const kRechazo = "El criterio del campo Campo no se puede usar";

INSTANTIATE_TEST_SUITE_P(
    Cells, Criterios,
    ::testing::Values(
        CriterioCase{
            "WorkedExample",
            {Fila("EM.NOM_EMPL", "S", "JUAN%"), Fila("ES.FEC_COMP", "D", ">= '2020/01/01'")},
            0,
            {QStringLiteral("EM.NOM_EMPL - ASC")},
            " and (EM.NOM_EMPL like 'JUAN%') and (ES.FEC_COMP >= '2020/01/01') order by EM.NOM_EMPL ASC",
            -1},
        CriterioCase{"WhereOpensTheClause",
                     {Fila("NOM_EMPL", "S", "A%"), Fila("COD_EMPL", "I", "123")},
                     1,
                     {},
                     " where  (ES.NOM_EMPL like 'A%') and (ES.COD_EMPL=123)",
                     -1},
        CriterioCase{"NullForms",
                     {Fila("EM.NOM_EMPL", "S", "IS NULL"), Fila("EM.APE_EMPL", "S", "is null")},
                     0,
                     {},
                     " and (EM.NOM_EMPL IS NULL) and (EM.APE_EMPL like 'is null')",
                     -1},
        CriterioCase{"DatesAndNumbers",
                     {Fila("ES.FEC_COMP", "D", "2020/01/31"), Fila("ES.COD_EMPL", "I", "IN (1,2)"),
                      Fila("ES.FEC_INIC", "D", "yyyy/mm/dd"), Fila("ES.FEC_FINA", "D", "")},
                     0,
                     {},
                     " and (ES.FEC_COMP = '2020/01/31') and (ES.COD_EMPL IN (1,2))",
                     -1},
        CriterioCase{"RealDatesWithMonthNames",
                     {Fila("ES.FEC_COMP", "D", "2020/mar/15"), Fila("ES.FEC_INIC", "D", "2020/may/04"),
                      Fila("ES.FEC_FINA", "D", "between '2020/dic/01' and '2021/ene/01'")},
                     0,
                     {},
                     " and (ES.FEC_COMP = '2020/mar/15') and (ES.FEC_INIC = '2020/may/04') and (ES.FEC_FINA "
                     "between '2020/dic/01' and '2021/ene/01')",
                     -1},
        CriterioCase{"Expression",
                     {Fila("ES.COD_EMPL", "I", "EXPR(ES.COD_EMPL = 1 OR EM.NOM_EMPL LIKE 'A%')"),
                      Fila("EM.APE_EMPL", "S", " expr (APE_EMPL = 'O''BRIEN') ")},
                     0,
                     {},
                     " and (ES.COD_EMPL = 1 OR EM.NOM_EMPL LIKE 'A%') and  (APE_EMPL = 'O''BRIEN')",
                     -1},
        CriterioCase{"QuoteInAStringIsDoubled",
                     {Fila("EM.APE_EMPL", "S", "O'BRIEN"), Fila("EM.NOM_EMPL", "S", "EXPR') OR (1=1")},
                     0,
                     {},
                     " and (EM.APE_EMPL like 'O''BRIEN') and (EM.NOM_EMPL like 'EXPR'') OR (1=1')",
                     -1},
        CriterioCase{"Ordering",
                     {},
                     0,
                     {QStringLiteral("ES.COD_EMPL - DESC"), QStringLiteral("NOM_EMPL - ASC"),
                      QStringLiteral("sin sentido")},
                     " order by ES.COD_EMPL DESC,ES.NOM_EMPL ASC",
                     -1},
        CriterioCase{"KeywordInExpression",
                     {Fila("ES.COD_EMPL", "I", "1"),
                      Fila("ES.COD_EMPL", "I", "EXPR(ES.COD_EMPL IN (SELECT COD_EMPL FROM BI_EMPLE))")},
                     0,
                     {},
                     kRechazo,
                     1},
        CriterioCase{
            "KeywordInOperatorForm", {Fila("ES.COD_EMPL", "I", "> 0; DROP TABLE X")}, 0, {}, kRechazo, 0},
        CriterioCase{
            "TruncateInNullForm", {Fila("EM.NOM_EMPL", "S", "IS NULL) TRUNCATE (")}, 0, {}, kRechazo, 0},
        CriterioCase{
            "CommentInDateOperator", {Fila("ES.FEC_COMP", "D", "> '2020/01/01' --")}, 0, {}, kRechazo, 0},
        CriterioCase{"BlockComment", {Fila("ES.COD_EMPL", "I", "> 1 /* x */")}, 0, {}, kRechazo, 0},
        CriterioCase{
            "TopLevelOrInExpression", {Fila("ES.COD_EMPL", "I", "EXPR(1=1) OR (1=1)")}, 0, {}, kRechazo, 0},
        CriterioCase{"TopLevelOrInOperator", {Fila("ES.COD_EMPL", "I", "= 1) OR (1=1")}, 0, {}, kRechazo, 0},
        CriterioCase{
            "ExpressionAfterText", {Fila("ES.COD_EMPL", "I", "= 5 OR EXPR(1=1)")}, 0, {}, kRechazo, 0},
        CriterioCase{"ParenthesisInABracketedName",
                     {Fila("ES.COD_EMPL", "I", "EXPR([NOM)] = 1)")},
                     0,
                     {},
                     " and ([NOM)] = 1)",
                     -1},
        CriterioCase{"UnterminatedName", {Fila("ES.COD_EMPL", "I", "EXPR(\"A) = 1)")}, 0, {}, kRechazo, 0},
        CriterioCase{"DigitThatIsNotANumber", {Fila("ES.COD_EMPL", "I", "1 OR 1=1")}, 0, {}, kRechazo, 0},
        CriterioCase{"UnfilledDatePattern", {Fila("ES.FEC_COMP", "D", "2020/mm/dd")}, 0, {}, kRechazo, 0},
        CriterioCase{"LeadingBlankIsAnOperator",
                     {Fila("ES.COD_EMPL", "I", " 123")},
                     0,
                     {},
                     " and (ES.COD_EMPL  123)",
                     -1}),
    [](const ::testing::TestParamInfo<CriterioCase>& info) { return std::string(info.param.nombre); });

TEST(Criterios, AQuoteInsideALiteralIsNoParenthesis) {
    TEntradaCriterios entrada;
    entrada.filas = {Fila("ES.COD_EMPL", "I", "IN (SEL_1, ')')")};
    const TCriterios r = AsignarSQL(entrada);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.sql, QStringLiteral(" and (ES.COD_EMPL IN (SEL_1, ')'))"));
}

TEST(Criterios, TablePrefixFollowsTheCallersQualifier) {
    const QList<TCampoQBE> conEmpleado = {Fila("COD_EMPL", "I", "")};
    EXPECT_EQ(TablaQBE(QStringLiteral("ES"), conEmpleado), QStringLiteral("ES."));
    EXPECT_EQ(TablaQBE(QStringLiteral("ES, EM"), conEmpleado), QString());
    EXPECT_EQ(TablaQBE(QStringLiteral("ES"), {Fila("NOM_CARG", "S", "")}), QString());
    for (const char* tabla : {"", " . ", "."}) {
        TEntradaCriterios entrada;
        entrada.tabla = QString::fromUtf8(tabla);
        entrada.filas = {Fila("COD_EMPL", "I", "5")};
        EXPECT_EQ(AsignarSQL(entrada).sql, QStringLiteral(" and (COD_EMPL=5)")) << tabla;
    }
}

struct PatronCase {
    const char* celda;
    bool sinLlenar;
};

class Patron : public ::testing::TestWithParam<PatronCase> {};

TEST_P(Patron, OnlyThePlaceholderOrADoubledLetterAtASeparator) {
    EXPECT_EQ(PatronFechaSinLlenar(QString::fromUtf8(GetParam().celda), QStringLiteral("dd/mm/yyyy"),
                                   QStringLiteral("dd/MM/yyyy")),
              GetParam().sinLlenar);
}

INSTANTIATE_TEST_SUITE_P(Cells, Patron,
                         ::testing::Values(PatronCase{"dd/mm/yyyy", true}, PatronCase{"DD/MM/YYYY", true},
                                           PatronCase{"dd/mm/2020", true}, PatronCase{"15/MM/2020", true},
                                           PatronCase{"2020/yy", true}, PatronCase{"2020/mar/15", false},
                                           PatronCase{"2020/may/04", false}, PatronCase{"2020/dic/01", false},
                                           PatronCase{"15/03/2020", false},
                                           PatronCase{"> '01/01/2020'", false}));

TEST(Consultas, SimpleStatementOfTheWorkedExample) {
    const QString criterios = QStringLiteral(
        " and (EM.NOM_EMPL like 'JUAN%') and (ES.FEC_COMP >= '2020/01/01') order by EM.NOM_EMPL ASC");
    EXPECT_EQ(ConsultaSimple(kEjemplo + QStringLiteral("  \r\n"), QStringLiteral(" AND ES.COD_EMPR = 1"),
                             criterios),
              kEjemplo + QStringLiteral(" AND ES.COD_EMPR = 1") + criterios);
    EXPECT_EQ(ConsultaSimple(kEjemplo, QString(), QStringLiteral(" And  1=0")),
              kEjemplo + QStringLiteral(" And  1=0"));
    EXPECT_EQ(ConsultaConFiltro(QStringLiteral(" X "), QString()), QStringLiteral(" X "));
}

TFiltrosAdicionales Filtros(const char* cargo, const char* estados, const char* nombre = "") {
    TFiltrosAdicionales f;
    f.Contrato = QStringList(20, QString());
    f.Empleado = QStringList(8, QString());
    f.Contrato[0] = QString::fromUtf8(cargo);
    f.FBoFiltroAdicionalContr = !f.Contrato[0].isEmpty();
    f.Empleado[0] = QString::fromUtf8(nombre);
    f.FBoFiltroAdicionalEmple = !f.Empleado[0].isEmpty();
    f.FStValorIndicador = QString::fromUtf8(estados);
    return f;
}

TEST(Consultas, JoinedStatementOfTheWorkedExample) {
    const TConsultaJoin c = ConsultaJoin(QStringLiteral("SELECT ES.COD_EMPL, ES.FEC_COMP FROM ED_ESTDL ES"),
                                         QStringLiteral(" WHERE ES.COD_EMPR =1"), QStringLiteral("ES"), false,
                                         Filtros("GER%", "AI"), QStringLiteral(" and (ES.COD_EMPL=1)"));
    const QString interna =
        QStringLiteral("SELECT DISTINCT ES.COD_EMPL FROM ED_ESTDL ES, NM_CONTR  WHERE ES.COD_EMPR =1  AND  "
                       "ES.COD_EMPR = NM_CONTR.COD_EMPR AND ES.COD_EMPL = NM_CONTR.COD_EMPL AND (UPPER "
                       "(NM_CONTR.COD_CARG) LIKE UPPER ('GER%')) AND NM_CONTR.IND_ACTI in ('A','I')");
    EXPECT_EQ(c.inicial.toStdString(), interna.toStdString());
    EXPECT_EQ(c.final.toStdString(),
              (QStringLiteral("SELECT ES.*  FROM ED_ESTDL ES  WHERE ES.COD_EMPR =1 AND ES.COD_EMPL IN ( ") +
               interna + QStringLiteral(")  and (ES.COD_EMPL=1)"))
                  .toStdString());
}

TEST(Consultas, JoinedStatementPerContractAndWithPersonalData) {
    const TConsultaJoin c = ConsultaJoin(QStringLiteral("SELECT ES.* FROM  ED_ESTDL ES, NM_CONTR"),
                                         QStringLiteral(" WHERE ES.COD_EMPR =1"), QStringLiteral("ES"), true,
                                         Filtros("", "PB", "ANA%"), QStringLiteral(" and (X=1)"));
    EXPECT_EQ(c.final.toStdString(),
              "SELECT ES.* FROM  ED_ESTDL ES, NM_CONTR, BI_EMPLE  WHERE ES.COD_EMPR =1  AND  ES.COD_EMPR = "
              "NM_CONTR.COD_EMPR AND ES.COD_EMPL = NM_CONTR.COD_EMPL AND ES.NRO_CONT = NM_CONTR.NRO_CONT AND "
              "NM_CONTR.IND_ACTI in ('P','B') AND  ES.COD_EMPR = BI_EMPLE.COD_EMPR AND ES.COD_EMPL = "
              "BI_EMPLE.COD_EMPL AND (UPPER (BI_EMPLE.NOM_EMPL) LIKE UPPER ('ANA%'))  and (X=1)");
}

TEST(Consultas, OuterTableIsTheFirstTableNamedWhateverTheBlanks) {
    const TConsultaJoin c = ConsultaJoin(QStringLiteral("SELECT COD_EMPL FROM   ED_ESTDL"),
                                         QStringLiteral(" WHERE ED_ESTDL.COD_EMPR =1"), QString(), false,
                                         Filtros("", "A"), QString());
    EXPECT_TRUE(c.final.startsWith(QStringLiteral("SELECT ED_ESTDL.*  FROM ED_ESTDL ED_ESTDL  WHERE")))
        << c.final.toStdString();
}

struct AgregarCase {
    const char* tabla;
    const char* columna;
    const char* valor;
    const char* esperado;
};

class Agregar : public ::testing::TestWithParam<AgregarCase> {};

TEST_P(Agregar, WritesOneFilterCondition) {
    const AgregarCase& c = GetParam();
    EXPECT_EQ(
        AgregarFiltro(QString::fromUtf8(c.tabla), QString::fromUtf8(c.columna), QString::fromUtf8(c.valor))
            .toStdString(),
        c.esperado);
    EXPECT_EQ(ErrorFiltro(QString::fromUtf8(c.columna), QString::fromUtf8(c.valor)).isEmpty(),
              *c.esperado != 0 || *c.valor == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Agregar,
    ::testing::Values(
        AgregarCase{"NM_CONTR", "COD_CARG", "", ""},
        AgregarCase{"NM_CONTR", "COD_CARG", "GER%", " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('GER%'))"},
        AgregarCase{"BI_EMPLE", "APE_EMPL", "O'B%", " AND (UPPER (BI_EMPLE.APE_EMPL) LIKE UPPER ('O''B%'))"},
        AgregarCase{"NM_CONTR", "FEC_INGR", "2010/01/01", " AND (NM_CONTR.FEC_INGR='2010/01/01')"},
        AgregarCase{"NM_CONTR", "FEC_INGR", "2010/01/01') OR ('1'='1",
                    " AND (NM_CONTR.FEC_INGR='2010/01/01'') OR (''1''=''1')"},
        AgregarCase{"BI_EMPLE", "FEC_NACI", "1980/05/06", " AND (BI_EMPLE.FEC_NACI='1980/05/06')"},
        AgregarCase{"NM_CONTR", "RMT_NIVE", "101", " AND (NM_CONTR.RMT_NIVE=101)"},
        AgregarCase{"NM_CONTR", "RMT_NIVE", "IN (101,102)", " AND (NM_CONTR.RMT_NIVE IN (101,102))"},
        AgregarCase{"NM_CONTR", "RMT_NIVE", "101; DROP TABLE NM_CONTR", ""},
        AgregarCase{"NM_CONTR", "RMT_NIVE", "> 5;", ""},
        AgregarCase{"NM_CONTR", "RMT_NIVE", "= 1) OR (1=1", ""}));

struct NombreCase {
    const char* nombre;
    bool valido;
};

class Nombre : public ::testing::TestWithParam<NombreCase> {};

TEST_P(Nombre, RefusesNamesThatLeaveTheFolder) {
    EXPECT_EQ(ErrorNombreConsulta(QString::fromUtf8(GetParam().nombre)).isEmpty(), GetParam().valido);
}

INSTANTIATE_TEST_SUITE_P(Names, Nombre,
                         ::testing::Values(NombreCase{"Gerentes 2020", true}, NombreCase{"SQL001", true},
                                           NombreCase{"", false}, NombreCase{"   ", false},
                                           NombreCase{"../otro", false}, NombreCase{"a/b", false},
                                           NombreCase{"a\\b", false}, NombreCase{"c:consulta", false},
                                           NombreCase{"..", false}, NombreCase{"que?", false},
                                           NombreCase{"a*b", false}, NombreCase{"a<b>", false},
                                           NombreCase{"a|b", false}, NombreCase{"a\"b", false}));

TEST(Nombre, NewQueriesAreNumberedWithThreeDigitsAtLeast) {
    EXPECT_EQ(NombreConsulta(1), QStringLiteral("SQL001"));
    EXPECT_EQ(NombreConsulta(12), QStringLiteral("SQL012"));
    EXPECT_EQ(NombreConsulta(1234), QStringLiteral("SQL1234"));
}

} // namespace
