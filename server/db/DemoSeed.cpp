/*
 * Fills a database that has no companies with repeatable demonstration rows, then tops up the
 * evaluations to a requested total. DemoSeed::run calls seedBase, then grow, then has the database
 * gather statistics, each in its own m_db.transaction call. The seed functions take a Seeder,
 * which opens a BatchInsert for a table; rows collect there as SQL text until a flush sends them.
 * Most values come from arithmetic on the employee index, so tables written separately agree on
 * codes, contract numbers and levels. The first error returns at once through zb::Result and skips
 * what follows.
 */
#include "db/DemoSeed.h"

#include "db/Database.h"
#include "db/PasswordHash.h"
#include "db/SessionDate.h"
#include "sql/SqlLexer.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

namespace zbs::db {

namespace {

// Rows for one table sent as multi-row INSERT statements of literal values (all generated here, none typed by
// a user), so that a few hundred thousand rows take seconds on both back ends.
class BatchInsert {
public:
    // Keeps a reference to the connection, so the batch must not outlive it. The column order
    // given here is the order in which add() expects its values; add() does not compare the
    // counts, so a mismatch shows up as an SQL error at the next flush().
    BatchInsert(QSqlDatabase& db, Backend backend, const char* table, const QStringList& columns)
        : m_db(db), m_backend(backend),
          m_head(
              QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(QLatin1String(table), columns.join(u','))) {}

    // Turns the values into one parenthesised tuple at once. The 500th waiting row triggers a
    // flush, so an error returned here may concern any row added since the previous one; fewer
    // rows stay in memory until flush() is called.
    zb::Result<void> add(const QVariantList& values) {
        QStringList texts;
        for (const QVariant& v : values)
            texts << literal(v);
        m_rows << u'(' + texts.join(u',') + u')';
        return m_rows.size() >= 500 ? flush() : zb::Result<void>{};
    }

    // Sends the waiting rows as one statement; with none it succeeds without touching the
    // database, since a VALUES list cannot be empty. A load has to end with it: of 1203 rows,
    // add() sends 500 and 500, and the last 203 go out here.
    zb::Result<void> flush() {
        if (m_rows.isEmpty())
            return {};
        QSqlQuery q(m_db);
        const bool ok = q.exec(m_head + m_rows.join(u','));
        // Cleared before the result is looked at, so rows that failed are dropped and a later
        // flush does not send them again.
        m_rows.clear();
        if (!ok)
            return zb::Error{
                QStringLiteral("Error al cargar los datos de demostración: %1").arg(sqlErrorText(q))};
        return {};
    }

private:
    // Picks the SQL form from the type held in the variant, so the type a caller passes matters:
    // an int is written bare, while a QString made of digits is quoted.
    QString literal(const QVariant& v) const {
        // Must come before the switch: an invalid variant has no type id to match and would end in
        // the default branch as quoted empty text.
        if (!v.isValid() || v.isNull())
            return QStringLiteral("NULL");
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return QString::number(v.toLongLong());
        case QMetaType::Double:
            // Fixed notation with two decimals and a point, whatever the locale. The grades are
            // multiples of 0.5, so nothing is rounded away: 80.5 becomes 80.50.
            return QString::number(v.toDouble(), 'f', 2);
        case QMetaType::QDateTime:
            // Reached by real QDateTime values; stamp() returns a QString, so its dates take the
            // default branch instead.
            return zb::quoteSqlString(SessionDate::storageText(v.toDateTime(), m_backend));
        default:
            return zb::quoteSqlString(v.toString());
        }
    }

    QSqlDatabase& m_db;
    Backend m_backend;
    QString m_head;
    QStringList m_rows;
};

// Default-constructed and therefore invalid, which literal() writes as NULL. Being a QVariant, it
// can stand in a conditional expression beside QVariant(...).
const QVariant null;

// A date-time as its ISO text, which both back ends read as a timestamp; built once per distinct value, since
// making a local QDateTime consults the time zone files every time.
QString stamp(int y, int m, int d, int hour = 0) {
    static QHash<int, QString> known;
    // Packs date and hour as decimal digits: 2 January 2025 at 8 gives 2025010208. This fits a
    // 32-bit int up to the year 2147, and the two-digit fields keep different moments from sharing
    // a key. Minutes can be left out because the text is built with minute 0.
    const int key = ((y * 100 + m) * 100 + d) * 100 + hour;
    auto it = known.constFind(key);
    if (it == known.constEnd())
        it = known.insert(
            key, SessionDate::storageText(QDateTime(QDate(y, m, d), QTime(hour, 0)), Backend::SQLite));
    return *it;
}

QString at(int y, int m, int d) {
    return stamp(y, m, d);
}

// The time is a constant rather than the clock, so it is the same on every seeding.
QVariantList audit() {
    return {QStringLiteral("ZELVAR"), stamp(2025, 1, 2, 8), QStringLiteral("A")};
}

// Appends three separate values, because << with another QList joins the elements instead of
// nesting the list. It goes with withAuditNames(), which puts the names at the same end.
QVariantList withAudit(QVariantList values) {
    values << audit();
    return values;
}

// Same order as audit(); values meet columns by position, so the two must change together.
const QStringList auditNames = {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                QStringLiteral("ACT_ESTA")};

// Splits at commas without trimming, so a space after a comma would become part of the column
// name.
QStringList names(const char* list) {
    return QString::fromLatin1(list).split(u',');
}

QStringList withAuditNames(const char* list) {
    return names(list) + auditNames;
}

// Picked with i % 18, and the 13 surnames below with (i * 7 + company) % 13. As 18 and 13 share no
// factor, a full name comes back after 234 employees of a company, and the company term gives the
// same index another surname in the next company.
const char* const firstNames[] = {"ANA",     "LUIS",   "MARIA",  "CARLOS", "SOFIA",     "JUAN",
                                  "LAURA",   "PEDRO",  "CAMILA", "JORGE",  "VALENTINA", "ANDRES",
                                  "DANIELA", "FELIPE", "PAULA",  "JOSE",   "NATALIA",   "DIEGO"};
const char* const lastNames[] = {"GOMEZ RUIZ",    "PEREZ DIAZ",      "RODRIGUEZ LOPEZ", "MARTINEZ SILVA",
                                 "GARCIA MORA",   "HERNANDEZ ROJAS", "TORRES VEGA",     "RAMIREZ CRUZ",
                                 "SANCHEZ PARDO", "CASTRO LEON",     "VARGAS MEJIA",    "MORALES ORTIZ",
                                 "JIMENEZ SOTO"};

struct Position {
    const char* code;
    const char* name;
    const char* level;
};
// positionOf() addresses these by place, so the order matters: indexes 0 to 2 are for the managers
// and 3 to 7 for the rest. Inserting or removing a row means changing that arithmetic too.
const Position positions[] = {
    {"GER001", "GERENTE GENERAL", "01"}, {"DIR001", "DIRECTOR DE GESTION HUMANA", "02"},
    {"JEF001", "JEFE DE AREA", "03"},    {"COO001", "COORDINADOR", "04"},
    {"ANA001", "ANALISTA", "05"},        {"TEC001", "TECNICO", "06"},
    {"ASI001", "ASISTENTE", "07"},       {"AUX001", "AUXILIAR", "08"}};
// Used for positions and for evaluators alike: changing it shifts who is an area head as well as
// who evaluates whom.
constexpr int managers = 10; // the first employees of each company evaluate the others

// Leaves the last six digits to the index: company 1, employee 12 gives 1000012. An index of
// 1000000 or more would run into the next company's codes. The conversion comes before the
// product, so the multiplication is done in 64 bits.
qint64 employeeCode(int company, int i) {
    return qint64(company) * 1000000 + i;
}

// Employee 1 takes index 0, employees 2 and 3 index 1, and 4 to 10 index 2. From 11 on, 3 + i % 5
// runs through indexes 3 to 7: employee 11 gets 4 and employee 15 gets 3.
const Position& positionOf(int i) {
    return i == 1          ? positions[0]
           : i <= 3        ? positions[1]
           : i <= managers ? positions[2]
                           : positions[3 + i % 5];
}

// The managers, employee 1 included, are evaluated by employee 1. The others are dealt round the
// ten managers: employee 11 gets evaluator 1, 12 gets 2, 20 gets 10, and 21 starts again at 1.
int evaluatorOf(int i) {
    return i <= managers ? 1 : (i - 1) % managers + 1;
}

// Selection states: every combination of IND_CALI, IND_CONC, EVA_PROY.
struct States {
    const char* cali;
    const char* conc;
    const char* proy;
};
// Index 0, the state with N throughout, is what baseEvaluations() takes for its special cases, so
// it must stay first. The callers index with % 8, the length of this table.
const States stateCycle[] = {{"N", "N", "N"}, {"S", "N", "N"}, {"S", "S", "N"}, {"S", "S", "S"},
                             {"N", "S", "S"}, {"S", "N", "S"}, {"N", "N", "S"}, {"N", "S", "N"}};

// Built by aggregate initialisation, so the order of the fields matters to the callers. company,
// rmtEval and rmtCali together identify an evaluation and are repeated in its detail rows; closed
// may be left out and is then false.
struct Evaluation {
    int company;
    int rmtEval;
    int rmtCali;
    int employee; // index within the company
    States states;
    bool closed = false;
};

// Builds a row in the order of evaluationColumns. What e does not hold is worked out from the
// employee index with the same formulas seedPeople() uses for contracts: employee 12 of company 1
// gets contract C1-000012, levels 10, 20 and 30, and RMT_NIVE 105 in both tables. Changing one
// side alone makes evaluation and contract disagree.
QVariantList evaluationRow(const Evaluation& e) {
    const Position& pos = positionOf(e.employee);
    const int evaluator = evaluatorOf(e.employee);
    // Spreads FEC_COMP over the year by evaluation number: number 12 gives month 1 and number 23
    // gives month 12.
    const int month = e.rmtEval % 12 + 1;
    QVariantList row = {e.company,
                        e.rmtEval,
                        e.rmtCali,
                        employeeCode(e.company, e.employee),
                        QStringLiteral("C%1-%2").arg(e.company).arg(e.employee, 6, 10, QChar(u'0')),
                        QLatin1String(pos.code),
                        QLatin1String(pos.level),
                        employeeCode(e.company, evaluator),
                        QLatin1String(positionOf(evaluator).code),
                        at(2025, month, 15),
                        1,
                        QStringLiteral("01"),
                        QLatin1String(e.states.cali),
                        100 + e.employee % 7};
    // Levels 4 to 7 are filled with null rather than left out, because a missing value would shift
    // all later ones into the wrong columns.
    for (int level = 1; level <= 7; ++level)
        row << (level <= 3 ? QVariant(level * 10 + e.employee % 3) : null);
    row << QStringLiteral("G%1").arg(e.employee % 4 + 1) << QLatin1String(e.states.conc)
        << QLatin1String(e.states.proy) << QStringLiteral("ROL%1").arg(e.employee % 3 + 1) << at(2025, 1, 1)
        << at(2025, 12, 31);
    // Both branches add exactly four values, one for each closing column. The reason RET01 is one
    // of the codes seedReasons() writes to NM_MDEJA.
    if (e.closed)
        row << QStringLiteral("S") << stamp(2025, 11, 30, 17) << QStringLiteral("R")
            << QStringLiteral("RET01");
    else
        row << QStringLiteral("N") << null << null << null;
    return withAudit(row);
}

// Thirty-one names, matched by position with evaluationRow(). The compiler joins the adjoining
// pieces, so a name such as COD_EVAL may be split across two lines.
const char* const evaluationColumns = "COD_EMPR,RMT_EVAL,RMT_CALI,COD_EMPL,NRO_CONT,COD_CARG,COD_NIVE,COD_"
                                      "EVAL,CAR_EVAL,FEC_COMP,COD_ARBO,IDE_ARBO,"
                                      "IND_CALI,RMT_NIVE,COD_NIV1,COD_NIV2,COD_NIV3,COD_NIV4,COD_NIV5,COD_"
                                      "NIV6,COD_NIV7,COD_GRUP,IND_CONC,EVA_PROY,"
                                      "NUM_ROLE,FEC_INIC,FEC_FINA,IND_CIER,FEC_CIER,TIP_CIER,MOT_CIER";

// Clean has four graded factors with weights adding up to 100, BadWeights lowers the last weight,
// and Ungraded leaves the last two grades NULL.
enum class Detail { Clean, BadWeights, Ungraded };

// Two objectives of four factors whose weights add up to 100 (90 for the bad-weights case).
zb::Result<void> addDetail(BatchInsert& batch, const Evaluation& e, Detail kind) {
    struct Factor {
        const char* objective;
        const char* factor;
        double weight;
    };
    // The SQL in addDetailOf() repeats these factors, weights and their order, with k as its
    // column K; the two must change together.
    static const Factor factors[] = {
        {"OBJ1", "F01", 30}, {"OBJ1", "F02", 30}, {"OBJ2", "F03", 25}, {"OBJ2", "F04", 15}};
    // Puts four rows into the caller's batch and does not flush it, so the caller has to do that
    // after the last evaluation.
    for (int k = 0; k < 4; ++k) {
        // Replaces only the last weight, 15 by 5: 30 + 30 + 25 + 5 = 90.
        const double weight = kind == Detail::BadWeights && k == 3 ? 5.0 : factors[k].weight;
        // The remainder is taken on integers before the division by 2.0, so grades run from 50 to
        // 100 in steps of 0.5. For evaluation 1 with RMT_CALI 1, k = 0 gives 37 + 13 = 50 and a
        // grade of 75; k = 1 gives 61 and a grade of 80.5.
        const double grade = 50 + (e.rmtEval * 37 + e.rmtCali * 13 + k * 11) % 101 / 2.0;
        // The two factors of OBJ2 lose their grade and those of OBJ1 keep theirs, so the
        // evaluation is partly graded rather than blank.
        const QVariant graded = kind == Detail::Ungraded && k >= 2 ? null : QVariant(grade);
        if (auto r =
                batch.add(withAudit({e.company, e.rmtEval, e.rmtCali, QLatin1String(factors[k].objective),
                                     QLatin1String(factors[k].factor), weight, graded}));
            !r)
            return r;
    }
    return {};
}

const char* const detailColumns = "COD_EMPR,RMT_EVAL,RMT_CALI,COD_OBJE,COD_FACT,PES_FACT,CAL_FACT";

// Holds what the seed functions share during a transaction. db refers to the connection handed in
// by m_db.transaction, so a Seeder must not be kept beyond that call.
struct Seeder {
    QSqlDatabase& db;
    Backend backend;

    // Gives a new, independent batch. The caller has to flush it, since BatchInsert has no
    // destructor that sends remaining rows. With withAuditColumns false, columns must already name
    // whatever audit columns the rows carry.
    BatchInsert table(const char* name, const char* columns, bool withAuditColumns = true) {
        return BatchInsert(db, backend, name, withAuditColumns ? withAuditNames(columns) : names(columns));
    }

    template <class F>
    zb::Result<void> fill(const char* name, const char* columns, F rows, bool withAuditColumns = true) {
        // The callback adds rows and reports the first error, and then the rows still waiting are
        // dropped with the batch. On success the last partial batch is sent by the flush below, so
        // callbacks need none of their own.
        BatchInsert batch = table(name, columns, withAuditColumns);
        if (auto r = rows(batch); !r)
            return r;
        return batch.flush();
    }
};

zb::Result<void> seedCompanies(Seeder& s) {
    // These are the rows seedBase() counts on a later run to tell that the base data is already
    // there.
    if (auto r = s.fill("GN_EMPRE", "COD_EMPR,INI_EMPR,NOM_EMPR,NIT_EMPR,PAI_EMPR",
                        [](BatchInsert& b) -> zb::Result<void> {
                            if (auto r = b.add(withAudit({1, QStringLiteral("ZELVAR"),
                                                          QStringLiteral("ZELVAR DEMOSTRACION S.A."),
                                                          qint64(900123456), 169}));
                                !r)
                                return r;
                            return b.add(withAudit({2, QStringLiteral("NIMBRO"),
                                                    QStringLiteral("INDUSTRIAS NIMBRO LTDA."),
                                                    qint64(800987654), 169}));
                        });
        !r)
        return r;
    if (auto r = s.fill(
            "GN_DIGIF", "COD_VARI,DES_VARI,VAL_VARI,EMP_VARI,PAI_VARI",
            [](BatchInsert& b) -> zb::Result<void> {
                const QString adjust =
                    QStringLiteral("Permite los ajustes de tablas de evaluación (Ed_Resev, Ed_Cobje) "
                                   "y el cierre general.");
                // Z0000017 has S for company 1 and N for EMP_VARI 0, so company 2 has no row of
                // its own. Z0000020 has a single row, with EMP_VARI 0 and country 169.
                for (const QVariantList& row :
                     {QVariantList{QStringLiteral("Z0000017"), adjust, QStringLiteral("S"), 1, 0},
                      QVariantList{QStringLiteral("Z0000017"), adjust, QStringLiteral("N"), 0, 0},
                      QVariantList{QStringLiteral("Z0000020"),
                                   QStringLiteral("Envía alertas de evaluaciones cerradas por correo."),
                                   QStringLiteral("S"), 0, 169}})
                    if (auto r = b.add(withAudit(row)); !r)
                        return r;
                return {};
            });
        !r)
        return r;
    // Ties the program ZBrunal to the two variable codes written just above.
    if (auto r = s.fill(
            "GN_DDIGI", "COD_PROG,COD_VARI",
            [](BatchInsert& b) -> zb::Result<void> {
                if (auto r = b.add(withAudit({QStringLiteral("ZBrunal"), QStringLiteral("Z0000017")})); !r)
                    return r;
                return b.add(withAudit({QStringLiteral("ZBrunal"), QStringLiteral("Z0000020")}));
            });
        !r)
        return r;
    return s.fill("GN_PROGR", "COD_PROG,NOM_PROG,VER_PROG,TIP_PROG", [](BatchInsert& b) {
        return b.add(withAudit({QStringLiteral("ZBrunal"), QStringLiteral("Cierre de Evaluaciones"),
                                QStringLiteral("1.0.0"), QStringLiteral("P")}));
    });
}

zb::Result<void> seedGeography(Seeder& s) {
    if (auto r = s.fill(
            "gn_paise", "cod_pais,nom_pais,abr_pais,ind_pais,cod_mone",
            [](BatchInsert& b) -> zb::Result<void> {
                if (auto r =
                        b.add(withAudit({169, QStringLiteral("COLOMBIA"), QStringLiteral("COL"), 57, 1}));
                    !r)
                    return r;
                return b.add(withAudit({218, QStringLiteral("ECUADOR"), QStringLiteral("ECU"), 593, 2}));
            });
        !r)
        return r;
    // Zeros mark the level: mpio 0 is a department, loca 0 a municipality, and a row with all
    // three set is a part of one. So 11,0,0 is a department, 11,1,0 its city, where seedPeople()
    // places the employees, and 11,1,2 a part of that city.
    struct Place {
        int dpto, mpio, loca;
        const char* name;
    };
    static const Place places[] = {{5, 0, 0, "ANTIOQUIA"},  {5, 1, 0, "MEDELLIN"},
                                   {5, 88, 0, "BELLO"},     {11, 0, 0, "BOGOTA D.C."},
                                   {11, 1, 0, "BOGOTA"},    {11, 1, 1, "USAQUEN"},
                                   {11, 1, 2, "CHAPINERO"}, {76, 0, 0, "VALLE DEL CAUCA"},
                                   {76, 1, 0, "CALI"},      {76, 520, 0, "PALMIRA"}};
    // All places hang under country 169; country 218 gets none.
    return s.fill(
        "gn_divip", "cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio", [](BatchInsert& b) -> zb::Result<void> {
            for (const Place& p : places)
                if (auto r = b.add(withAudit({169, p.dpto, p.mpio, p.loca, QLatin1String(p.name)})); !r)
                    return r;
            return {};
        });
}

// Any company other than 1 gets the figure of company 2. Raising DemoFigures::companies would
// therefore give further companies that size, and seedCompanies() would need a row for them.
int employeesOf(int company) {
    return company == 1 ? DemoFigures::employeesCompany1 : DemoFigures::employeesCompany2;
}

// Employees of company 1 whose evaluations exist but who have no contract at all.
bool withoutContract(int company, int i) {
    // True for the last five indexes. baseEvaluations() and grow() subtract the same 5 to keep
    // these employees out of the regular evaluations, so the numbers must change together.
    return company == 1 && i > DemoFigures::employeesCompany1 - 5;
}

zb::Result<void> seedPeople(Seeder& s) {
    if (auto r = s.fill("BI_CARGO", "COD_EMPR,COD_CARG,NOM_CARG,COD_NIVE",
                        [](BatchInsert& b) -> zb::Result<void> {
                            for (int company = 1; company <= DemoFigures::companies; ++company)
                                for (const Position& p : positions)
                                    if (auto r =
                                            b.add(withAudit({company, QLatin1String(p.code),
                                                             QLatin1String(p.name), QLatin1String(p.level)}));
                                        !r)
                                        return r;
                            return {};
                        });
        !r)
        return r;
    if (auto r = s.fill(
            "BI_EMPLE",
            "COD_EMPR,COD_EMPL,NOM_EMPL,APE_EMPL,TIP_DOCU,COD_INTE,SEX_EMPL,NAC_IONA,FEC_NACI,EST_CIVI,"
            "DIR_EMPL,COD_PAIS,COD_DPTO,COD_MPIO,EML_EMPL",
            [](BatchInsert& b) -> zb::Result<void> {
                for (int company = 1; company <= DemoFigures::companies; ++company)
                    for (int i = 1; i <= employeesOf(company); ++i) {
                        const QString first = QLatin1String(firstNames[i % std::size(firstNames)]);
                        // The day, i % 28 + 1, never exceeds 28, so the birth date exists in
                        // whatever month comes out. Employee 30 gets year 1990, month 7, day 3.
                        if (auto r = b.add(withAudit(
                                {company, employeeCode(company, i), first,
                                 QLatin1String(lastNames[(i * 7 + company) % std::size(lastNames)]),
                                 QStringLiteral("CC"), QStringLiteral("I%1").arg(employeeCode(company, i)),
                                 i % 2 ? QStringLiteral("F") : QStringLiteral("M"),
                                 QStringLiteral("COLOMBIANA"), at(1960 + i % 40, i % 12 + 1, i % 28 + 1),
                                 QString(QLatin1String("SCUV").at(i % 4)),
                                 QStringLiteral("CALLE %1 # %2-%3")
                                     .arg(i % 100 + 1)
                                     .arg(i % 50 + 1)
                                     .arg(i % 90 + 10),
                                 169, 11, 1,
                                 QStringLiteral("empleado%1@demo.zelvar.invalid")
                                     .arg(employeeCode(company, i))}));
                            !r)
                            return r;
                    }
                return {};
            });
        !r)
        return r;
    return s.fill(
        "NM_CONTR",
        "COD_EMPR,COD_EMPL,NRO_CONT,COD_CARG,COD_CCOS,COD_CENP,COD_AREA,COD_GPRO,COD_TNOM,TIP_CONT,TIP_SALA,"
        "FOR_PAGO,COD_ARBO,IDE_ARBO,COD_NIV1,COD_NIV2,COD_NIV3,RMT_NIVE,FEC_INGR,FEC_RETI,IND_ACTI",
        [](BatchInsert& b) -> zb::Result<void> {
            static const char* const cycle = "AAAAAAAAAAAAAAIIPJBA"; // states by employee, 20 long
            for (int company = 1; company <= DemoFigures::companies; ++company)
                for (int i = 1; i <= employeesOf(company); ++i) {
                    // Skipped before a row is made, so the evaluations of these employees name a
                    // contract number that NM_CONTR does not hold.
                    if (withoutContract(company, i))
                        continue;
                    const QString state = QString(QLatin1Char(cycle[i % 20]));
                    // Shared by the current and the earlier contract of an employee, which differ
                    // only in number, state and dates.
                    auto contract = [&](const QString& number, const QString& st, const QString& start,
                                        const QVariant& end) {
                        return b.add(withAudit({company,
                                                employeeCode(company, i),
                                                number,
                                                QLatin1String(positionOf(i).code),
                                                QStringLiteral("CC%1").arg(i % 5 + 1),
                                                QStringLiteral("CT%1").arg(i % 3 + 1),
                                                QStringLiteral("AR%1").arg(i % 4 + 1),
                                                QStringLiteral("GP%1").arg(i % 2 + 1),
                                                QStringLiteral("MENS"),
                                                i % 6 ? QStringLiteral("IND") : QStringLiteral("FIJO"),
                                                i % 9 ? QStringLiteral("ORD") : QStringLiteral("INT"),
                                                QStringLiteral("TRAN"),
                                                1,
                                                QStringLiteral("01"),
                                                10 + i % 3,
                                                20 + i % 3,
                                                30 + i % 3,
                                                100 + i % 7,
                                                start,
                                                end,
                                                st}));
                    };
                    // Zero-padded to six digits, exactly as evaluationRow() builds it, so both
                    // tables name the contract alike.
                    const QString number = QStringLiteral("C%1-%2").arg(company).arg(i, 6, 10, QChar(u'0'));
                    const bool retired = state != QLatin1String("A");
                    // The start year is at most 2010 + 13 = 2023, so it precedes the end in 2024.
                    // Employee 14 runs from 2010-03-01 to 2024-03-28; a contract in state A has
                    // NULL as its end.
                    if (auto r = contract(number, state, at(2010 + i % 14, i % 12 + 1, 1),
                                          retired ? QVariant(at(2024, i % 12 + 1, 28)) : null);
                        !r)
                        return r;
                    // Index 19 of the cycle is A, so these employees hold one active and one ended
                    // contract. The suffix keeps the two numbers distinct, and the end in 2009
                    // lies before any start date used above.
                    if (i % 20 == 19) // an earlier, ended contract of the same employee
                        if (auto r =
                                contract(QStringLiteral("C%1-%2-A").arg(company).arg(i, 6, 10, QChar(u'0')),
                                         QStringLiteral("I"), at(2005, 2, 1), QVariant(at(2009, 12, 31)));
                            !r)
                            return r;
                }
            return {};
        });
}

zb::Result<void> seedReasons(Seeder& s) {
    static const char* const retirements[][2] = {{"RET01", "RENUNCIA VOLUNTARIA"},
                                                 {"RET02", "TERMINACION DE CONTRATO"},
                                                 {"RET03", "PENSION DE VEJEZ"},
                                                 {"RET04", "FALLECIMIENTO"}};
    static const char* const novelties[][2] = {{"NOV01", "LICENCIA NO REMUNERADA"},
                                               {"NOV02", "TRASLADO DE DEPENDENCIA"},
                                               {"NOV03", "SUSPENSION DEL CONTRATO"},
                                               {"NOV04", "INCAPACIDAD PROLONGADA"}};
    // rows arrives as a pointer to pairs, which no longer knows its length, so count must be
    // passed and must not exceed the real number of entries. Each company gets its own copy of the
    // list.
    auto fill = [&](const char* table, const char* columns, const char* const(*rows)[2], int count) {
        return s.fill(table, columns, [&](BatchInsert& b) -> zb::Result<void> {
            for (int company = 1; company <= DemoFigures::companies; ++company)
                for (int k = 0; k < count; ++k)
                    if (auto r =
                            b.add(withAudit({company, QLatin1String(rows[k][0]), QLatin1String(rows[k][1])}));
                        !r)
                        return r;
            return {};
        });
    };
    if (auto r = fill("NM_MDEJA", "COD_EMPR,COD_MDEJ,NOM_MDEJ", retirements, 4); !r)
        return r;
    return fill("NM_MAUSE", "COD_EMPR,COD_MAUS,NOM_MAUS", novelties, 4);
}

// The evaluations of the base demo: one or two per employee, every selection state, and the special cases.
QList<std::pair<Evaluation, Detail>> baseEvaluations() {
    QList<std::pair<Evaluation, Detail>> out;
    for (int company = 1; company <= DemoFigures::companies; ++company) {
        // Leaves out the five employees of company 1 with no contract; their evaluations come from
        // the special cases below.
        const int regular =
            company == 1 ? DemoFigures::employeesCompany1 - 5 : DemoFigures::employeesCompany2;
        for (int i = 1; i <= regular; ++i) {
            // The evaluation number equals the employee index. Every third employee also gets a
            // row with the same number and RMT_CALI 2, and the offset of 3 gives it another state:
            // employee 3 has S,S,S first and N,N,S second.
            out.append({{company, i, 1, i, stateCycle[i % 8]}, Detail::Clean});
            if (i % 3 == 0)
                out.append({{company, i, 2, i, stateCycle[(i + 3) % 8]}, Detail::Clean});
        }
    }
    const States open = stateCycle[0];
    // Five evaluations of each case, all in company 1, numbered from the DemoCases constants so
    // that they can be found by number. Those numbers must stay clear of the employee indexes,
    // which the loop above uses as evaluation numbers. The case without contract takes the last
    // five employees, the same ones withoutContract() picks.
    for (int k = 0; k < 5; ++k) {
        out.append({{1, DemoCases::alreadyClosedFirst + k, 1, 11 + k, open, true}, Detail::Clean});
        out.append({{1, DemoCases::withoutDetailFirst + k, 1, 16 + k, open}, Detail::Clean});
        out.append({{1, DemoCases::badWeightsFirst + k, 1, 21 + k, open}, Detail::BadWeights});
        out.append({{1, DemoCases::withoutContractFirst + k, 1, DemoFigures::employeesCompany1 - 4 + k, open},
                    Detail::Clean});
        out.append({{1, DemoCases::ungradedFirst + k, 1, 26 + k, open}, Detail::Ungraded});
    }
    return out;
}

// Needed because the cases without detail are listed as Detail::Clean, which alone would give them
// four rows. It goes by number without looking at the company, so the range must stay clear of the
// ordinary numbers of either company.
bool hasDetail(const Evaluation& e) {
    return e.rmtEval < DemoCases::withoutDetailFirst || e.rmtEval > DemoCases::withoutDetailLast;
}

zb::Result<void> seedEvaluations(Seeder& s) {
    const auto evaluations = baseEvaluations();
    BatchInsert header = s.table("ED_ESTDL", evaluationColumns);
    BatchInsert detail = s.table("ED_DEVAL", detailColumns);
    // All headers go out before the first detail row, because ED_DEVAL has a foreign key to
    // ED_ESTDL. Filling both batches in one loop would break this: with four rows per evaluation,
    // the detail batch would be sent after 125 evaluations while their headers were still waiting.
    for (const auto& [e, kind] : evaluations)
        if (auto r = header.add(evaluationRow(e)); !r)
            return r;
    if (auto r = header.flush(); !r)
        return r;
    for (const auto& [e, kind] : evaluations)
        if (hasDetail(e))
            if (auto r = addDetail(detail, e, kind); !r)
                return r;
    return detail.flush();
}

// message may be null, which is stored as NULL, and is read as UTF-8, while the other texts are
// read as Latin-1. companies gives the GN_USEMP rows and may be empty.
struct DemoUser {
    const char* code;
    const char* name;
    const char* type;
    const char* flags;
    const char* active;
    const char* message;
    QList<int> companies;
};

zb::Result<void> seedUsers(Seeder& s) {
    // The set includes users with one company and with two, an inactive one with a message, and an
    // active one with no company.
    static const DemoUser users[] = {
        {"ZELVAR", "ADMINISTRADOR ZELVAR", "C", "SSSSSNNNN", "S", nullptr, {1, 2}},
        {"DIGITA", "DIGITADOR DE EVALUACIONES", "D", "NNNNNNNNN", "S", nullptr, {1}},
        {"AUDITOR", "AUDITOR DE GESTION HUMANA", "A", "NNNNNNNNN", "S", nullptr, {1, 2}},
        {"CONSULTA", "USUARIO DE CONSULTA", "C", "SNSSSNNNN", "S", nullptr, {1}},
        {"BLOQUEO",
         "USUARIO BLOQUEADO",
         "C",
         "SSSSSNNNN",
         "N",
         "Usuario bloqueado. Consulte con el administrador del sistema.",
         {1}},
        {"SINEMPR", "USUARIO SIN EMPRESAS", "C", "SSSSSNNNN", "S", nullptr, {}},
    };
    BatchInsert rows = s.table(
        "GN_USUAR", "COD_USUA,NOM_USUA,TIP_USUA,PER_USUA,IND_ACTI,MEN_USUA,USU_MBOX,PAS_MBOX,CLA_USUA");
    BatchInsert rights = s.table("GN_USEMP", "COD_USUA,COD_EMPR");
    for (const DemoUser& u : users) {
        const QString code = QLatin1String(u.code);
        // CLA_USUA receives the hash, not the password itself. A failure here ends the seeding
        // before a row of either table is sent, since both batches stay far below 500 rows.
        auto hashed = PasswordHash::hash(DemoSeed::demoPassword(code));
        if (!hashed)
            return zb::Error{hashed.error()};
        if (auto r = rows.add(withAudit(
                {code, QLatin1String(u.name), QLatin1String(u.type), QLatin1String(u.flags),
                 QLatin1String(u.active), u.message ? QVariant(QString::fromUtf8(u.message)) : null,
                 QStringLiteral("%1@demo.zelvar.invalid").arg(code.toLower()), null, hashed.value()}));
            !r)
            return r;
        for (int company : u.companies)
            if (auto r = rights.add(withAudit({code, company})); !r)
                return r;
    }
    // Users are sent before the rights that refer to them by code.
    if (auto r = rows.flush(); !r)
        return r;
    return rights.flush();
}

zb::Result<void> seedCounters(Seeder& s) {
    if (auto r = s.fill("gn_conse", "cod_empr,cod_cons,nom_cons,per_cons,num_cons",
                        [](BatchInsert& b) -> zb::Result<void> {
                            for (const QVariantList& row :
                                 {QVariantList{1, 1, QStringLiteral("PERMANENTE"), QStringLiteral("P"), 100},
                                  QVariantList{1, 2, QStringLiteral("ANUAL"), QStringLiteral("A"), 0},
                                  QVariantList{1, 3, QStringLiteral("MENSUAL"), QStringLiteral("M"), 0}})
                                if (auto r = b.add(withAudit(row)); !r)
                                    return r;
                            return {};
                        });
        !r)
        return r;
    if (auto r = s.fill("gn_perco", "cod_empr,cod_cons,ano_peri,mes_peri,num_cons,max_cons",
                        [](BatchInsert& b) -> zb::Result<void> {
                            // The annual counter 2 uses month 0 and the monthly counter 3 a real
                            // month; counter 1 has no row here. The edge values are deliberate
                            // data to keep: in 2019 counter 2 has num_cons 11 above max_cons 10,
                            // and June 2025 has max_cons 0.
                            for (const QVariantList& row :
                                 {QVariantList{1, 2, 2019, 0, 11, 10}, QVariantList{1, 2, 2025, 0, 1, 9999},
                                  QVariantList{1, 3, 2019, 3, 5, 100}, QVariantList{1, 3, 2025, 6, 1, 0}})
                                if (auto r = b.add(withAudit(row)); !r)
                                    return r;
                            return {};
                        });
        !r)
        return r;
    return s.fill(
        "gn_docum", "cod_empr,cod_docu,nom_docu,con_line,cod_cons", [](BatchInsert& b) -> zb::Result<void> {
            // Documents 1 to 3 take the counter of the same number. Documents 4 and 5 both have
            // NULL there and differ in con_line, N against S.
            for (const QVariantList& row :
                 {QVariantList{1, 1, QStringLiteral("ACTA DE CIERRE"), QStringLiteral("S"), 1},
                  QVariantList{1, 2, QStringLiteral("CERTIFICADO ANUAL"), QStringLiteral("S"), 2},
                  QVariantList{1, 3, QStringLiteral("INFORME MENSUAL"), QStringLiteral("S"), 3},
                  QVariantList{1, 4, QStringLiteral("CONSTANCIA MANUAL"), QStringLiteral("N"), null},
                  QVariantList{1, 5, QStringLiteral("DOCUMENTO SIN CONSECUTIVO"), QStringLiteral("S"), null}})
                if (auto r = b.add(withAudit(row)); !r)
                    return r;
            return {};
        });
}

zb::Result<void> seedNotes(Seeder& s) {
    const QString form = QStringLiteral("FrmBrunal");
    if (auto r = s.fill(
            "GN_NOTAS",
            "FOR_NOTA,RMT_NOTA,CAM_NOTA,CON_CAMP,ALE_NOTA,TIP_ALER,FEC_ALER,CUM_ALER,TEM_NOTA,PRI_ALER,COR_"
            "ALER,"
            "USU_NOTA,USU_ALTE,FEC_NOTA,DES_NOT1,DES_NOT2,DES_NOT3,DES_NOT4,DES_NOT5,MOS_NOTA,LIT_NOTA",
            [&](BatchInsert& b) -> zb::Result<void> {
                // Each row has 21 values in column order, so the nulls are placeholders that
                // cannot be dropped. Note 2 carries an alert date; note 3 names a field and its
                // value, 1000012, which is employeeCode(1, 12) as text and must follow any change
                // to that formula.
                const QVariantList rows[] = {
                    {form,
                     1,
                     null,
                     null,
                     QStringLiteral("N"),
                     QStringLiteral("G"),
                     null,
                     QStringLiteral("N"),
                     QStringLiteral("Cierre semestral"),
                     null,
                     QStringLiteral("N"),
                     QStringLiteral("ZELVAR"),
                     QStringLiteral("ZELVAR"),
                     at(2025, 6, 1),
                     QStringLiteral("Cerrar las evaluaciones del semestre"),
                     QStringLiteral("antes del cierre de nómina."),
                     null,
                     null,
                     null,
                     QStringLiteral("S"),
                     QStringLiteral("Revisar primero las evaluaciones sin calificar.")},
                    {form,
                     2,
                     null,
                     null,
                     QStringLiteral("S"),
                     QStringLiteral("U"),
                     at(2025, 12, 15),
                     QStringLiteral("N"),
                     QStringLiteral("Retiros pendientes"),
                     QStringLiteral("0"),
                     QStringLiteral("N"),
                     QStringLiteral("DIGITA"),
                     QStringLiteral("ZELVAR"),
                     at(2025, 11, 20),
                     QStringLiteral("Cerrar por retiro las evaluaciones"),
                     QStringLiteral("de los contratos terminados."),
                     null,
                     null,
                     null,
                     QStringLiteral("S"),
                     null},
                    {form,
                     3,
                     QStringLiteral("COD_EMPL"),
                     QStringLiteral("1000012"),
                     QStringLiteral("N"),
                     QStringLiteral("G"),
                     null,
                     QStringLiteral("N"),
                     QStringLiteral("1000012"),
                     null,
                     QStringLiteral("N"),
                     QStringLiteral("ZELVAR"),
                     QStringLiteral("ZELVAR"),
                     at(2025, 7, 10),
                     QStringLiteral("Evaluación en revisión por el comité."),
                     null,
                     null,
                     null,
                     null,
                     QStringLiteral("S"),
                     null}};
                for (const QVariantList& row : rows)
                    if (auto r = b.add(withAudit(row)); !r)
                        return r;
                return {};
            });
        !r)
        return r;
    if (auto r = s.fill(
            "GN_CONOT", "ACT_USUA,ACT_HORA,ACT_ESTA,FOR_NOTA,RMT_NOTA,COD_EMPR,COD_EMPL",
            [&](BatchInsert& b) {
                // The audit columns come first in this table's list, so audit() goes in front and
                // the false below keeps fill() from naming them a second time. The row ties note 2
                // to employee 12 of company 1.
                return b.add(audit() + QVariantList{form, 2, 1, employeeCode(1, 12)});
            },
            false);
        !r)
        return r;
    return s.fill(
        "GN_NFILE", "ACT_USUA,ACT_HORA,ACT_ESTA,FOR_NOTA,RMT_NOTA,RUT_FILE,DES_FILE",
        [&](BatchInsert& b) {
            // Same layout with the audit values first. The row links a file to note 1 by storing
            // its path as text.
            return b.add(audit() +
                         QVariantList{form, 1,
                                      QStringLiteral("/srv/zelvar/documentos/politica-evaluacion.pdf"),
                                      QStringLiteral("Política de evaluación del desempeño")});
        },
        false);
}

// Returns the first column of the first row as an int, so it also serves for the MAX in grow(). A
// query that yields no row counts as an error; the callers use aggregates without GROUP BY, which
// yield exactly one.
zb::Result<int> countRows(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return zb::Error{
            QStringLiteral("Error al contar los datos de demostración: %1").arg(sqlErrorText(q))};
    return q.value(0).toInt();
}

// PostgreSQL checks each detail row's foreign key with a plan made when ED_ESTDL was small; after a bulk load
// that plan scans the whole table per row. Fresh statistics and plans keep the detail load linear.
zb::Result<void> refreshPlans(QSqlDatabase& db, Backend backend) {
    // Meant to run after the headers are flushed, so that ANALYZE sees them. Both statements are
    // allowed inside the open transaction of grow(), unlike DISCARD ALL.
    if (backend != Backend::PostgreSQL)
        return {};
    for (const char* sql : {"ANALYZE ED_ESTDL", "DISCARD PLANS"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql)))
            return zb::Error{
                QStringLiteral("Error al cargar los datos de demostración: %1").arg(sqlErrorText(q))};
    }
    return {};
}

// The clean detail of every evaluation of company 1 from RMT_EVAL first on, in one set-based statement that
// runs unchanged on both back ends; the same factors and grades as addDetail.
zb::Result<void> addDetailOf(QSqlDatabase& db, int first) {
    // The cross join makes four rows from each matching header and copies its audit values. F.K
    // plays the part of k in addDetail(), and the 2.0 keeps the half points that an integer
    // division would cut off.
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO ED_DEVAL (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, COD_FACT, PES_FACT, CAL_FACT, "
        "ACT_USUA, ACT_HORA, "
        "ACT_ESTA) SELECT E.COD_EMPR, E.RMT_EVAL, E.RMT_CALI, F.COD_OBJE, F.COD_FACT, F.PES_FACT, "
        "50 + ((E.RMT_EVAL * 37 + E.RMT_CALI * 13 + F.K * 11) % 101) / 2.0, E.ACT_USUA, E.ACT_HORA, "
        "E.ACT_ESTA "
        "FROM ED_ESTDL E CROSS JOIN (SELECT 'OBJ1' AS COD_OBJE, 'F01' AS COD_FACT, 30 AS PES_FACT, 0 AS K "
        "UNION ALL SELECT 'OBJ1', 'F02', 30, 1 UNION ALL SELECT 'OBJ2', 'F03', 25, 2 "
        "UNION ALL SELECT 'OBJ2', 'F04', 15, 3) F WHERE E.COD_EMPR = 1 AND E.RMT_EVAL >= ?"));
    // grow() passes a number above all that company 1 had before, so evaluations that already have
    // detail are not matched. If no header was added, the statement inserts nothing.
    q.addBindValue(first);
    if (!q.exec())
        return zb::Error{
            QStringLiteral("Error al cargar los datos de demostración: %1").arg(sqlErrorText(q))};
    return {};
}

} // namespace

// Looks for an environment variable named after the user in upper case, such as
// ZB_DEMO_PASSWORD_DIGITA. If it is unset or empty, the user code in lower case is used.
// seedUsers() hashes the result, so a changed variable has no effect on users already stored.
QString DemoSeed::demoPassword(const QString& user) {
    const QByteArray setting = qgetenv(("ZB_DEMO_PASSWORD_" + user.toUpper()).toLatin1().constData());
    return setting.isEmpty() ? user.toLower() : QString::fromUtf8(setting);
}

// Can be repeated: seedBase() adds nothing once a company exists, and grow() adds only the
// shortfall, so evaluations is a total and not an increment. The base must come first, because
// grow() refers to its employees and contracts.
zb::Result<void> DemoSeed::run(int evaluations) const {
    if (auto r = seedBase(); !r)
        return r;
    if (auto r = grow(evaluations); !r)
        return r;
    // A database in use has planner statistics; a freshly loaded one must gather them, or the first
    // selections plan as if every table were empty.
    // On PostgreSQL the owner (not a superuser) analyses its own tables; the catalog's are not its to
    // analyse.
    const bool postgres = m_db.backend() == Backend::PostgreSQL;
    return m_db.transaction([postgres](QSqlDatabase& db) -> zb::Result<void> {
        // One bare ANALYZE covers a whole SQLite database; for PostgreSQL it is replaced by one
        // statement per owned table.
        QStringList statements{QStringLiteral("ANALYZE")};
        QSqlQuery q(db);
        if (postgres) {
            statements.clear();
            if (!q.exec(QStringLiteral("SELECT format('ANALYZE %I.%I', schemaname, tablename) FROM pg_tables "
                                       "WHERE tableowner = current_user")))
                return zb::Error{
                    QStringLiteral("Error al cargar los datos de demostración: %1").arg(sqlErrorText(q))};
            // Read to the end before any statement is run, because the loop below reuses q and
            // each exec discards the open result.
            while (q.next())
                statements << q.value(0).toString();
        }
        for (const QString& sql : std::as_const(statements))
            if (!q.exec(sql))
                return zb::Error{
                    QStringLiteral("Error al cargar los datos de demostración: %1").arg(sqlErrorText(q))};
        return {};
    });
}

zb::Result<void> DemoSeed::seedBase() const {
    return m_db.transaction([&](QSqlDatabase& db) -> zb::Result<void> {
        auto companies = countRows(db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"));
        if (!companies)
            return zb::Error{companies.error()};
        // A single company is enough to skip the whole base, so a database already in use keeps
        // its rows as they are.
        if (companies.value() > 0)
            return {};
        Seeder s{db, m_db.backend()};
        // The order follows the references: evaluations use the positions, employees and contracts
        // of seedPeople(), and notes name users and an employee written earlier.
        for (auto part : {seedCompanies, seedGeography, seedPeople, seedReasons, seedEvaluations, seedUsers,
                          seedCounters, seedNotes})
            if (auto r = part(s); !r)
                return r;
        return {};
    });
}

zb::Result<void> DemoSeed::grow(int evaluations) const {
    return m_db.transaction([&](QSqlDatabase& db) -> zb::Result<void> {
        // Counts the evaluations of all companies, whereas the highest number below is taken from
        // company 1 alone, the company that receives the new ones.
        auto have = countRows(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL"));
        if (!have)
            return zb::Error{have.error()};
        auto last = countRows(
            db, QStringLiteral("SELECT COALESCE(MAX(RMT_EVAL), 0) FROM ED_ESTDL WHERE COD_EMPR = 1"));
        if (!last)
            return zb::Error{last.error()};
        Seeder s{db, m_db.backend()};
        BatchInsert header = s.table("ED_ESTDL", evaluationColumns);
        // New numbers start at 100001 or after the highest one in use. With 40 rows present, a
        // highest number of 500 and a target of 100, 60 rows get 100001 to 100060; a later target
        // of 150 adds 50 more from 100061.
        const int first = qMax(last.value(), 100000) + 1;
        const int regular = DemoFigures::employeesCompany1 - 5;
        // Zero or negative when there are already enough rows; the loop below then does not run,
        // and nothing is ever deleted to reach a lower target.
        const int missing = evaluations - have.value();
        // Goes round the employees that have a contract, starting again at 1 after the last, so
        // one employee may get several evaluations under different numbers.
        auto evaluation = [&](int k) {
            return Evaluation{1, first + k, 1, k % regular + 1, stateCycle[k % 8]};
        };
        for (int k = 0; k < missing; ++k)
            if (auto r = header.add(evaluationRow(evaluation(k))); !r)
                return r;
        // The last partial batch must be in the table before the next two steps: one gathers
        // statistics on ED_ESTDL and the other selects the new headers from it.
        if (auto r = header.flush(); !r)
            return r;
        if (auto r = refreshPlans(db, m_db.backend()); !r)
            return r;
        return addDetailOf(db, first);
    });
}

} // namespace zbs::db
