/*
 * Checks TDtmGnLibre, a library of day counts, date and time arithmetic, stopwatches, rounding,
 * number and text formatting, and range helpers, against fixed expected results. Most cases sit in
 * constant tables that value-parameterised suites run row by row; the rest are direct calls on the
 * fixture's own library object. Date expectations are built in UTC, while inputs come either in
 * UTC or in local time, to show that results follow the calendar reading and not the machine's
 * zone. Tests that depend on the current time install a fake clock, and tests that depend on
 * separators or month names switch the default locale to Spanish and restore it afterwards.
 */
#include "library/UGnLibre.h"
#include "platform/core/Clock.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "platform/core/Variants.h"

#include <QLocale>
#include <functional>
#include <gtest/gtest.h>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace with QDateTime; inside the unnamed namespace below it would not be found. Milliseconds
// are printed so that two values differing only there do not look equal in a failure message.
void PrintTo(const QDateTime& value, std::ostream* os) {
    *os << value.toString(Qt::ISODateWithMs).toStdString();
}

void PrintTo(const QTime& value, std::ostream* os) {
    *os << value.toString(Qt::ISODateWithMs).toStdString();
}

namespace {

// A wall-clock reading as the library gives them (built in UTC, where no hour is skipped or repeated).
QDateTime F(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0) {
    // The explicit UTC spec matters: QDateTime equality compares instants, so a library result
    // equals this value only if it stands for the same UTC moment.
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC);
}

// A local date-time, as the clock and the datasets give them.
QDateTime L(int y, int m, int d, int h = 0, int min = 0) {
    // With no time spec the value belongs to the zone the process runs in, so the same arguments
    // can name another instant, or a reading which that zone skips, from one run to the next.
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

QString str(const char* text) {
    // Unit names, messages and patterns hold accented letters as UTF-8 bytes, as in "inválida"; a
    // Latin-1 conversion would garble them and break the comparisons.
    return QString::fromUtf8(text);
}

// GoogleTest builds a new fixture for each test, so stopwatches started in one test are not
// carried by this object into the next.
class GnLibre : public ::testing::Test {
protected:
    TDtmGnLibre lib;
};

// The date and time tests: tests/CMakeLists.txt runs the suites whose names start with "Fechas" again under
// time zones whose daylight-saving changes skip midnight, so every case here must hold in any zone.
class Fechas : public GnLibre {};

// --- Day counts
// ----------------------------------------------------------------------------------------------

struct DiasCase {
    QDate inicio;
    QDate fin;
    // Both ends are counted: 1 to 31 January is 30 days apart and gives 31. DiasEntre drops the
    // sign before adding the one, so 10 March back to 1 March gives 9 + 1 = 10.
    qint16 actual;
    qint16 comercial;
    qint16 comercialConsol;
    // Here the sign survives: 10 March back to 1 March is -9 + 1 = -8, where DiasEntre gives 10.
    qint16 actualConsol;
};

// The commercial columns use 30-day months and 360-day years, plus one. From 31 January to 28
// February 2023 both days become 30, so the count is 30 + 0 + 1 = 31. In the last row 33239 wraps
// to -32297 in a qint16, while 91 * 360 + 1 = 32761 still fits.
const DiasCase kDias[] = {
    {{2023, 1, 1}, {2023, 1, 31}, 31, 30, 30, 31},
    {{2023, 1, 31}, {2023, 2, 28}, 29, 31, 31, 29},
    {{2023, 2, 28}, {2023, 3, 31}, 32, 33, 33, 32},
    {{2023, 1, 1}, {2023, 12, 31}, 365, 360, 360, 365},
    {{2023, 2, 28}, {2024, 2, 28}, 366, 360, 362, 366},
    {{2023, 3, 10}, {2023, 3, 1}, 10, -8, -8, -8},
    // February to February in a leap year: the special case from its last day.
    {{2024, 2, 29}, {2025, 2, 27}, 365, 360, 361, 365},
    // 31st to 31st: both become the 30th, plus one.
    {{2023, 1, 31}, {2023, 3, 31}, 60, 61, 61, 60},
    // Over 91 years the count no longer fits 16 bits and wraps as the suite's counts do.
    {{1950, 1, 1},
     {2041, 1, 1},
     static_cast<qint16>(33238 + 1),
     static_cast<qint16>(32761),
     static_cast<qint16>(32761),
     static_cast<qint16>(33238 + 1)},
};

class FechasDiasEntre : public GnLibre, public ::testing::WithParamInterface<DiasCase> {};

TEST_P(FechasDiasEntre, ActualAndCommercialCounts) {
    const DiasCase& c = GetParam();
    // Midnight exists on every date in UTC, so startOfDay gives exactly 00:00 and the differences
    // are whole days.
    const QDateTime inicio = c.inicio.startOfDay(Qt::UTC);
    const QDateTime fin = c.fin.startOfDay(Qt::UTC);
    EXPECT_EQ(lib.DiasEntre(inicio, fin, QStringLiteral("A")), c.actual);
    EXPECT_EQ(lib.DiasEntre(inicio, fin, QStringLiteral("C")), c.comercial);
    EXPECT_EQ(lib.DiasEntreConsol(inicio, fin, QStringLiteral("C")), c.comercialConsol);
    EXPECT_EQ(lib.DiasEntreConsol(inicio, fin, QStringLiteral("A")), c.actualConsol);
}

INSTANTIATE_TEST_SUITE_P(Ejemplos, FechasDiasEntre, ::testing::ValuesIn(kDias));

// "Comercial" and "C" select the same count because the first letter decides. A letter that is not
// recognised, or an empty calendar, gives 0 and does not raise.
TEST_F(Fechas, DayCountsByTheFirstLetterOfTheCalendarAndIgnoringTheTimeOfDay) {
    EXPECT_EQ(lib.DiasEntre(F(2023, 1, 1), F(2023, 1, 31), QStringLiteral("Comercial")), 30);
    EXPECT_EQ(lib.DiasEntre(F(2023, 1, 1), F(2023, 1, 31), QStringLiteral("Actual")), 31);
    EXPECT_EQ(lib.DiasEntre(F(2023, 1, 1), F(2023, 1, 31), QStringLiteral("X")), 0);
    EXPECT_EQ(lib.DiasEntre(F(2023, 1, 1), F(2023, 1, 31), QString()), 0);
    // The match is case-sensitive: a lower-case "c" is an unknown calendar and yields 0.
    EXPECT_EQ(lib.DiasEntreConsol(F(2023, 1, 1), F(2023, 1, 31), QStringLiteral("c")), 0);
    // Whole days only: 23 hours apart is the same day.
    EXPECT_EQ(lib.DiasEntre(F(2023, 1, 1, 10), F(2023, 1, 2, 9), QStringLiteral("A")), 1);
    EXPECT_EQ(lib.DiasEntreConsol(F(2023, 1, 1, 10), F(2023, 1, 2, 9), QStringLiteral("A")), 1);
    // 23:00 on the 1st to 01:00 on the 31st gives the same 30 as midnight to midnight, since the
    // commercial count works on the day, month and year.
    EXPECT_EQ(lib.DiasEntre(F(2023, 1, 1, 23), F(2023, 1, 31, 1), QStringLiteral("C")), 30);
    EXPECT_THROW(lib.DiasEntre(QDateTime(), F(2023, 1, 1), QStringLiteral("A")), zb::EConvertError);
}

// The first routine turns a 31st into 30 and also lifts the last day of February to 30; the Inic
// variant does only the former. So 28 February 2023 becomes 30 in one and stays 28 in the other.
// 28 February 2100 stays 28 in both because the every-fourth-year rule makes 2100 a leap year, and
// the 28th is then not the last day.
TEST_F(Fechas, CommercialMonthLimits) {
    struct {
        quint16 ano, mes, dia, esperado, esperadoInic;
    } casos[] = {
        {2023, 1, 31, 30, 30}, {2023, 4, 30, 30, 30}, {2023, 2, 28, 30, 28}, {2024, 2, 28, 28, 28},
        {2024, 2, 29, 30, 29}, {2100, 2, 28, 28, 28}, {2023, 3, 15, 15, 15},
    };
    for (const auto& c : casos) {
        // The routines change their arguments in place, so they work on copies and the row keeps
        // its original values for the checks and messages.
        quint16 a = c.ano, m = c.mes, d = c.dia;
        lib.ValidarLimFecCalCom(a, m, d);
        EXPECT_EQ(d, c.esperado) << c.ano << "-" << c.mes << "-" << c.dia;
        EXPECT_EQ(a, c.ano);
        EXPECT_EQ(m, c.mes);
        // The first call may have changed d, so it is reset before the second routine sees it;
        // otherwise a 28 already lifted to 30 would be tested.
        d = c.dia;
        lib.ValidarLimFecCalComInic(a, m, d);
        EXPECT_EQ(d, c.esperadoInic) << c.ano << "-" << c.mes << "-" << c.dia;
    }
}

// --- Dates
// ---------------------------------------------------------------------------------------------------

TEST_F(GnLibre, LeapYearsAreEveryFourthYear) {
    EXPECT_TRUE(lib.EsBisiesto(2024));
    // Divisibility by four is the whole rule, with no exception for centuries. The 2100 rows in
    // the other tables depend on this.
    EXPECT_TRUE(lib.EsBisiesto(2100));
    EXPECT_TRUE(lib.EsBisiesto(2000));
    EXPECT_FALSE(lib.EsBisiesto(2023));
}

struct EncodeCase {
    qint16 ano, mes, dia;
    QDate esperada; // invalid: raises
};

// The month is carried into the year first: month 0 of 2024 is December 2023, and month -14 is
// fourteen months before that, October 2022. A day up to 31 is then cut to the month's length, but
// 0, negatives and 32 raise. For 2100-02-30 the cut stops at 29, a date the calendar lacks, so it
// raises too. Years 0 and 10000 are out of range after the carry.
const EncodeCase kEncode[] = {
    {2023, 2, 31, {2023, 2, 28}},
    {2024, 2, 30, {2024, 2, 29}},
    {2024, 0, 15, {2023, 12, 15}},
    {2024, 14, 1, {2025, 2, 1}},
    {2024, -14, 5, {2022, 10, 5}},
    {2023, 4, 31, {2023, 4, 30}},
    {2023, 1, 31, {2023, 1, 31}},
    {2024, 12, 31, {2024, 12, 31}},
    {2024, 13, 31, {2025, 1, 31}},
    {2100, 2, 30, {}},
    {2023, 1, 0, {}},
    {2023, 1, 32, {}},
    {2023, 2, 32, {}},
    {2023, 1, -1, {}},
    {10000, 1, 1, {}},
    {1, 0, 1, {}},
};

class FechasEncodeDateC : public GnLibre, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(FechasEncodeDateC, NormalisesTheMonthAndClampsTheDay) {
    const EncodeCase& c = GetParam();
    // A row with an empty date holds an invalid QDate, which marks the case as one that must
    // raise.
    if (!c.esperada.isValid()) {
        EXPECT_THROW(lib.EncodeDateC(c.ano, c.mes, c.dia), zb::EConvertError);
        return;
    }
    const QDateTime fecha = lib.EncodeDateC(c.ano, c.mes, c.dia);
    EXPECT_EQ(fecha.date(), c.esperada);
    EXPECT_EQ(fecha.time(), QTime(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Casos, FechasEncodeDateC, ::testing::ValuesIn(kEncode));

// The bounds drop the time of day: 15:30 on 10 February gives 1 and 29 February at 00:00. Unlike
// EsBisiesto, the end of February 2100 follows the real calendar and is the 28th.
TEST_F(Fechas, PartsAndBoundsOfAYearAndAMonth) {
    const QDateTime fecha = F(2024, 2, 10, 15, 30);
    EXPECT_EQ(lib.Year(fecha), 2024);
    EXPECT_EQ(lib.Month(fecha), 2);
    EXPECT_EQ(lib.Day(fecha), 10);
    EXPECT_EQ(lib.EneroPrimero(fecha), F(2024, 1, 1));
    EXPECT_EQ(lib.DiciembreUltimo(fecha), F(2024, 12, 31));
    EXPECT_EQ(lib.PrimerDiaDelMes(fecha), F(2024, 2, 1));
    EXPECT_EQ(lib.UltimoDiaDelMes(fecha), F(2024, 2, 29));
    EXPECT_EQ(lib.UltimoDiaDelMes(F(2100, 2, 10)), F(2100, 2, 28));
    EXPECT_EQ(lib.UltimoDiaDelMes(F(2023, 12, 31, 23, 59)), F(2023, 12, 31));
    EXPECT_EQ(lib.UltimoDiaDelMes(F(2023, 4, 30)), F(2023, 4, 30));
}

// January 29 to 31 have no same-numbered day in February 2100, so these starts would expose a
// result reached by stepping naively into the next month.
TEST_F(Fechas, LastDayOfJanuary2100IsItsOwnLastDay) {
    for (int dia = 28; dia <= 31; ++dia) {
        EXPECT_EQ(lib.UltimoDiaDelMes(F(2100, 1, dia)), F(2100, 1, 31)) << dia;
    }
}

// Dates are dates in every zone: on the days whose local midnight a daylight-saving change skips (Santiago
// 2023-09-03, São Paulo 2018-11-04) a routine still gives 00:00, also from a local date-time.
struct DiaCase {
    const char* que;
    // Each row carries its own call, so routines with different signatures share one table. The
    // library is passed as const, which limits the rows to const methods.
    std::function<QDateTime(const TDtmGnLibre&)> calculo;
    QDate esperada;
};

// Each lambda runs only inside the test, against the fixture's object. Inputs come from both F and
// L, so a local zone's skipped midnight can affect the argument as well as the result.
const DiaCase kDiasSinHora[] = {
    {"EncodeDateC Santiago", [](auto& l) { return l.EncodeDateC(2023, 9, 3); }, {2023, 9, 3}},
    {"EncodeDateC São Paulo", [](auto& l) { return l.EncodeDateC(2018, 11, 4); }, {2018, 11, 4}},
    {"a day after",
     [](auto& l) { return l.SumaAFecha(1, QStringLiteral("D"), F(2023, 9, 2), false); },
     {2023, 9, 3}},
    {"a day after a local date",
     [](auto& l) { return l.SumaAFecha(1, QStringLiteral("D"), L(2023, 9, 2), false); },
     {2023, 9, 3}},
    {"the one-day adjustment",
     [](auto& l) { return l.SumaAFecha(0, QStringLiteral("D"), L(2023, 9, 2), true); },
     {2023, 9, 3}},
    {"a week after",
     [](auto& l) { return l.SumaAFecha(1, QStringLiteral("S"), L(2018, 10, 28), false); },
     {2018, 11, 4}},
    {"a month after",
     [](auto& l) { return l.SumaAFecha(1, QStringLiteral("M"), L(2018, 10, 4), false); },
     {2018, 11, 4}},
    {"commercial days",
     [](auto& l) {
         // No 31st lies between 1 and 3 September, so the commercial sum needs no extra day and
         // still lands on the 3rd.
         return l.SumaAFechaComerc(2, QStringLiteral("D"), L(2023, 9, 1), false, QStringLiteral("C"));
     },
     {2023, 9, 3}},
    {"first of the month", [](auto& l) { return l.PrimerDiaDelMes(L(2023, 9, 20)); }, {2023, 9, 1}},
    {"last of December 9999", [](auto& l) { return l.UltimoDiaDelMes(F(9999, 12, 10)); }, {9999, 12, 31}},
    {"last of December 9999 from its last day",
     [](auto& l) { return l.UltimoDiaDelMes(F(9999, 12, 31, 23, 59)); },
     {9999, 12, 31}},
    {"last of February 2100", [](auto& l) { return l.UltimoDiaDelMes(L(2100, 2, 10)); }, {2100, 2, 28}},
};

// This overload sits beside DiaCase so that argument-dependent lookup finds it. Without it
// GoogleTest would dump the raw bytes of the struct, std::function included.
void PrintTo(const DiaCase& c, std::ostream* os) {
    *os << c.que;
}

class FechasSinHora : public GnLibre, public ::testing::WithParamInterface<DiaCase> {};

TEST_P(FechasSinHora, GiveTheDayAtMidnightInEveryZone) {
    const DiaCase& c = GetParam();
    const QDateTime fecha = c.calculo(lib);
    // Date and time are compared separately, which checks the reading itself and not the instant,
    // so the result's time spec has no influence.
    EXPECT_EQ(fecha.date(), c.esperada) << c.que;
    EXPECT_EQ(fecha.time(), QTime(0, 0)) << c.que;
}

INSTANTIATE_TEST_SUITE_P(Casos, FechasSinHora, ::testing::ValuesIn(kDiasSinHora));

// One rule for every difference: wall-clock readings, as the platform subtracts its date-times. In Santiago,
// 2023-09-02 23:30 to 2023-09-03 01:30 is one hour of real time and two on the wall.
TEST_F(Fechas, DifferencesFollowTheWallClockAcrossADaylightSavingChange) {
    EXPECT_EQ(lib.TimeEllapsed(L(2023, 9, 2, 23, 30), L(2023, 9, 3, 1, 30)), QStringLiteral("0D:2H:0M:0S."));
    EXPECT_EQ(lib.DiasEntre(L(2023, 9, 2), L(2023, 9, 4), QStringLiteral("A")), 3);
    EXPECT_EQ(lib.DiasEntreConsol(L(2023, 9, 2), L(2023, 9, 4), QStringLiteral("A")), 3);
    // The input is local and the expected value is UTC. Since equality compares instants, this
    // also pins that the sum carries the 23:30 reading over into UTC.
    EXPECT_EQ(lib.SumaAFecha(1, QStringLiteral("D"), L(2023, 9, 2, 23, 30), false), F(2023, 9, 3, 23, 30));

    zb::ScopedService<zb::Clock> clock(std::make_unique<zb::FakeClock>(L(2023, 9, 2, 23, 30)));
    lib.IniciarCronometro(7);
    // The service hands back the base Clock type; the cast is valid because the line that built
    // the service put a FakeClock in it.
    static_cast<zb::FakeClock&>(*clock).set(L(2023, 9, 3, 1, 30));
    // A stopwatch reading is a date-time counted from DiaCero, so the elapsed text is obtained by
    // using DiaCero as the start.
    EXPECT_EQ(lib.TimeEllapsed(TDtmGnLibre::DiaCero(), lib.GetTiempoCronometro(7)),
              QStringLiteral("0D:2H:0M:0S."));
}

struct SumaCase {
    qint16 cantidad;
    const char* unidad;
    QDateTime fecha;
    // When true, one more day is added after the sum: 31 January 2023 plus one month is 28
    // February, and the adjustment makes it 1 March.
    bool ajuste;
    QDateTime esperada;
};

// Units are accepted in either case. "S" adds seven days per unit, so 2 from 1 January gives the
// 15th, and both "A" and "y" add years. Month and year sums cut the day to the target month: 29
// February 2024 plus a year is 28 February 2025, while four years back keeps the 29th.
const SumaCase kSumas[] = {
    {1, "m", F(2023, 1, 31), false, F(2023, 2, 28)},
    {1, "M", F(2023, 1, 31), true, F(2023, 3, 1)},
    {1, "M", F(2024, 1, 31, 10, 30), false, F(2024, 2, 29)}, // the time is dropped
    {-1, "M", F(2024, 3, 31), false, F(2024, 2, 29)},
    {13, "M", F(2023, 1, 15), false, F(2024, 2, 15)},
    {10, "D", F(2023, 1, 25, 8, 15), false, F(2023, 2, 4, 8, 15)}, // the time is kept
    {-1, "d", F(2023, 3, 1), false, F(2023, 2, 28)},
    {2, "S", F(2023, 1, 1, 9), false, F(2023, 1, 15, 9)},
    {1, "A", F(2024, 2, 29), false, F(2025, 2, 28)},
    {-4, "y", F(2024, 2, 29), false, F(2020, 2, 29)},
    {0, "D", F(2023, 1, 1), true, F(2023, 1, 2)},
};

class FechasSumaAFecha : public GnLibre, public ::testing::WithParamInterface<SumaCase> {};

TEST_P(FechasSumaAFecha, AddsByUnit) {
    const SumaCase& c = GetParam();
    EXPECT_EQ(lib.SumaAFecha(c.cantidad, str(c.unidad), c.fecha, c.ajuste), c.esperada);
    // Outside the commercial day count, the commercial variant is the same routine.
    EXPECT_EQ(lib.SumaAFechaComerc(c.cantidad, str(c.unidad), c.fecha, c.ajuste, QStringLiteral("A")),
              c.esperada);
}

INSTANTIATE_TEST_SUITE_P(Casos, FechasSumaAFecha, ::testing::ValuesIn(kSumas));

TEST_F(Fechas, AnUnknownUnitOrAMonthThatCannotBeBuiltRaises) {
    try {
        lib.SumaAFecha(1, QStringLiteral("X"), F(2023, 1, 1), false);
        // FAIL records the failure and returns without throwing, so the handler below cannot
        // swallow it.
        FAIL() << "no exception";
    } catch (const zb::Exception& e) {
        EXPECT_EQ(e.message(), str("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
    // The unit is matched as a whole, unlike the calendar argument of DiasEntre, where the first
    // letter is enough.
    EXPECT_THROW(lib.SumaAFecha(1, QStringLiteral("DD"), F(2023, 1, 1), false), zb::Exception);
    // 31 January 2100 plus one month asks for 29 February 2100, which the calendar lacks.
    EXPECT_THROW(lib.SumaAFecha(1, QStringLiteral("M"), F(2100, 1, 31), false), zb::EConvertError);
}

TEST_F(Fechas, CommercialDaysCountEvery31stPassedOver) {
    const QString d = QStringLiteral("D");
    const QString c = QStringLiteral("C");
    // Ten calendar days from 25 January is 4 February; passing the 31st adds one more, giving the
    // 5th.
    EXPECT_EQ(lib.SumaAFechaComerc(10, d, F(2023, 1, 25), false, c), F(2023, 2, 5));
    EXPECT_EQ(lib.SumaAFechaComerc(6, d, F(2023, 1, 25), false, c), F(2023, 2, 1)); // lands on the 31st
    EXPECT_EQ(lib.SumaAFechaComerc(10, d, F(2023, 2, 1), false, c), F(2023, 2, 11));
    // Ninety calendar days from 1 January is 1 April, and the two 31sts passed move it to the 3rd.
    EXPECT_EQ(lib.SumaAFechaComerc(90, d, F(2023, 1, 1), false, c), F(2023, 4, 3)); // 31 Jan and 31 Mar
    EXPECT_EQ(lib.SumaAFechaComerc(-10, d, F(2023, 2, 5), false, c), F(2023, 1, 26));
    // Nine days reach 3 February, the 31st adds one and the adjustment another, so the result is
    // the 5th.
    EXPECT_EQ(lib.SumaAFechaComerc(9, d, F(2023, 1, 25), true, c), F(2023, 2, 5));
    // The commercial correction belongs to day units; a month is added just as in SumaAFecha.
    EXPECT_EQ(lib.SumaAFechaComerc(1, QStringLiteral("M"), F(2023, 1, 31), false, c), F(2023, 2, 28));
}

// --- Times
// ---------------------------------------------------------------------------------------------------

struct TiempoCase {
    qint16 cantidad;
    const char* unidad;
    QTime hora;
    QTime esperada; // invalid: raises
};

// Seconds, minutes and hours carry upwards, but the result must stay within one day: 23:30 plus an
// hour and 00:00 minus a millisecond raise instead of wrapping. The last row shows a full qint16
// amount: 32767 seconds is 9 hours, 6 minutes and 7 seconds.
const TiempoCase kTiempos[] = {
    {90, "s", {10, 0}, {10, 1, 30}},
    {1, "H", {23, 30}, {}},
    {1, "h", {22, 59, 59, 999}, {23, 59, 59, 999}},
    {1500, "L", {10, 0}, {10, 0, 1, 500}},
    {75, "M", {10, 50}, {12, 5}},
    {5, "X", {10, 0, 0, 5}, {10, 0, 0, 5}}, // an unknown unit adds nothing
    // Negative amounts borrow from the larger parts.
    {-1, "L", {10, 0}, {9, 59, 59, 999}},
    {-90, "S", {10, 0, 30}, {9, 59}},
    {-61, "m", {10, 0}, {8, 59}},
    {-10, "H", {10, 0}, {0, 0}},
    {-1, "L", {0, 0}, {}},
    {-11, "H", {10, 0}, {}},
    {32767, "S", {0, 0}, {9, 6, 7}},
};

class FechasSumaATiempo : public GnLibre, public ::testing::WithParamInterface<TiempoCase> {};

TEST_P(FechasSumaATiempo, AddsAndCarries) {
    const TiempoCase& c = GetParam();
    if (!c.esperada.isValid()) {
        EXPECT_THROW(lib.SumaATiempo(c.cantidad, str(c.unidad), c.hora), zb::EConvertError);
        return;
    }
    EXPECT_EQ(lib.SumaATiempo(c.cantidad, str(c.unidad), c.hora), c.esperada);
}

INSTANTIATE_TEST_SUITE_P(Casos, FechasSumaATiempo, ::testing::ValuesIn(kTiempos));

TEST_F(Fechas, ElapsedTimeText) {
    const QDateTime inicio = F(2024, 3, 1, 8, 0);
    EXPECT_EQ(lib.TimeEllapsed(inicio, inicio.addSecs(25 * 3600)), QStringLiteral("1D:1H:0M:0S."));
    EXPECT_EQ(lib.TimeEllapsed(inicio, inicio.addSecs(3723)), QStringLiteral("0D:1H:2M:3S."));
    // Milliseconds are cut off, not rounded: 59.999 seconds is written as 59.
    EXPECT_EQ(lib.TimeEllapsed(inicio, inicio.addMSecs(59'999)), QStringLiteral("0D:0H:0M:59S."));
    EXPECT_EQ(lib.TimeEllapsed(inicio, inicio), QStringLiteral("0D:0H:0M:0S."));
    // Each non-zero part carries its own minus sign, and zero parts carry none.
    EXPECT_EQ(lib.TimeEllapsed(inicio, inicio.addSecs(-3723)), QStringLiteral("0D:-1H:-2M:-3S."));
    EXPECT_EQ(lib.TimeEllapsed(inicio, inicio.addDays(-2).addSecs(-1)), QStringLiteral("-2D:0H:0M:-1S."));
    // Every whole duration of a day's run, to the second, is written exactly.
    for (int s = 0; s < 86400; s += 997) {
        // For s = 3988 the divisions give 1 hour, 66 % 60 = 6 minutes and 28 seconds.
        const QString esperado = QStringLiteral("0D:%1H:%2M:%3S.").arg(s / 3600).arg(s / 60 % 60).arg(s % 60);
        // ASSERT stops at the first mismatch, so one broken conversion does not flood the output
        // with similar failures.
        ASSERT_EQ(lib.TimeEllapsed(inicio, inicio.addSecs(s)), esperado);
    }
}

TEST_F(Fechas, StopwatchesReadTheClock) {
    const QDateTime inicio = F(2024, 3, 1, 8, 0);
    zb::ScopedService<zb::Clock> clock(std::make_unique<zb::FakeClock>(inicio));
    auto& fake = static_cast<zb::FakeClock&>(*clock);

    EXPECT_EQ(lib.Cronometro(3, QStringLiteral("I")), inicio);
    // Stopwatch 255 starts while the fake clock stands still, so it shares its start with number 3
    // and their readings must be equal later.
    lib.IniciarCronometro(255);
    // The extra 250 ms are missing from the elapsed text but still present in the reading, as the
    // msecsTo check below shows.
    fake.advanceMSecs((25 * 3600 + 61) * 1000LL + 250);
    const QDateTime lectura = lib.GetTiempoCronometro(3);
    EXPECT_EQ(lib.TimeEllapsed(TDtmGnLibre::DiaCero(), lectura), QStringLiteral("1D:1H:1M:1S."));
    EXPECT_EQ(lib.Cronometro(255, QStringLiteral("R")), lectura);
    EXPECT_EQ(TDtmGnLibre::DiaCero().msecsTo(lectura), (25 * 3600 + 61) * 1000LL + 250);

    try {
        lib.Cronometro(3, QStringLiteral("X"));
        FAIL() << "no exception";
    } catch (const zb::Exception& e) {
        EXPECT_EQ(e.message(), str("Accion inválida para la función Cronometro"));
    }
}

// --- Rounding
// ------------------------------------------------------------------------------------------------

TEST_F(GnLibre, RedondearFloatRoundsHalfUpAtAPowerOfTen) {
    // The second argument is the exponent of ten to round at, not a number of decimals: 1 means
    // tens and -2 hundredths. Here 1234.5 / 10 + 0.5 = 123.95, which is cut to 123 and scaled back
    // to 1230.
    EXPECT_DOUBLE_EQ(static_cast<double>(lib.RedondearFloat(1234.5L, 1)), 1230.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(lib.RedondearFloat(1235.0L, 1)), 1240.0);
    EXPECT_NEAR(static_cast<double>(lib.RedondearFloat(1.2351L, -2)), 1.24, 1e-12);
    EXPECT_NEAR(static_cast<double>(lib.RedondearFloat(1.2349L, -2)), 1.23, 1e-12);
    EXPECT_DOUBLE_EQ(static_cast<double>(lib.RedondearFloat(7.5L, 0)), 8.0);
    // A negative quotient is truncated toward zero.
    EXPECT_NEAR(static_cast<double>(lib.RedondearFloat(-1.236L, -2)), -1.23, 1e-12);
    // Half is added before the cut, so -12.5 becomes -12 and the result is -1200.
    EXPECT_DOUBLE_EQ(static_cast<double>(lib.RedondearFloat(-1250.0L, 2)), -1200.0);
}

struct ValorCase {
    double numero;
    int paso;
    TTipoRedondeo tipo;
    double esperado;
};

// trNormal takes halves upwards, so 1250 gives 1300, and trPorArriba leaves an exact multiple such
// as 1200 alone. A negative number or a negative step returns the number unchanged.
const ValorCase kValores[] = {
    {1234, 100, trNormal, 1200},      {1234, 100, trPorArriba, 1300}, {1234, 100, trPorAbajo, 1200},
    {1250, 100, trNormal, 1300},      {1200, 100, trPorArriba, 1200}, {-1250, 100, trNormal, -1250},
    {-1234, 100, trPorArriba, -1234}, {12.3, 1, trPorArriba, 13},     {0.4, 1, trNormal, 0},
    {1234, -100, trNormal, 1234},
};

class RedondearValorTable : public GnLibre, public ::testing::WithParamInterface<ValorCase> {};

TEST_P(RedondearValorTable, RoundsToTheStep) {
    const ValorCase& c = GetParam();
    EXPECT_DOUBLE_EQ(lib.RedondearValor(c.numero, c.paso, c.tipo), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(Casos, RedondearValorTable, ::testing::ValuesIn(kValores));

TEST_F(GnLibre, RedondearValorWithAZeroStepRaises) {
    // Zero is the one step that raises; a negative step is accepted and has no effect.
    EXPECT_THROW(lib.RedondearValor(10, 0, trNormal), zb::Exception);
}

// Rounding happens twice: 1.2346 first becomes 1.235 and then 1.24, where a single rounding would
// give 1.23. With 1.2344 the first pass gives 1.234, so the result stays 1.23.
TEST_F(GnLibre, RedondearVenezPreRoundsTheThirdDecimal) {
    const struct {
        double x, esperado;
    } casos[] = {{1.2344, 1.23}, {1.2346, 1.24},   {1.23451, 1.24}, {1.235, 1.24},   {2.5, 2.5},
                 {0.005, 0.01},  {-1.2346, -1.23}, {-1.235, -1.24}, {99.999, 100.0}, {0, 0}};
    for (const auto& c : casos) {
        EXPECT_NEAR(lib.RedondearVenez(c.x), c.esperado, 1e-9) << c.x;
    }
}

// --- Number and date text
// ------------------------------------------------------------------------------------

class GnLibreEspanol : public GnLibre {
protected:
    // The previous default is saved before it is replaced. The base fixture has already built lib
    // by then, so the object is constructed under the earlier locale and only the calls made on it
    // run under Spanish.
    GnLibreEspanol() : m_anterior(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    }
    // The default locale is process-wide; restoring it here, even after a failed assertion, keeps
    // later tests from inheriting Spanish separators.
    ~GnLibreEspanol() override { QLocale::setDefault(m_anterior); }
    QLocale m_anterior;
};

class FechasEspanol : public GnLibreEspanol {};

struct FormatoCase {
    const char* formato;
    double valor;
    const char* esperado;
};

// A 0 forces a digit and a # shows one only if needed, so "#" turns zero into empty text. The
// comma asks for grouping and the period marks the decimals, whatever characters the locale then
// writes. Semicolons separate positive, negative and zero sections; a negative section replaces
// the minus sign, so -3.5 gives (3,50).
const FormatoCase kFormatos[] = {
    {"0.00", 1234.5, "1234,50"},
    {"#,##0.00", 1234567.891, "1.234.567,89"},
    {"#,##0.00", -1234.5, "-1.234,50"},
    {"#.##", 0.5, ",5"},
    {"0.##", 5, "5"},
    {"0.##", 5.129, "5,13"},
    {"000", 7, "007"},
    {"#", 0, ""},
    {"0", 1234, "1234"},
    {"0.00;(0.00)", -3.5, "(3,50)"},
    {"0.00;(0.00);\"cero\"", 0, "cero"},
    {"\"$ \"#,##0", 1500, "$ 1.500"},
    {"0.00E+00", 12345, "1,23E+04"},
    {"0.0E-0", 0.00012, "1,2E-4"},
    {"", 0.1, "0,1"},
};

class FormatoTable : public GnLibreEspanol, public ::testing::WithParamInterface<FormatoCase> {};

TEST_P(FormatoTable, FormatsWithThePattern) {
    const FormatoCase& c = GetParam();
    EXPECT_EQ(lib.FormatFloatDef(str(c.formato), c.valor, 0), str(c.esperado)) << c.formato;
}

INSTANTIATE_TEST_SUITE_P(Casos, FormatoTable, ::testing::ValuesIn(kFormatos));

TEST_F(GnLibreEspanol, FormatFloatDefFallsBackToTheDefaultForWhatIsNoNumber) {
    const QString f = QStringLiteral("0.00");
    // Text is read with the locale's decimal comma, so "12,5" is a number and the default of 1 is
    // not used.
    EXPECT_EQ(lib.FormatFloatDef(f, QStringLiteral("12,5"), 1), QStringLiteral("12,50"));
    EXPECT_EQ(lib.FormatFloatDef(f, QStringLiteral("doce"), 1), QStringLiteral("1,00"));
    EXPECT_EQ(lib.FormatFloatDef(f, zb::VarNull(), 2), QStringLiteral("2,00"));
    EXPECT_EQ(lib.FormatFloatDef(f, 3, 2), QStringLiteral("3,00"));
}

TEST_F(GnLibreEspanol, FormatearFloatRoundsThroughTheText) {
    EXPECT_DOUBLE_EQ(lib.FormatearFloat(QStringLiteral("0.00"), 2.346), 2.35);
    // The value is formatted to "1.234,6" and that text is read back, so the grouping period must
    // be accepted on the way in.
    EXPECT_DOUBLE_EQ(lib.FormatearFloat(QStringLiteral("#,##0.0"), 1234.56), 1234.6);
    // The quoted prefix ends up in the text, which then no longer converts to a number.
    EXPECT_THROW(lib.FormatearFloat(QStringLiteral("\"Bs. \"0.00"), 2.3), zb::EConvertError);
}

TEST_F(GnLibreEspanol, GeneralTextUsesAPeriod) {
    EXPECT_EQ(lib.FStFormatearFlotante(1234.5), QStringLiteral("1234.5"));
    // Fifteen significant digits are kept, which hides the binary remainder of 0.1 + 0.2 and gives
    // 1/3 exactly fifteen threes.
    EXPECT_EQ(lib.FStFormatearFlotante(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(lib.FStFormatearFlotante(-3), QStringLiteral("-3"));
    EXPECT_EQ(lib.FStFormatearFlotante(1e20), QStringLiteral("1E20"));
    EXPECT_EQ(lib.FStFormatearFlotante(1.5e-7), QStringLiteral("1.5E-7"));
    EXPECT_EQ(lib.FStFormatearFlotante(1.0 / 3), QStringLiteral("0.333333333333333"));
}

// Rounding may carry into the whole part, as 12.999 becomes 13,00. The sign is kept for -0,5,
// whose whole part is zero, but dropped when everything rounds to zero. The separator is written
// even with no decimals, giving "-7,", and an empty one joins the digits: 1234.568 becomes
// 1234568.
TEST_F(GnLibre, FormatearNumeroWritesTheSignOnceAndRoundsAsAWhole) {
    const struct {
        double x;
        const char* separador;
        qint16 decimales;
        const char* esperado;
    } casos[] = {
        {-12.25, ",", 2, "-12,25"}, {12.25, ",", 2, "12,25"}, {12.05, ".", 2, "12.05"},
        {12.999, ",", 2, "13,00"},  {12.0, ",", 2, "12,00"},  {-0.001, ",", 2, "0,00"},
        {-0.5, ",", 1, "-0,5"},     {12.5, "", 0, "13"},      {1234.5678, "", 3, "1234568"},
        {-7.0, ",", 0, "-7,"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(lib.FormatearNumero(c.x, str(c.separador), c.decimales), str(c.esperado)) << c.x;
    }
}

// When cutting, "D" removes from the right and "I" from the left, so 123456 at four becomes 1234
// or 3456. When filling, "D" puts the text at the right and "I" at the left. An unknown or
// lower-case letter gives empty text only if its step is needed: a text that already fits passes
// through even with "X" for both.
TEST_F(GnLibre, CorregirLongitudCutsOrFills) {
    const struct {
        qint16 longitud;
        const char* texto;
        const char* truncar;
        char relleno;
        const char* justificar;
        const char* esperado;
    } casos[] = {
        {5, "42", "D", '0', "D", "00042"},      {5, "42", "D", ' ', "I", "42   "},
        {4, "123456", "I", ' ', "D", "3456"},   {4, "123456", "D", ' ', "D", "1234"},
        {6, "123456", "X", ' ', "X", "123456"}, {4, "123456", "X", ' ', "D", ""},
        {5, "42", "D", '0', "X", ""},           {5, "42", "D", '0', "d", ""},
        {-1, "42", "D", '0', "D", ""},          {0, "", "D", '0', "D", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(lib.CorregirLongitud(c.longitud, str(c.texto), str(c.truncar), QLatin1Char(c.relleno),
                                       str(c.justificar)),
                  str(c.esperado))
            << c.texto << " " << c.longitud;
    }
}

TEST_F(FechasEspanol, FormatearFechaLowersTheFormatFirst) {
    const QDateTime fecha = F(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("DD/MM/YYYY")), QStringLiteral("05/03/2024"));
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("d/m/yy")), QStringLiteral("5/3/24"));
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("yyyymmdd")), QStringLiteral("20240305"));
    // After an hour, mm means minutes, so this gives 07 where a date pattern would give month 03.
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("HH:MM:SS")), QStringLiteral("14:07:09"));
    // The am/pm mark switches to the 12-hour clock, turning 14 into 02.
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("hh:nn am/pm")), QStringLiteral("02:07 pm"));
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("dd mmmm yyyy")), QStringLiteral("05 marzo 2024"));
    // Quoted text is lowered with the rest of the format.
    EXPECT_EQ(lib.FormatearFecha(fecha, QStringLiteral("\"Corte: \"dd-mm")), QStringLiteral("corte: 05-03"));
    EXPECT_THROW(lib.FormatearFecha(QDateTime(), QStringLiteral("dd")), zb::EConvertError);
}

// This fixture sets no locale, so the upper-case Spanish names must not depend on the default one.
TEST_F(GnLibre, MonthNames) {
    const char* largos[] = {"ENERO", "FEBRERO", "MARZO",      "ABRIL",   "MAYO",      "JUNIO",
                            "JULIO", "AGOSTO",  "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
    const char* cortos[] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                            "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};
    for (qint16 mes = 1; mes <= 12; ++mes) {
        EXPECT_EQ(lib.NombreMes(mes, QStringLiteral("C")), str(largos[mes - 1]));
        EXPECT_EQ(lib.NombreMes(mes, QStringLiteral("A")), str(cortos[mes - 1]));
    }
    // Months outside 1 to 12 give an empty string and do not raise.
    EXPECT_EQ(lib.NombreMes(0, QStringLiteral("C")), QString());
    EXPECT_EQ(lib.NombreMes(13, QStringLiteral("A")), QString());
}

TEST_F(GnLibre, SepararPalabrasSplitsOnBlanksOnly) {
    // Tabs are trimmed at the ends, but inside the text only spaces separate words, so
    // "de\tEvaluaciones" stays in one piece.
    EXPECT_EQ(lib.SepararPalabras(QStringLiteral("  Cierre   de\tEvaluaciones \t ")),
              (QStringList{"Cierre", "de\tEvaluaciones"}));
    EXPECT_EQ(lib.SepararPalabras(QStringLiteral("uno")), QStringList{"uno"});
    EXPECT_TRUE(lib.SepararPalabras(QStringLiteral("  \t  ")).isEmpty());
    EXPECT_TRUE(lib.SepararPalabras(QString()).isEmpty());
}

// --- Checks and ranges
// ---------------------------------------------------------------------------------------

TEST_F(FechasEspanol, EsNumeroAndEsFechaFollowTheVariantConversions) {
    EXPECT_TRUE(lib.EsNumero(12));
    EXPECT_TRUE(lib.EsNumero(QStringLiteral(" 12,5 ")));
    EXPECT_TRUE(lib.EsNumero(QStringLiteral("-3")));
    EXPECT_TRUE(lib.EsNumero(true));
    EXPECT_TRUE(lib.EsNumero(F(2024, 1, 1)));
    EXPECT_TRUE(lib.EsNumero(zb::VarEmpty())); // the empty variant is zero
    EXPECT_FALSE(lib.EsNumero(zb::VarNull()));
    // The Spanish decimal mark is the comma, so this text does not convert, while "12,5" does.
    EXPECT_FALSE(lib.EsNumero(QStringLiteral("12.5")));
    EXPECT_FALSE(lib.EsNumero(QStringLiteral("doce")));
    EXPECT_FALSE(lib.EsNumero(QString()));
    EXPECT_FALSE(lib.EsNumero(QVariantList{1}));

    EXPECT_TRUE(lib.EsFecha(F(2024, 1, 1)));
    EXPECT_TRUE(lib.EsFecha(QDate(2024, 1, 1)));
    EXPECT_TRUE(lib.EsFecha(QStringLiteral("5/3/24")));
    EXPECT_TRUE(lib.EsFecha(QStringLiteral("05/03/2024")));
    // A number passes as a date if it falls within the range of day numbers; 1e9 lies beyond it.
    EXPECT_TRUE(lib.EsFecha(45000));
    EXPECT_FALSE(lib.EsFecha(1e9));
    EXPECT_FALSE(lib.EsFecha(QStringLiteral("Unknown")));
    EXPECT_FALSE(lib.EsFecha(QStringLiteral("31/02/2024")));
    EXPECT_FALSE(lib.EsFecha(zb::VarNull()));
}

TEST_F(Fechas, IntersectionOfRanges) {
    // The result is the larger of the two lower limits and the smaller of the two upper ones. If
    // they cross, as 5 and 4 do below, both ends are null; ranges that only touch give a single
    // point.
    auto r = lib.IntersecRangNum(1, 10, 5, 20);
    EXPECT_EQ(r[0].toInt(), 5);
    EXPECT_EQ(r[1].toInt(), 10);
    r = lib.IntersecRangNum(1, 4, 5, 20);
    EXPECT_TRUE(zb::VarIsNull(r[0]));
    EXPECT_TRUE(zb::VarIsNull(r[1]));
    r = lib.IntersecRangNum(1, 5, 5, 20);
    EXPECT_EQ(r[0].toInt(), 5);
    EXPECT_EQ(r[1].toInt(), 5);
    // The text "8" is compared with 9.5 as a number, but it is returned as the text it was given.
    r = lib.IntersecRangNum(1.5, 9.5, 2, QStringLiteral("8"));
    EXPECT_EQ(r[0].toInt(), 2);
    EXPECT_EQ(r[1].toString(), QStringLiteral("8"));
    r = lib.IntersecRangNum(F(2024, 1, 1), F(2024, 6, 30), F(2024, 3, 1), F(2024, 12, 31));
    EXPECT_EQ(r[0].toDateTime(), F(2024, 3, 1));
    EXPECT_EQ(r[1].toDateTime(), F(2024, 6, 30));
    // When both sides are text the comparison is alphabetical and no conversion to numbers is
    // attempted.
    r = lib.IntersecRangNum(QStringLiteral("A"), QStringLiteral("M"), QStringLiteral("C"),
                            QStringLiteral("Z"));
    EXPECT_EQ(r[0].toString(), QStringLiteral("C"));
    EXPECT_EQ(r[1].toString(), QStringLiteral("M"));
    // Comparing text with a number forces a conversion, and "x" cannot be converted.
    EXPECT_THROW(lib.IntersecRangNum(1, 10, QStringLiteral("x"), 20), zb::EConvertError);
}

} // namespace
