/*
 * Creates and upgrades the server's tables, and hands out numbers from the counters kept in one of
 * them. Tables are described once as data, in logical types, and createTable turns each
 * description into SQL for the back end in use. The functions listed in steps() return the
 * statements of one schema version each; Schema::migrate runs those above the version recorded in
 * GN_VERSI, in order, each in a transaction together with the row that records it. nextCounter
 * works apart from this, but on GN_CORMT, which the first step creates, so the migration has to
 * come first.
 */
#include "db/Schema.h"

#include "db/Database.h"
#include "db/SessionDate.h"

#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace zbs::db {

namespace {

// Logical column types. A new one needs its case in typeName, which would otherwise return an
// empty type name and so put a column without a type into the CREATE TABLE.
enum class Type { SmallInt, Integer, Numeric, VarChar, Char, Text, Timestamp, Blob };

// An aggregate filled by position, here and in the helpers below, so the order of the fields
// matters. The names are kept as plain pointers and must be string literals or live as long.
struct Column {
    const char* name;
    Type type;
    int size = 0;  // characters, or digits of a numeric
    int scale = 0; // decimals of a numeric
    bool notNull = false;
    // Carries its own quotes: "'A'" is written as DEFAULT 'A'. Null means that no DEFAULT is
    // written.
    const char* defaultValue = nullptr; // SQL text
};

// Where createTable puts the columns of auditColumns: nowhere, before the table's own columns or
// after them. It decides the column order, which matters to SQL that does not name its columns.
enum class Audit { None, First, Last };

// One table as data. An entry that ends at its key gets the audit columns at the end; one with
// further constraints has to spell out its Audit value first, as the fields are filled by
// position.
struct Table {
    const char* name;
    std::vector<Column> columns;
    // Becomes the PRIMARY KEY in this order. The index behind it serves searches by its leading
    // columns, so the order matters beyond uniqueness.
    std::vector<const char*> key;
    Audit audit = Audit::Last;
    std::vector<QString> extra = {}; // further table constraints (foreign keys), portable SQL
};

// The one place where logical types become each back end's type names. Texts longer than one character are
// varchar on both, so that values read back the same (a PostgreSQL char(n) pads with blanks, SQLite does
// not).
QString typeName(const Column& c, Backend backend) {
    switch (c.type) {
    case Type::SmallInt:
        return QStringLiteral("smallint");
    case Type::Integer:
        return QStringLiteral("integer");
    case Type::Numeric:
        // Size counts all the digits, decimals included: num("PES_FACT", 7, 2) gives numeric(7,2),
        // up to 99999.99, and num("NIT_EMPR", 15) gives numeric(15), whole numbers only.
        return c.scale ? QStringLiteral("numeric(%1,%2)").arg(c.size).arg(c.scale)
                       : QStringLiteral("numeric(%1)").arg(c.size);
    case Type::VarChar:
        return QStringLiteral("varchar(%1)").arg(c.size);
    case Type::Char:
        return c.size == 1 ? QStringLiteral("char(1)") : QStringLiteral("varchar(%1)").arg(c.size);
    case Type::Text:
        return QStringLiteral("text");
    case Type::Timestamp:
        return QStringLiteral("timestamp");
    case Type::Blob:
        // The one type whose name differs between the back ends.
        return backend == Backend::SQLite ? QStringLiteral("blob") : QStringLiteral("bytea");
    }
    return {};
}

// This and the next six helpers each build one Column, short enough for a table to be read at a
// glance below. Where there is an nn parameter, true means NOT NULL.
Column sm(const char* n, bool nn = false) {
    return {n, Type::SmallInt, 0, 0, nn};
}
Column in(const char* n, bool nn = false) {
    return {n, Type::Integer, 0, 0, nn};
}
Column num(const char* n, int digits, int scale = 0, bool nn = false) {
    return {n, Type::Numeric, digits, scale, nn};
}
Column vc(const char* n, int size, bool nn = false) {
    return {n, Type::VarChar, size, 0, nn};
}
// Takes the default before the NOT NULL flag, unlike the other helpers, so a required column
// without a default is written ch("TIP_USUA", nullptr, true).
Column ch(const char* n, const char* def = nullptr, bool nn = false) {
    return {n, Type::Char, 1, 0, nn, def};
}
Column ts(const char* n) {
    return {n, Type::Timestamp};
}
Column tx(const char* n) {
    return {n, Type::Text};
}

// Returns a reference to one static list. createTable takes begin() and end() from two separate
// calls, which is valid only because both refer to the same vector.
const std::vector<Column>& auditColumns() {
    static const std::vector<Column> audit = {vc("ACT_USUA", 8), ts("ACT_HORA"), ch("ACT_ESTA", "'A'")};
    return audit;
}

// The seven organisational levels of a contract or evaluation.
std::vector<Column> levels() {
    return {in("COD_NIV1"), in("COD_NIV2"), in("COD_NIV3"), in("COD_NIV4"),
            in("COD_NIV5"), in("COD_NIV6"), in("COD_NIV7")};
}

// Joins columns written out in braces with lists that come from a function, such as levels(), in
// the order of the arguments. A later braced part has to be spelled
// std::initializer_list<Column>{...}, since a template parameter cannot be deduced from bare
// braces.
template <class... Parts> std::vector<Column> cols(std::initializer_list<Column> first, Parts... rest) {
    std::vector<Column> out(first);
    (out.insert(out.end(), rest.begin(), rest.end()), ...);
    return out;
}

// Shared by the tables that hang from an evaluation: deleting its ED_ESTDL row deletes their rows
// too. The three columns are ED_ESTDL's whole primary key, as a foreign key needs a unique target.
const QString evaluationKey = QStringLiteral("FOREIGN KEY (COD_EMPR, RMT_EVAL, RMT_CALI) REFERENCES ED_ESTDL "
                                             "(COD_EMPR, RMT_EVAL, RMT_CALI) ON DELETE CASCADE");

// Version 1: every table the module and the closing run use.
std::vector<Table> firstTables() {
    // The statements run in list order, so a table named in a foreign key has to stand before the
    // tables that refer to it: GN_USUAR and GN_EMPRE before GN_USEMP, ED_ESTDL before ED_DEVAL. A
    // database that already records version 1 does not run this list again, so an edit here
    // reaches new databases only; a change for installed ones needs a step of its own.
    return {
        {"GN_EMPRE",
         {sm("COD_EMPR", true),
          vc("INI_EMPR", 10),
          vc("NOM_EMPR", 80, true),
          {"BMP_REPO", Type::Blob},
          num("NIT_EMPR", 15),
          sm("PAI_EMPR")},
         {"COD_EMPR"}},
        {"GN_DIGIF",
         {vc("COD_VARI", 8, true), tx("DES_VARI"), vc("VAL_VARI", 20), sm("EMP_VARI", true),
          sm("PAI_VARI", true)},
         {"COD_VARI", "EMP_VARI", "PAI_VARI"}},
        {"GN_DDIGI", {vc("COD_PROG", 8, true), vc("COD_VARI", 8, true)}, {"COD_PROG", "COD_VARI"}},
        {"GN_PROGR",
         {vc("COD_PROG", 8, true), vc("NOM_PROG", 80), vc("VER_PROG", 20), ch("TIP_PROG")},
         {"COD_PROG"}},
        {"GN_USUAR",
         {vc("COD_USUA", 8, true), vc("NOM_USUA", 80), ch("TIP_USUA", nullptr, true), vc("PER_USUA", 9),
          ch("IND_ACTI", "'S'", true), vc("MEN_USUA", 200), vc("USU_MBOX", 255), vc("PAS_MBOX", 255),
          vc("CLA_USUA", 255)},
         {"COD_USUA"}},
        {"GN_USEMP",
         {vc("COD_USUA", 8, true), sm("COD_EMPR", true)},
         {"COD_USUA", "COD_EMPR"},
         Audit::Last,
         {QStringLiteral("FOREIGN KEY (COD_USUA) REFERENCES GN_USUAR (COD_USUA) ON DELETE CASCADE"),
          QStringLiteral("FOREIGN KEY (COD_EMPR) REFERENCES GN_EMPRE (COD_EMPR) ON DELETE CASCADE")}},
        {"GN_SESPR",
         {in("RMT_IPRO", true), vc("COD_USUA", 8, true), vc("COD_PROG", 8), sm("COD_EMPR"),
          vc("DIR_IPEQ", 45), vc("PRO_TOCO", 20), ts("FEC_INGR"), ts("FEC_SALI")},
         {"RMT_IPRO"}},
        {"gn_paise",
         {sm("cod_pais", true), vc("nom_pais", 40), vc("abr_pais", 8), in("ind_pais"), sm("cod_mone")},
         {"cod_pais"}},
        {"gn_divip",
         {sm("cod_pais", true), sm("cod_dpto", true), sm("cod_mpio", true), sm("cod_loca", true),
          vc("nom_mpio", 30)},
         {"cod_pais", "cod_dpto", "cod_mpio", "cod_loca"}},
        {"gn_docum",
         {sm("cod_empr", true), in("cod_docu", true), vc("nom_docu", 40), ch("con_line", "'N'"),
          sm("cod_cons")},
         {"cod_empr", "cod_docu"}},
        {"gn_conse",
         {sm("cod_empr", true), sm("cod_cons", true), vc("nom_cons", 40), ch("per_cons"), in("num_cons")},
         {"cod_empr", "cod_cons"}},
        {"gn_perco",
         {sm("cod_empr", true), sm("cod_cons", true), sm("ano_peri", true), sm("mes_peri", true),
          in("num_cons"), in("max_cons")},
         {"cod_empr", "cod_cons", "ano_peri", "mes_peri"}},
        {"GN_CORMT",
         {sm("COD_EMPR", true), vc("NOM_TABL", 30, true), in("RMT_MAXI")},
         {"COD_EMPR", "NOM_TABL"},
         Audit::None},
        {"GN_DLOGE",
         {sm("COD_EMPR", true), in("RMT_LOGP", true), vc("COD_USUA", 8, true), vc("COD_PROG", 8, true),
          ts("FEC_PROC"), in("RMT_ERRO"), in("RMT_THRD", true), tx("TXT_ERRO")},
         {"COD_EMPR", "RMT_LOGP", "COD_USUA", "COD_PROG", "RMT_ERRO", "RMT_THRD"},
         Audit::First},
        {"GN_LOGPR",
         {sm("COD_EMPR", true), in("RMT_LOGP", true), vc("COD_USUA", 8, true), vc("COD_PROG", 8, true),
          ts("FEC_PROC"), ts("HOR_INIC"), ts("HOR_FINA"), in("NUM_ERRO"), vc("DES_LOGP", 200)},
         {"COD_EMPR", "RMT_LOGP", "COD_USUA", "COD_PROG"},
         Audit::First},
        {"GN_RGPRO",
         {sm("COD_EMPR", true), in("RMT_IPRO", true), vc("COD_PROG", 8), vc("COD_USUA", 8),
          num("COD_EMPL", 15), vc("NOM_EMPL", 80), in("NUM_RGPR"), in("NRO_REGI"), vc("DES_RGPR", 200),
          ts("FEC_INIC"), ts("FEC_FINA"), ch("IND_ESTA")},
         {"COD_EMPR", "RMT_IPRO"},
         Audit::First},
        {"GN_DLOGF",
         {sm("COD_EMPR", true), in("RMT_LOGP"), vc("COD_USUA", 8), vc("COD_PROG", 8), ts("FEC_PROC"),
          in("RMT_FLAG", true), tx("TXT_FLAG")},
         {"COD_EMPR", "RMT_FLAG"},
         Audit::First},
        {"BI_CARGO",
         {sm("COD_EMPR", true), vc("COD_CARG", 6, true), vc("NOM_CARG", 40), vc("COD_NIVE", 2)},
         {"COD_EMPR", "COD_CARG"}},
        {"BI_EMPLE",
         {sm("COD_EMPR", true), num("COD_EMPL", 15, 0, true), vc("NOM_EMPL", 25), vc("APE_EMPL", 40),
          vc("TIP_DOCU", 2), vc("COD_INTE", 15), ch("SEX_EMPL"), vc("NAC_IONA", 20), ts("FEC_NACI"),
          ch("EST_CIVI"), vc("DIR_EMPL", 80), sm("COD_PAIS"), sm("COD_DPTO"), sm("COD_MPIO"),
          vc("EML_EMPL", 80)},
         {"COD_EMPR", "COD_EMPL"}},
        {"NM_CONTR",
         cols({sm("COD_EMPR", true), num("COD_EMPL", 15, 0, true), vc("NRO_CONT", 12, true),
               vc("COD_CARG", 6), vc("COD_CCOS", 10), vc("COD_CENP", 10), vc("COD_AREA", 10),
               vc("COD_GPRO", 10), vc("COD_TNOM", 4), vc("TIP_CONT", 4), vc("TIP_SALA", 4), vc("FOR_PAGO", 4),
               sm("COD_ARBO"), vc("IDE_ARBO", 2)},
              levels(),
              std::initializer_list<Column>{in("RMT_NIVE"), ts("FEC_INGR"), ts("FEC_RETI"),
                                            ch("IND_ACTI", "'A'", true), vc("CAS_CONT", 10),
                                            vc("COD_MDEJ", 10)}),
         {"COD_EMPR", "COD_EMPL", "NRO_CONT"}},
        {"NM_MDEJA",
         {sm("COD_EMPR", true), vc("COD_MDEJ", 10, true), vc("NOM_MDEJ", 60)},
         {"COD_EMPR", "COD_MDEJ"}},
        {"NM_MAUSE",
         {sm("COD_EMPR", true), vc("COD_MAUS", 10, true), vc("NOM_MAUS", 60)},
         {"COD_EMPR", "COD_MAUS"}},
        {"ED_ESTDL",
         cols({sm("COD_EMPR", true), in("RMT_EVAL", true), sm("RMT_CALI", true), num("COD_EMPL", 15, 0, true),
               vc("NRO_CONT", 12), vc("COD_CARG", 6), vc("COD_NIVE", 2), num("COD_EVAL", 15),
               vc("CAR_EVAL", 6), ts("FEC_COMP"), sm("COD_ARBO"), vc("IDE_ARBO", 2), ch("IND_CALI"),
               in("RMT_NIVE")},
              levels(),
              std::initializer_list<Column>{vc("COD_GRUP", 4), ch("IND_CONC"), ch("EVA_PROY"),
                                            vc("NUM_ROLE", 6), ts("FEC_INIC"), ts("FEC_FINA"),
                                            ch("IND_CIER", "'N'", true), ts("FEC_CIER"), ch("TIP_CIER"),
                                            vc("MOT_CIER", 10)}),
         {"COD_EMPR", "RMT_EVAL", "RMT_CALI"}},
        {"ED_DEVAL",
         {sm("COD_EMPR", true), in("RMT_EVAL", true), sm("RMT_CALI", true), vc("COD_OBJE", 6, true),
          vc("COD_FACT", 6, true), num("PES_FACT", 7, 2), num("CAL_FACT", 7, 2)},
         {"COD_EMPR", "RMT_EVAL", "RMT_CALI", "COD_OBJE", "COD_FACT"},
         Audit::Last,
         {evaluationKey}},
        {"ED_RESEV",
         {sm("COD_EMPR", true), in("RMT_EVAL", true), sm("RMT_CALI", true), num("RES_EVAL", 7, 2),
          ts("FEC_CALC")},
         {"COD_EMPR", "RMT_EVAL", "RMT_CALI"},
         Audit::Last,
         {evaluationKey}},
        {"ED_COBJE",
         {sm("COD_EMPR", true), in("RMT_EVAL", true), sm("RMT_CALI", true), vc("COD_OBJE", 6, true),
          num("PES_OBJE", 7, 2), num("RES_OBJE", 7, 2)},
         {"COD_EMPR", "RMT_EVAL", "RMT_CALI", "COD_OBJE"},
         Audit::Last,
         {evaluationKey}},
        {"GN_NOTAS",
         {vc("FOR_NOTA", 20, true), in("RMT_NOTA", true),  vc("CAM_NOTA", 8),
          vc("CON_CAMP", 255),      ch("ALE_NOTA", "'N'"), ch("TIP_ALER", "'U'"),
          ts("FEC_ALER"),           ch("CUM_ALER", "'N'"), vc("TEM_NOTA", 50),
          ch("PRI_ALER"),           ch("COR_ALER", "'N'"), vc("USU_NOTA", 8),
          vc("USU_ALTE", 8),        ts("FEC_NOTA"),        vc("DES_NOT1", 50),
          vc("DES_NOT2", 50),       vc("DES_NOT3", 50),    vc("DES_NOT4", 50),
          vc("DES_NOT5", 50),       ch("MOS_NOTA", "'S'"), tx("LIT_NOTA")},
         {"FOR_NOTA", "RMT_NOTA"}},
        {"GN_CONOT",
         {vc("FOR_NOTA", 20, true), in("RMT_NOTA", true), sm("COD_EMPR", true), num("COD_EMPL", 15, 0, true)},
         {"FOR_NOTA", "RMT_NOTA", "COD_EMPR", "COD_EMPL"},
         Audit::First},
        {"GN_NFILE",
         {vc("FOR_NOTA", 20, true), in("RMT_NOTA", true), vc("RUT_FILE", 250, true), vc("DES_FILE", 255)},
         {"FOR_NOTA", "RMT_NOTA", "RUT_FILE"},
         Audit::First},
    };
}

// For example, ch("IND_ACTI", "'S'", true) becomes IND_ACTI char(1) DEFAULT 'S' NOT NULL.
QString columnDefinition(const Column& c, Backend backend) {
    QString out = QStringLiteral("%1 %2").arg(QLatin1String(c.name), typeName(c, backend));
    if (c.defaultValue)
        out += QStringLiteral(" DEFAULT ") + QLatin1String(c.defaultValue);
    if (c.notNull)
        out += QStringLiteral(" NOT NULL");
    return out;
}

// Builds one CREATE TABLE from a description. Names are written without quotes, so PostgreSQL
// folds them to lower case and SQLite ignores their case: the upper and lower case names in the
// lists need no special care in queries, as long as those do not quote them either.
QString createTable(const Table& t, Backend backend) {
    std::vector<Column> all;
    if (t.audit == Audit::First)
        all = auditColumns();
    all.insert(all.end(), t.columns.begin(), t.columns.end());
    if (t.audit == Audit::Last)
        all.insert(all.end(), auditColumns().begin(), auditColumns().end());
    QStringList parts;
    for (const Column& c : all)
        parts << columnDefinition(c, backend);
    QStringList key;
    for (const char* k : t.key)
        key << QLatin1String(k);
    // Table constraints come after the last column, audit columns included, because SQLite accepts
    // no column definition after a constraint.
    parts << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
    for (const QString& e : t.extra)
        parts << e;
    return QStringLiteral("CREATE TABLE %1 (\n    %2\n)")
        .arg(QLatin1String(t.name), parts.join(QStringLiteral(",\n    ")));
}

// GN_DLOGE's error number is filled by the database when the writer leaves it out, as the suite's SQL Server
// identity column does: PostgreSQL with an identity, SQLite with a trigger.
QStringList errorNumbering(Backend backend) {
    // An identity column must be NOT NULL, and on PostgreSQL the primary key makes RMT_ERRO so.
    // The column list leaves it without the flag because SQLite has to let the row in with a NULL
    // for its trigger to see. BY DEFAULT keeps a number that the writer does give.
    if (backend == Backend::PostgreSQL)
        return {QStringLiteral(
            "ALTER TABLE GN_DLOGE ALTER COLUMN RMT_ERRO ADD GENERATED BY DEFAULT AS IDENTITY")};
    // The row is stored with a NULL first and then numbered, found by its rowid because its key is
    // not complete yet. MAX skips NULLs: in an empty table the first row gets 0 + 1 = 1, and after
    // a highest number of 7 the next gets 8. The numbers run over the whole table, not per
    // company.
    return {QStringLiteral(
        "CREATE TRIGGER GN_DLOGE_RMT_ERRO AFTER INSERT ON GN_DLOGE WHEN NEW.RMT_ERRO IS NULL BEGIN "
        "UPDATE GN_DLOGE SET RMT_ERRO = (SELECT COALESCE(MAX(RMT_ERRO), 0) + 1 FROM GN_DLOGE) "
        "WHERE rowid = NEW.rowid; END")};
}

// Tables first, then what refers to them: the numbering, the indexes and a first counter row. That
// row starts GN_SESPR's counter for company 0 at 0, so the first nextCounter call on it gives 1.
QStringList firstStep(Backend backend) {
    QStringList out;
    for (const Table& t : firstTables())
        out << createTable(t, backend);
    out << errorNumbering(backend);
    out << QStringLiteral("CREATE INDEX ED_ESTDL_EMPL ON ED_ESTDL (COD_EMPR, COD_EMPL)")
        << QStringLiteral("CREATE INDEX ED_ESTDL_CIER ON ED_ESTDL (COD_EMPR, IND_CIER)")
        << QStringLiteral("CREATE INDEX NM_CONTR_EMPL ON NM_CONTR (COD_EMPR, COD_EMPL, IND_ACTI)")
        << QStringLiteral("CREATE INDEX GN_NOTAS_USUA ON GN_NOTAS (FOR_NOTA, USU_NOTA)")
        << QStringLiteral(
               "CREATE INDEX GN_DLOGE_ERRO ON GN_DLOGE (RMT_ERRO)") // the next error number on SQLite
        << QStringLiteral("INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, RMT_MAXI) VALUES (0, 'GN_SESPR', 0)");
    return out;
}

// Version 2: the history of closing runs. ED_HCIER holds one row per run (and per reopening of a run),
// ED_HDCIE one row per evaluation the run changed with its values before and after, ED_HDCOB the
// evaluation's objective partials as they were before. No foreign key to the evaluations: the history
// outlives them.
std::vector<Table> historyTables() {
    // The keys repeat those of the evaluation tables with the run's number RMT_HCIE added, so one
    // evaluation can appear in the history of several runs but only once in each. The copied
    // results and weights have the same numeric(7,2) as their sources, so nothing is rounded when
    // they are saved.
    return {
        {"ED_HCIER",
         {sm("COD_EMPR", true), in("RMT_HCIE", true), in("RMT_IPRO"), vc("COD_USUA", 8), vc("COD_PROG", 8),
          ch("TIP_PROC"), vc("MOT_CIER", 10), tx("TXT_SELE"), ts("FEC_INIC"), ts("FEC_FINA"), in("NUM_TOTA"),
          in("NUM_PROC"), in("NUM_CAMB"), in("NUM_RECH"), ch("IND_ESTA"), ch("IND_CANC", "'N'"),
          vc("USU_CANC", 8), in("RMT_ORIG"), vc("DES_HCIE", 200)},
         {"COD_EMPR", "RMT_HCIE"}},
        {"ED_HDCIE",
         {sm("COD_EMPR", true), in("RMT_HCIE", true), in("RMT_EVAL", true), sm("RMT_CALI", true),
          num("COD_EMPL", 15),
          // ED_ESTDL before and after
          ch("IND_CIER_A"), ts("FEC_CIER_A"), ch("TIP_CIER_A"), vc("MOT_CIER_A", 10), vc("USU_ESTD_A", 8),
          ts("HOR_ESTD_A"), ch("EST_ESTD_A"), ch("IND_CIER_D"), ts("FEC_CIER_D"), ch("TIP_CIER_D"),
          vc("MOT_CIER_D", 10), ts("HOR_ESTD_D"),
          // ED_RESEV before (EXI_RESE_A: whether the row existed) and after
          ch("EXI_RESE_A"), num("RES_EVAL_A", 7, 2), ts("FEC_CALC_A"), vc("USU_RESE_A", 8), ts("HOR_RESE_A"),
          ch("EST_RESE_A"), num("RES_EVAL_D", 7, 2), ts("HOR_RESE_D"),
          // ED_COBJE: rows before and after
          in("CAN_COBJ_A"), in("CAN_COBJ_D"),
          // reopened, and by which run
          ch("IND_REAB", "'N'"), in("RMT_REAB")},
         {"COD_EMPR", "RMT_HCIE", "RMT_EVAL", "RMT_CALI"}},
        {"ED_HDCOB",
         {sm("COD_EMPR", true), in("RMT_HCIE", true), in("RMT_EVAL", true), sm("RMT_CALI", true),
          vc("COD_OBJE", 6, true), num("PES_OBJE", 7, 2), num("RES_OBJE", 7, 2), vc("USU_COBJ", 8),
          ts("HOR_COBJ"), ch("EST_COBJ")},
         {"COD_EMPR", "RMT_HCIE", "RMT_EVAL", "RMT_CALI", "COD_OBJE"}},
    };
}

QStringList historyStep(Backend backend) {
    QStringList out;
    for (const Table& t : historyTables())
        out << createTable(t, backend);
    // Finds a company's history rows by the process number RMT_IPRO, which is not part of the
    // table's key.
    out << QStringLiteral("CREATE INDEX ED_HCIER_IPRO ON ED_HCIER (COD_EMPR, RMT_IPRO, IND_ESTA)");
    return out;
}

using Step = QStringList (*)(Backend);
// A step's position is its version: the first is version 1. Add new steps at the end only, and
// keep the order of the others, because databases store just the number. With a third function
// appended, a database at version 2 runs that one alone; with one inserted earlier, it would skip
// the new step and run historyStep again.
const std::vector<Step>& steps() {
    static const std::vector<Step> all = {firstStep, historyStep};
    return all;
}

// Kept out of the steps because the version has to be readable before any of them is chosen. IF
// NOT EXISTS lets every migrate call run it.
const QString versionTable = QStringLiteral("CREATE TABLE IF NOT EXISTS GN_VERSI (VER_ESQU integer NOT NULL "
                                            "PRIMARY KEY, FEC_APLI timestamp, DES_VERS varchar(200))");

// Runs one statement. The error message quotes only the statement's first line, which for a table
// is "CREATE TABLE GN_EMPRE (" instead of its whole column list.
zb::Result<void> exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        return zb::Error{QStringLiteral("Error al crear el esquema (%1): %2")
                             .arg(sql.section(u'\n', 0, 0), sqlErrorText(q))};
    return {};
}

// MAX over an empty table still returns one row, holding NULL, which toInt turns into 0: no step
// applied yet. A query that fails gives 0 as well.
int readVersion(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(VER_ESQU) FROM GN_VERSI")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace

// The version this program brings a database to; it grows by itself with the list in steps().
int Schema::currentVersion() {
    return int(steps().size());
}

// Versions count from 1 and the list from 0, so version 2 takes steps()[1]. A version out of range
// gives an empty list, not an error.
QStringList Schema::stepStatements(int version, Backend backend) {
    if (version < 1 || version > currentVersion())
        return {};
    return steps()[size_t(version - 1)](backend);
}

// Looks for the table before reading it, so that asking about a new database causes no failing
// query. The name is compared without case because PostgreSQL lists it as gn_versi and SQLite as
// it was written in the CREATE TABLE. The answer is 0 for a missing connection too.
int Schema::installedVersion() const {
    auto conn = m_db.connection();
    if (!conn)
        return 0;
    QSqlDatabase db = conn.value();
    return db.tables().contains(QStringLiteral("gn_versi"), Qt::CaseInsensitive) ? readVersion(db) : 0;
}

// Can be called at each start: on an up-to-date database it goes through the steps without running
// any. After a failed step the next call takes up again from the last version recorded.
zb::Result<void> Schema::migrate() const {
    auto conn = m_db.connection();
    if (!conn)
        return zb::Error{conn.error()};
    const Backend backend = m_db.backend();
    // Two servers starting together migrate one after the other, from the version table's creation on:
    // PostgreSQL through an advisory lock held to the end of each transaction, SQLite through the write lock
    // its writing transactions take at their start.
    auto lockSchema = [backend](QSqlDatabase& tx) -> zb::Result<void> {
        if (backend != Backend::PostgreSQL)
            return {};
        // Waits until the lock is free and needs no unlock call, since it ends with the
        // transaction. Servers only wait for each other if they all use this number, so it has to
        // stay the same from one version of the program to the next.
        return exec(tx, QStringLiteral("SELECT pg_advisory_xact_lock(72616)"));
    };
    // The lock is needed even for this statement: on PostgreSQL two sessions running CREATE TABLE
    // IF NOT EXISTS at the same moment can still collide.
    auto made = m_db.transaction([&](QSqlDatabase& tx) -> zb::Result<void> {
        if (auto locked = lockSchema(tx); !locked)
            return locked;
        return exec(tx, versionTable);
    });
    if (!made)
        return made;
    for (int version = 1; version <= currentVersion(); ++version) {
        // One step per transaction, applied by the first server that gets the lock.
        auto applied = m_db.transaction([&](QSqlDatabase& tx) -> zb::Result<void> {
            if (auto locked = lockSchema(tx); !locked)
                return locked;
            // Read under the lock, inside the transaction, because another server may have applied
            // the step while this one waited. At version 1 of 2, the first pass returns here and
            // the second runs historyStep.
            if (readVersion(tx) >= version)
                return {};
            for (const QString& sql : stepStatements(version, backend))
                if (auto done = exec(tx, sql); !done)
                    return done;
            // Recorded in the step's own transaction, so that the tables and the version number
            // change together.
            QSqlQuery q(tx);
            q.prepare(QStringLiteral("INSERT INTO GN_VERSI (VER_ESQU, FEC_APLI, DES_VERS) VALUES (?, ?, ?)"));
            q.addBindValue(version);
            q.addBindValue(SessionDate::storageText(QDateTime::currentDateTime(), backend));
            q.addBindValue(QStringLiteral("Esquema versión %1").arg(version));
            if (!q.exec())
                return zb::Error{
                    QStringLiteral("Error al registrar la versión del esquema: %1").arg(sqlErrorText(q))};
            return {};
        });
        // Later steps may build on the tables of this one, so the first failure ends the
        // migration.
        if (!applied)
            return applied;
    }
    return {};
}

// Raises the counter of a company and table by one and returns the new number. A missing row is
// created at 1; one at 41 becomes 42; one holding NULL becomes 1. Call it inside a transaction:
// the upsert then keeps the row locked until the commit, so the SELECT reads this session's
// number. Without one, another session could raise the counter between the two statements.
zb::Result<int> nextCounter(QSqlDatabase& db, int company, const QString& table) {
    // One upsert, so that two sessions creating the same counter row at once both get a number.
    QSqlQuery q(db);
    // The conflict target has to match GN_CORMT's primary key. RMT_MAXI is qualified with its
    // table name on the right because PostgreSQL would find it ambiguous between the stored row
    // and the proposed one.
    q.prepare(QStringLiteral(
        "INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, RMT_MAXI) VALUES (?, ?, 1) "
        "ON CONFLICT (COD_EMPR, NOM_TABL) DO UPDATE SET RMT_MAXI = COALESCE(GN_CORMT.RMT_MAXI, 0) + 1"));
    q.addBindValue(company);
    // Upper case in both statements, so that "ed_hcier" and "ED_HCIER" share one counter: the name
    // is stored as data here, and data is compared with its case.
    q.addBindValue(table.toUpper());
    if (!q.exec())
        return zb::Error{
            QStringLiteral("Error al generar el consecutivo de %1: %2").arg(table, sqlErrorText(q))};
    q.prepare(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = ? AND NOM_TABL = ?"));
    q.addBindValue(company);
    q.addBindValue(table.toUpper());
    if (!q.exec() || !q.next())
        return zb::Error{
            QStringLiteral("Error al leer el consecutivo de %1: %2").arg(table, sqlErrorText(q))};
    return q.value(0).toInt();
}

} // namespace zbs::db
