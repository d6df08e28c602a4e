/*
 * Gathers shared helpers for dates, times, rounding, number and date text, variants, sequence
 * numbers, datasets, place names, a flag log and the library's own database connection. File-local
 * functions do the conversions and formatting; the methods of TDtmGnLibre put them behind its
 * interface. Most date values are relabelled as UTC wall-clock readings before arithmetic, so that
 * differences and day counts agree. The database object is created on first use and configured
 * from the ini file when a query needs it; sequence numbers and the flag log share it. The flag
 * log holds state between calls: InicBanderas must succeed before GenerarBandera, and
 * CerrarBanderas releases the file and the query.
 */
#include "library/UGnLibre.h"

#include "controls/UZelvarDBgrid.h"
#include "data/ClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "data/USDatabase.h"
#include "data/USQuery.h"
#include "platform/core/Clock.h"
#include "platform/core/Errors.h"
#include "platform/core/FileAccess.h"
#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include "platform/core/Variants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

TDtmGnLibre* DtmGnLibre = nullptr;

namespace {

// These are 64-bit on purpose: a day count or an amount multiplied by one of them is then computed
// in 64 bits, where a 32-bit product would overflow after about 24 days.
constexpr qint64 kMsPorDia = 86'400'000;
constexpr qint64 kMsPorHora = 3'600'000;
constexpr qint64 kMsPorMinuto = 60'000;
constexpr qint64 kMsPorSegundo = 1'000;

[[noreturn]] void fechaInvalida() {
    throw zb::EConvertError(QStringLiteral("Argumento inválido para codificar una fecha"));
}

[[noreturn]] void horaInvalida() {
    throw zb::EConvertError(QStringLiteral("Argumento inválido para codificar una hora"));
}

// The gate for date input: whoever takes the date through here raises on an invalid date-time
// instead of computing with the meaningless year, month and day of one.
QDate fechaDe(const QDateTime& fecha) {
    if (!fecha.isValid()) {
        throw zb::EConvertError(QStringLiteral("La fecha no es válida"));
    }
    return fecha.date();
}

// The library's values are wall-clock readings without a zone, as the platform's date-times are: they are
// built in UTC, which has no daylight-saving change, so a date is 00:00 of its day in every zone (local
// midnight does not exist on the days a change skips it).
QDateTime deReloj(const QDate& fecha, const QTime& hora) {
    // The UTC label is a convention and converts nothing: 10:30 in any zone becomes 10:30 UTC.
    // Mixing such a value with a local QDateTime in a Qt comparison would compare instants, so
    // relabel the other side first.
    return QDateTime(fecha, hora, Qt::UTC);
}

// A given date-time as the reading of a wall clock: its date and time of day, whatever its zone.
QDateTime deReloj(const QDateTime& fecha) {
    return deReloj(fechaDe(fecha), fecha.time());
}

QDateTime medianoche(const QDate& fecha) {
    return deReloj(fecha, QTime(0, 0));
}

// Milliseconds on the wall clock since the start of the calendar. Every difference the library takes is one
// of wall-clock readings, as the platform subtracts its date-times: a day count, a day shift and an elapsed
// time all follow the clock on the wall, and a day with a daylight-saving change is one day.
qint64 msDePared(const QDateTime& fecha) {
    // The Julian day number supplies whole days and the time of day the rest, so the zone and
    // offset of the argument play no part. Subtract two results of this function rather than using
    // QDateTime::msecsTo, which would count real elapsed time.
    return fechaDe(fecha).toJulianDay() * kMsPorDia + fecha.time().msecsSinceStartOfDay();
}

bool esBisiesto(int ano) {
    return ano % 4 == 0;
}

// Unit letters are accepted in either case.
bool esUnidad(const QString& texto, char letra) {
    return texto.size() == 1 && texto.front().toUpper() == QLatin1Char(letra);
}

// Calendar, truncation, justification and kind letters are compared as given.
bool esLetra(const QString& texto, char letra) {
    return texto == QLatin1Char(letra);
}

QChar primeraLetra(const QString& texto) {
    // An empty text gives the null character, which equals no calendar letter, so callers fall
    // into their branch for an unknown calendar without a separate test.
    return texto.isEmpty() ? QChar() : texto.front();
}

// Turns the last day of a month into day 30 of the 30-day month. February counts its 28th or 29th
// as last; in the other months the test is for 31, and a 30th needs no change. The day is altered
// in place.
void validarLimFecCalCom(quint16 ano, quint16 mes, quint16& dia) {
    const quint16 ultimo = mes == 2 ? (esBisiesto(ano) ? 29 : 28) : 31;
    if (dia == ultimo) {
        dia = 30;
    }
}

// The start-date variant used by the consolidated count: 31 becomes 30, and the end of February
// stays as it is.
void validarLimFecCalComInic(quint16& dia) {
    if (dia == 31) {
        dia = 30;
    }
}

// --- Conversions of variants, as the platform's variant conversions do them ------------------------------

enum class Clase { Nula, Numero, Fecha, Texto, Otra };

Clase claseDe(const QVariant& v) {
    // The null test goes before the type switch, so a variant that counts as empty or null is Nula
    // whatever type it carries.
    if (zb::VarIsEmptyOrNull(v)) {
        return Clase::Nula;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::Float:
    case QMetaType::Double:
        return Clase::Numero;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return Clase::Fecha;
    case QMetaType::QString:
        return Clase::Texto;
    default:
        return Clase::Otra;
    }
}

QDateTime fechaHoraDeVariante(const QVariant& v) {
    // Brings the three date kinds to one form: a date becomes its midnight, a time alone becomes
    // that time on day zero, and a date-time keeps its reading. Invalid input gives an invalid
    // QDateTime rather than an exception; callers test isValid().
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().isValid() ? medianoche(v.toDate()) : QDateTime();
    case QMetaType::QTime:
        return TDtmGnLibre::DiaCero().addMSecs(v.toTime().msecsSinceStartOfDay());
    default:
        return v.toDateTime().isValid() ? deReloj(v.toDateTime()) : QDateTime();
    }
}

// A date-time as the platform's serial number: days since day zero plus the fraction of the day.
double serialDeFecha(const QDateTime& fecha) {
    const QDateTime cero = TDtmGnLibre::DiaCero();
    // Both sides are wall-clock milliseconds, so noon on 1 January 1900, two days and a half after
    // day zero, gives 2.5.
    const qint64 ms = msDePared(fecha) - (cero.date().toJulianDay() * kMsPorDia);
    return static_cast<double>(ms) / kMsPorDia;
}

std::optional<double> numeroDeTexto(const QString& texto) {
    bool ok = false;
    // Reads by the default locale, so which character is the decimal one depends on it.
    // Surrounding blanks are dropped first; text with anything left over after the number gives no
    // value.
    const double valor = QLocale().toDouble(texto.trimmed(), &ok);
    return ok ? std::optional<double>(valor) : std::nullopt;
}

// The empty variant converts to zero and the null one to nothing, as on the platform.
std::optional<double> numeroDe(const QVariant& v) {
    // This test has to precede claseDe, which puts empty and null together in Nula; after it, Nula
    // can only mean null and yields no number.
    if (zb::VarIsEmpty(v)) {
        return 0.0;
    }
    switch (claseDe(v)) {
    case Clase::Numero:
        // True is -1 on the platform.
        return v.metaType().id() == QMetaType::Bool ? (v.toBool() ? -1.0 : 0.0) : v.toDouble();
    case Clase::Fecha: {
        const QDateTime fecha = fechaHoraDeVariante(v);
        return fecha.isValid() ? std::optional<double>(serialDeFecha(fecha)) : std::nullopt;
    }
    case Clase::Texto:
        return numeroDeTexto(v.toString());
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> fechaDeTexto(const QString& texto) {
    const QLocale locale;
    const QString t = texto.trimmed();
    // The order decides ambiguous texts: the locale's own short formats are tried before the fixed
    // day-first and ISO forms, and the first format that fits the whole trimmed text wins.
    const QString formatos[] = {locale.dateTimeFormat(QLocale::ShortFormat),
                                locale.dateFormat(QLocale::ShortFormat),
                                QStringLiteral("d/M/yyyy H:mm:ss"),
                                QStringLiteral("d/M/yyyy H:mm"),
                                QStringLiteral("d/M/yyyy"),
                                QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                QStringLiteral("yyyy-MM-dd")};
    for (const QString& formato : formatos) {
        // A date alone is read as a date, which a local midnight skipped by a daylight-saving change
        // would not be.
        const bool conHora = formato.contains(QLatin1Char('h'), Qt::CaseInsensitive);
        const QDateTime fecha =
            conHora ? locale.toDateTime(t, formato) : locale.toDate(t, formato).startOfDay(Qt::UTC);
        if (fecha.isValid()) {
            // The parsed value may be in local time; relabelling it keeps the clock reading that
            // was typed.
            return deReloj(fecha);
        }
    }
    return std::nullopt;
}

// Compares as the platform compares variants: null below everything, numbers by value, dates by time, texts
// by the locale's order; a text against a number or a date is converted first.
int compararVariantes(const QVariant& a, const QVariant& b) {
    const Clase ca = claseDe(a);
    const Clase cb = claseDe(b);
    // Each side scores 0 when null and 1 otherwise, and the difference is the answer: two nulls
    // are equal (0), null against a value is -1, a value against null is 1.
    if (ca == Clase::Nula || cb == Clase::Nula) {
        return (ca == Clase::Nula ? 0 : 1) - (cb == Clase::Nula ? 0 : 1);
    }
    if (ca == Clase::Texto && cb == Clase::Texto) {
        return QString::localeAwareCompare(a.toString(), b.toString());
    }
    const auto comparar = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // A text facing a date is read as a date, not as a number. Without this branch a text such as
    // "5/3/2024" would reach the numeric conversion below and raise.
    if ((ca == Clase::Fecha || cb == Clase::Fecha) && (ca == Clase::Texto || cb == Clase::Texto)) {
        const QVariant& texto = ca == Clase::Texto ? a : b;
        const auto fecha = fechaDeTexto(texto.toString());
        if (!fecha) {
            throw zb::EConvertError(
                QStringLiteral("No se puede convertir '%1' en fecha").arg(texto.toString()));
        }
        const QDateTime otra = fechaHoraDeVariante(ca == Clase::Texto ? b : a);
        // Both operands are UTC-labelled readings here, so comparing them compares the clock
        // values. The argument order is kept so that the sign still refers to a against b.
        return ca == Clase::Texto ? comparar(*fecha, otra) : comparar(otra, *fecha);
    }
    // The remaining pairs go through numbers: a date against a date or a number compares serial
    // days, and a boolean counts as -1 or 0. A kind with no numeric form raises, naming the
    // operand that failed.
    const auto x = numeroDe(a);
    const auto y = numeroDe(b);
    if (!x || !y) {
        const QVariant& malo = x ? b : a;
        throw zb::EConvertError(QStringLiteral("No se puede convertir '%1' en número").arg(malo.toString()));
    }
    return comparar(*x, *y);
}

// --- Number text -----------------------------------------------------------------------------------------

QString recortarCeros(QString texto) {
    // Without a decimal point the zeros are part of the value: "100" must not become "1".
    if (!texto.contains(QLatin1Char('.'))) {
        return texto;
    }
    while (texto.endsWith(QLatin1Char('0'))) {
        texto.chop(1);
    }
    if (texto.endsWith(QLatin1Char('.'))) {
        texto.chop(1);
    }
    return texto;
}

// The platform's general number text: up to 15 significant digits, fixed notation unless the number is
// too large or too small for it, then a mantissa and "E" with the exponent.
QString textoGeneral(double x, const QLocale& locale) {
    if (std::isnan(x)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(x)) {
        return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    }
    if (x == 0) {
        return QStringLiteral("0");
    }
    // The exponent of the leading digit, e.g. 2 for 123.456. It fixes how many decimals make up 15
    // significant digits.
    const int exponente = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    QString texto;
    // From 1E15 on, or below 0.00001, the mantissa is written with 14 decimals and trimmed, then
    // the exponent is appended without a plus sign or padding: 1e20 gives "1E20".
    if (exponente >= 15 || std::fabs(x) < 1e-5) {
        const QString cientifico = QString::number(x, 'e', 14);
        const qsizetype e = cientifico.indexOf(QLatin1Char('e'));
        const int exp = cientifico.mid(e + 1).toInt();
        texto = recortarCeros(cientifico.left(e)) + QLatin1Char('E') + QString::number(exp);
    } else {
        // 14 minus the exponent leaves 15 significant digits: 123.456 is printed with 12 decimals
        // as "123.456000000000" and trimmed to "123.456". The point is still '.' at this stage, as
        // recortarCeros expects; the locale's character replaces it at the end.
        texto = recortarCeros(QString::number(x, 'f', qMax(0, 14 - exponente)));
    }
    return texto.replace(QLatin1Char('.'), locale.decimalPoint());
}

// Splits a format at the semicolons outside quotes. The list starts with one empty section, so
// callers may read the first section even when the format is empty.
QStringList seccionesDeFormato(const QString& formato) {
    QStringList secciones{QString()};
    QChar comilla;
    for (const QChar c : formato) {
        // A null comilla means outside quotes. Inside, a character of the other quote kind is
        // plain text, and a semicolon does not separate.
        if (!comilla.isNull()) {
            comilla = c == comilla ? QChar() : comilla;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            comilla = c;
        } else if (c == QLatin1Char(';')) {
            secciones.append(QString());
            continue;
        }
        // Quote marks stay in the section, because disposicionDe and aplicarSeccion interpret them
        // again.
        secciones.last().append(c);
    }
    return secciones;
}

// The layout of one section of a number format: digit placeholders '0' (always written) and '#' (written
// when there is a digit), the first '.' for the decimal point, ',' anywhere before it for thousands
// separators, "E+0"/"E-0" for scientific notation, quoted text and any other character as they are.
struct Disposicion {
    int enteros = 0;    // placeholders before the point
    int minEnteros = 0; // from the first '0' before the point
    int decimales = 0;  // placeholders after the point
    int minDecimales = 0;
    bool miles = false;
    bool cientifico = false;
};

// Measures a section before anything is written, because the number must be rounded to its
// decimals first. "#,##0.00" gives 4 integer places, at least 1 of them written, 2 decimals both
// written, and thousands separators.
Disposicion disposicionDe(const QString& seccion) {
    Disposicion d;
    bool trasPunto = false;
    bool enExponente = false;
    QChar comilla;
    for (qsizetype i = 0; i < seccion.size(); ++i) {
        const QChar c = seccion[i];
        if (!comilla.isNull()) {
            comilla = c == comilla ? QChar() : comilla;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            comilla = c;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < seccion.size() &&
                   (seccion[i + 1] == QLatin1Char('+') || seccion[i + 1] == QLatin1Char('-'))) {
            d.cientifico = true;
            // Zeros after the exponent mark set the width of the exponent; from here on they must
            // not be counted as places of the number.
            enExponente = true;
        } else if (enExponente) {
            continue;
        } else if (c == QLatin1Char('.')) {
            trasPunto = true;
        } else if (c == QLatin1Char(',') && !trasPunto) {
            d.miles = true;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (trasPunto) {
                ++d.decimales;
                // Takes the position of the last '0' after the point, so "0.0#0" always writes
                // three decimals and "0.0##" at least one.
                d.minDecimales = c == QLatin1Char('0') ? d.decimales : d.minDecimales;
            } else {
                ++d.enteros;
                // Once a '0' has been seen, each later integer place counts as mandatory, '#'
                // included: "#0#" has a minimum of 2.
                d.minEnteros = c == QLatin1Char('0') || d.minEnteros > 0 ? d.minEnteros + 1 : 0;
            }
        }
    }
    return d;
}

// Writes a non-negative value by one section. First the digits are produced and rounded, then the
// section is walked and its placeholders are replaced by them. The caller decides through negativo
// whether a minus sign goes in front.
QString aplicarSeccion(const QString& seccion, double absoluto, bool negativo, const QLocale& locale) {
    const Disposicion d = disposicionDe(seccion);
    int exponente = 0;
    QString digitos;
    if (d.cientifico && absoluto != 0) {
        const int enteros = qMax(1, d.enteros);
        // Scales the number so that its integer part fills the integer places: 12345 with
        // "0.00E+00" has one place, so the exponent is 4 and the digits come from 1.2345.
        exponente = static_cast<int>(std::floor(std::log10(absoluto))) - (enteros - 1);
        digitos = QString::number(absoluto / std::pow(10.0, exponente), 'f', d.decimales);
        // Rounding can add a digit: 9.999 with "0.00E+00" first prints as "10.00", longer than its
        // single place, so the exponent goes up by one and the digits become "1.00". The second
        // half of the test covers formats without decimals, which have no point to find.
        if (digitos.indexOf(QLatin1Char('.')) > enteros ||
            (!digitos.contains(QLatin1Char('.')) && digitos.size() > enteros)) {
            ++exponente;
            digitos = QString::number(absoluto / std::pow(10.0, exponente), 'f', d.decimales);
        }
    } else {
        digitos = QString::number(absoluto, 'f', d.decimales);
    }
    const qsizetype punto = digitos.indexOf(QLatin1Char('.'));
    QString entero = punto < 0 ? digitos : digitos.left(punto);
    QString fraccion = punto < 0 ? QString() : digitos.mid(punto + 1);
    // The digits were made for the maximum number of decimals; the zeros that fall on optional '#'
    // places go here. 1.5 with "0.0##" is "1.500" and becomes "1.5".
    while (fraccion.size() > d.minDecimales && fraccion.endsWith(QLatin1Char('0'))) {
        fraccion.chop(1);
    }
    // A lone zero before the point is dropped when no '0' placeholder demands it, so 0.5 with
    // "#.##" has no integer digit.
    if (entero == QLatin1String("0") && d.minEnteros == 0) {
        entero.clear();
    }
    entero = entero.rightJustified(d.minEnteros, QLatin1Char('0'));
    // The sign depends on the rounded digits, not on the value: -0.001 with "0.00" is written
    // "0.00" and not "-0.00".
    const bool hayValor = (entero + fraccion).contains(QRegularExpression(QStringLiteral("[1-9]")));

    QString salida = negativo && hayValor ? QStringLiteral("-") : QString();
    const auto escribirDigito = [&](qsizetype indice) {
        salida.append(entero[indice]);
        // Counts the digits still to come on the right. In 1234567 a separator follows the digit
        // with 6 left and the one with 3 left; the last digit has none left and gets none.
        const qsizetype posicion = entero.size() - 1 - indice;
        if (d.miles && posicion > 0 && posicion % 3 == 0) {
            salida.append(locale.groupSeparator());
        }
    };
    int entPuestos = 0;
    int decPuestos = 0;
    bool trasPunto = false;
    for (qsizetype i = 0; i < seccion.size(); ++i) {
        const QChar c = seccion[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // An unclosed quote takes the rest of the section as text. Setting i to the closing
            // mark lets the loop step past it.
            const qsizetype cierre = seccion.indexOf(c, i + 1);
            const qsizetype fin = cierre < 0 ? seccion.size() : cierre;
            salida.append(seccion.mid(i + 1, fin - i - 1));
            i = fin;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && d.cientifico &&
                   i + 1 < seccion.size() &&
                   (seccion[i + 1] == QLatin1Char('+') || seccion[i + 1] == QLatin1Char('-'))) {
            // "E+" writes a sign for positive exponents too; "E-" writes one for negative
            // exponents alone.
            const bool siempreSigno = seccion[i + 1] == QLatin1Char('+');
            int ceros = 0;
            // The run of zeros gives the minimum exponent width, up to 4: exponent 4 with "E+00"
            // is written "E+04".
            for (i += 2; i < seccion.size() && seccion[i] == QLatin1Char('0'); ++i) {
                ++ceros;
            }
            // The inner loop stopped on the first character after the zeros, and the outer loop
            // will advance once more; stepping back keeps that character.
            --i;
            salida.append(QLatin1Char('E'));
            salida.append(exponente < 0 ? QStringLiteral("-")
                                        : (siempreSigno ? QStringLiteral("+") : QString()));
            salida.append(
                QString::number(std::abs(exponente)).rightJustified(qMin(ceros, 4), QLatin1Char('0')));
        } else if (c == QLatin1Char('.')) {
            // The decimal character depends on there being decimals left after trimming, so 3 with
            // "0.##" gives "3" without a dangling point.
            if (!trasPunto && !fraccion.isEmpty()) {
                salida.append(locale.decimalPoint());
            }
            trasPunto = true;
        } else if (c == QLatin1Char(',')) {
            continue;
        } else if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && !trasPunto) {
            // The digits that have no placeholder of their own go in front of the first one.
            const qsizetype sobrantes = entero.size() - d.enteros;
            // 1234 with "0.00" has one place and four digits: the first placeholder writes the
            // three surplus digits and then its own. When there are fewer digits than places the
            // surplus is negative and the loop does not run.
            if (entPuestos == 0) {
                for (qsizetype k = 0; k < sobrantes; ++k) {
                    escribirDigito(k);
                }
            }
            // The place of this placeholder counted from the right, 0 for the units. Places beyond
            // the available digits write nothing: 12 with "#,##0" skips the first two places and
            // writes '1' and '2' at the last two.
            const qsizetype posicion = d.enteros - 1 - entPuestos;
            if (posicion < entero.size()) {
                escribirDigito(entero.size() - 1 - posicion);
            }
            ++entPuestos;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (decPuestos < fraccion.size()) {
                salida.append(fraccion[decPuestos]);
            }
            ++decPuestos;
        } else {
            salida.append(c);
        }
    }
    // With no integer placeholder, as in ".00", the loop had nowhere to write the integer part, so
    // it is inserted at the front, behind the minus sign if there is one.
    if (d.enteros == 0 && !entero.isEmpty()) {
        salida.insert(negativo && hayValor ? 1 : 0, entero);
    }
    return salida;
}

// The platform's float formatting: up to three sections (positive; negative; zero), the negative one
// written without a sign of its own; an empty format gives the general text.
QString formatearConPatron(const QString& formato, double valor, const QLocale& locale) {
    // NaN and the infinities have no digits to lay out, so they bypass the pattern and get their
    // fixed texts.
    if (formato.isEmpty() || !std::isfinite(valor)) {
        return textoGeneral(valor, locale);
    }
    const QStringList secciones = seccionesDeFormato(formato);
    // With "0.00;(0.00)" the value -3.5 gives "(3.50)": the section gets the absolute value and no
    // sign. An empty second section falls back to the first, with a minus sign.
    if (valor < 0 && secciones.size() >= 2 && !secciones[1].isEmpty()) {
        return aplicarSeccion(secciones[1], -valor, false, locale);
    }
    if (valor == 0 && secciones.size() >= 3 && !secciones[2].isEmpty()) {
        return aplicarSeccion(secciones[2], 0, false, locale);
    }
    return aplicarSeccion(secciones[0], std::fabs(valor), valor < 0, locale);
}

// --- Date text -------------------------------------------------------------------------------------------

QString separadorDeFecha(const QLocale& locale) {
    // Takes the first character of the locale's short date format that is not a letter, e.g. '/'
    // in "dd/MM/yyyy"; a format made of letters alone falls back to '/'.
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        if (!c.isLetter()) {
            return QString(c);
        }
    }
    return QStringLiteral("/");
}

QString dosCifras(int valor) {
    return QStringLiteral("%1").arg(valor, 2, 10, QLatin1Char('0'));
}

// The platform's date-time format letters: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after
// an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm, a/p, '/' the locale's date separator, quoted
// text; any other character as it is.
QString formatearFechaHora(const QDateTime& fechaHora, const QString& formato, const QLocale& locale) {
    const QDate fecha = fechaHora.date();
    const QTime hora = fechaHora.time();
    // Looked up over the whole format beforehand, because the hour usually stands before the am/pm
    // mark that turns it into a 12-hour one.
    const bool doce = formato.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                      formato.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
    // Hours 0 and 12 both read 12 on a 12-hour clock; 13 reads 1.
    const int hora12 = hora.hour() % 12 == 0 ? 12 : hora.hour() % 12;
    QString salida;
    // Remembers that an hour came last, so that a following 'm' means minutes. Separators such as
    // ':' leave it set; a day, month or year letter clears it.
    bool trasHora = false;
    for (qsizetype i = 0; i < formato.size();) {
        const QChar c = formato[i].toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype cierre = formato.indexOf(formato[i], i + 1);
            const qsizetype fin = cierre < 0 ? formato.size() : cierre;
            salida.append(formato.mid(i + 1, fin - i - 1));
            i = fin + 1;
            continue;
        }
        if (c == QLatin1Char('a')) {
            // A letter 'a' that starts neither mark falls through to the general handling and is
            // copied as text.
            if (formato.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                salida.append(hora.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
                i += 5;
                continue;
            }
            if (formato.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                salida.append(hora.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p"));
                i += 3;
                continue;
            }
        }
        qsizetype n = 1;
        // A run of the same letter, in either case, is one item, and its length selects the form:
        // "dd" is the two-digit day, "dddd" the full day name.
        while (i + n < formato.size() && formato[i + n].toLower() == c) {
            ++n;
        }
        switch (c.unicode()) {
        case 'd':
            salida.append(n == 1   ? QString::number(fecha.day())
                          : n == 2 ? dosCifras(fecha.day())
                          : n == 3 ? locale.dayName(fecha.dayOfWeek(), QLocale::ShortFormat)
                          : n == 4 ? locale.dayName(fecha.dayOfWeek(), QLocale::LongFormat)
                          : n == 5 ? locale.toString(fecha, QLocale::ShortFormat)
                                   : locale.toString(fecha, QLocale::LongFormat));
            trasHora = false;
            break;
        case 'm':
            // In "hh:mm" the run is the minute, in "dd/mm" the month. Three or more letters are a
            // month name even after an hour. The flag is then cleared, so in "hh:mm mm" the second
            // run is the month.
            if (trasHora && n <= 2) {
                salida.append(n == 1 ? QString::number(hora.minute()) : dosCifras(hora.minute()));
            } else {
                salida.append(n == 1   ? QString::number(fecha.month())
                              : n == 2 ? dosCifras(fecha.month())
                              : n == 3 ? locale.monthName(fecha.month(), QLocale::ShortFormat)
                                       : locale.monthName(fecha.month(), QLocale::LongFormat));
            }
            trasHora = false;
            break;
        case 'y':
            // One or two letters give the year within its century, so 2005 is "05"; three or more
            // give at least four digits.
            salida.append(n <= 2 ? dosCifras(fecha.year() % 100)
                                 : QStringLiteral("%1").arg(fecha.year(), 4, 10, QLatin1Char('0')));
            trasHora = false;
            break;
        case 'h': {
            const int h = doce ? hora12 : hora.hour();
            salida.append(n == 1 ? QString::number(h) : dosCifras(h));
            trasHora = true;
            break;
        }
        case 'n':
            salida.append(n == 1 ? QString::number(hora.minute()) : dosCifras(hora.minute()));
            break;
        case 's':
            salida.append(n == 1 ? QString::number(hora.second()) : dosCifras(hora.second()));
            break;
        case 'z':
            salida.append(n < 3 ? QString::number(hora.msec())
                                : QStringLiteral("%1").arg(hora.msec(), 3, 10, QLatin1Char('0')));
            break;
        case 't':
            salida.append(locale.toString(hora, n == 1 ? QLocale::ShortFormat : QLocale::LongFormat));
            break;
        case 'c':
            salida.append(locale.toString(fecha, QLocale::ShortFormat));
            // At exactly midnight the time is left out and the date stands alone.
            if (hora.msecsSinceStartOfDay() != 0) {
                salida.append(QLatin1Char(' ') + locale.toString(hora, QLocale::LongFormat));
            }
            break;
        case '/':
            salida.append(separadorDeFecha(locale).repeated(n));
            break;
        default:
            // Copied from the original format and not from the lower-cased letter, so the case of
            // plain characters survives.
            salida.append(formato.mid(i, n));
            break;
        }
        i += n;
    }
    return salida;
}

const char* const kMeses[12][2] = {
    {"ENERO", "ENE"},      {"FEBRERO", "FEB"}, {"MARZO", "MAR"},     {"ABRIL", "ABR"},
    {"MAYO", "MAY"},       {"JUNIO", "JUN"},   {"JULIO", "JUL"},     {"AGOSTO", "AGO"},
    {"SEPTIEMBRE", "SEP"}, {"OCTUBRE", "OCT"}, {"NOVIEMBRE", "NOV"}, {"DICIEMBRE", "DIC"},
};

} // namespace

QDateTime TDtmGnLibre::DiaCero() {
    // Serial day 0. Durations are also expressed from here: Cronometro returns day zero plus the
    // elapsed time, so a result equal to this value means no time has passed.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

// --- Dates
// ---------------------------------------------------------------------------------------------------

bool TDtmGnLibre::EsBisiesto(quint16 pYear) const {
    return esBisiesto(pYear);
}

quint16 TDtmGnLibre::Year(const QDateTime& pDtFecha) const {
    // Like Month and Day, raises on an invalid date-time through fechaDe instead of returning a
    // number.
    return static_cast<quint16>(fechaDe(pDtFecha).year());
}

quint16 TDtmGnLibre::Month(const QDateTime& pDtFecha) const {
    return static_cast<quint16>(fechaDe(pDtFecha).month());
}

quint16 TDtmGnLibre::Day(const QDateTime& pDtFecha) const {
    return static_cast<quint16>(fechaDe(pDtFecha).day());
}

QDateTime TDtmGnLibre::EneroPrimero(const QDateTime& pDtFecha) const {
    return medianoche(QDate(Year(pDtFecha), 1, 1));
}

QDateTime TDtmGnLibre::DiciembreUltimo(const QDateTime& pDtFecha) const {
    return medianoche(QDate(Year(pDtFecha), 12, 31));
}

QDateTime TDtmGnLibre::PrimerDiaDelMes(const QDateTime& pDtFecha) const {
    return medianoche(QDate(Year(pDtFecha), Month(pDtFecha), 1));
}

// The day before the first of the next month, which is the month's last day of the platform's calendar
// (28 February 2100). Counted within the month, so that neither a day the next month lacks (29 February
// 2100 after 29 January) nor the month after December 9999 is ever asked for.
QDateTime TDtmGnLibre::UltimoDiaDelMes(const QDateTime& pDtFecha) const {
    const QDate primero = fechaDe(PrimerDiaDelMes(pDtFecha));
    return medianoche(primero.addDays(primero.daysInMonth() - 1));
}

// Builds a date from parts that may lie outside the calendar: surplus months carry into the year
// and too high a day is pulled back to the month's end. SumaAFecha relies on this for months and
// years. The result is at midnight.
QDateTime TDtmGnLibre::EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) const {
    int ano = pSmAno;
    int mes = pSmMes;
    const int paso = mes > 0 ? 1 : -1;
    // The direction is fixed from the starting sign, and twelve months move at a time: month 14 of
    // 2023 becomes month 2 of 2024, and month 0 of 2024 becomes month 12 of 2023.
    while (mes < 1 || mes > 12) {
        mes -= paso * 12;
        ano += paso;
    }
    int dia = pSmDia;
    // One month after 31 January 2023 arrives here as 31 February and becomes 28 February. Just
    // the days 29 to 31 are adjusted; a day such as 0 or 32 is left to fail the validity check.
    if (mes == 2 && dia >= 29 && dia <= 31) {
        dia = esBisiesto(ano) ? 29 : 28;
    } else if ((mes == 4 || mes == 6 || mes == 9 || mes == 11) && dia == 31) {
        dia = 30;
    }
    const QDate fecha(ano, mes, dia);
    // QDate accepts years outside 1 to 9999, so the range is tested separately.
    if (ano < 1 || ano > 9999 || !fecha.isValid()) {
        fechaInvalida();
    }
    return medianoche(fecha);
}

QDateTime TDtmGnLibre::SumaAFecha(qint16 pSmCantidad, const QString& pStUnidad, const QDateTime& pDtFecha,
                                  bool pBoAjuste) const {
    // The adjustment adds its day before the unit is applied: 31 January plus one month with
    // adjustment starts from 1 February and gives 1 March.
    const QDateTime fecha = pBoAjuste ? deReloj(pDtFecha).addDays(1) : deReloj(pDtFecha);
    // Days and weeks keep the time of day of the argument, while months and years pass through
    // EncodeDateC and come back at midnight.
    if (esUnidad(pStUnidad, 'D')) {
        return fecha.addDays(pSmCantidad);
    }
    if (esUnidad(pStUnidad, 'S')) {
        return fecha.addDays(7 * pSmCantidad);
    }
    if (esUnidad(pStUnidad, 'M')) {
        return EncodeDateC(static_cast<qint16>(Year(fecha)), static_cast<qint16>(Month(fecha) + pSmCantidad),
                           static_cast<qint16>(Day(fecha)));
    }
    if (esUnidad(pStUnidad, 'A') || esUnidad(pStUnidad, 'Y')) {
        return EncodeDateC(static_cast<qint16>(Year(fecha) + pSmCantidad), static_cast<qint16>(Month(fecha)),
                           static_cast<qint16>(Day(fecha)));
    }
    throw zb::Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
}

// In the commercial calendar every month has 30 days, so each 31st passed over costs one more day.
QDateTime TDtmGnLibre::SumaAFechaComerc(qint16 pSmCantidad, const QString& pStUnidad,
                                        const QDateTime& pDtFecha, bool pBoAjuste,
                                        const QString& pStCalendario) const {
    // Just whole days in calendar 'C' need the 31sts counted; any other unit or calendar is an
    // ordinary addition. The unit is accepted in either case, the calendar letter in upper case.
    if (!esUnidad(pStUnidad, 'D') || primeraLetra(pStCalendario) != QLatin1Char('C')) {
        return SumaAFecha(pSmCantidad, pStUnidad, pDtFecha, pBoAjuste);
    }
    const QDateTime inicio = pBoAjuste ? deReloj(pDtFecha).addDays(1) : deReloj(pDtFecha);
    const QDateTime fin = inicio.addDays(pSmCantidad);
    int dias31 = 0;
    // Both ends are included: 30 January plus 1 day first reaches 31 January, which counts once,
    // so the result is 1 February. With a negative amount the end precedes the start, the loop
    // does not run, and the plain subtraction stands.
    for (QDate dia = inicio.date(); dia <= fin.date(); dia = dia.addDays(1)) {
        dias31 += dia.day() == 31 ? 1 : 0;
    }
    return fin.addDays(dias31);
}

namespace {

// The commercial day count of DiasEntre (consolidated: the start date only loses its 31st).
qint16 diasComerciales(const QDateTime& inicio, const QDateTime& fin, bool consolidado,
                       const TDtmGnLibre& lib) {
    const QDate di = fechaDe(inicio);
    const QDate df = fechaDe(fin);
    const quint16 anoIni = static_cast<quint16>(di.year());
    const quint16 mesIni = static_cast<quint16>(di.month());
    quint16 diaIni = static_cast<quint16>(di.day());
    const quint16 anoFin = static_cast<quint16>(df.year());
    const quint16 mesFin = static_cast<quint16>(df.month());
    quint16 diaFin = static_cast<quint16>(df.day());
    // Both in February, from its last day to the day before the last day of the end's February.
    const bool especial = mesIni == 2 && mesFin == 2 && di == lib.UltimoDiaDelMes(inicio).date() &&
                          df.addDays(1) == lib.UltimoDiaDelMes(fin).date();
    int extra = 1;
    if (especial) {
        // 28 February 2023 to 28 February 2024 is such a case: the end moves to the 29th and then
        // to 30, the start to 30, and with no extra day the count is 360, one exact commercial
        // year.
        ++diaFin;
        extra = 0;
    }
    if (consolidado) {
        // Outside the special case a start in February keeps its real day: from 28 February to 31
        // March 2023 the days are 28 and 30, which makes 33 with the inclusive day.
        validarLimFecCalComInic(diaIni);
    } else if (especial || mesIni != 2) {
        validarLimFecCalCom(anoIni, mesIni, diaIni);
    }
    validarLimFecCalCom(anoFin, mesFin, diaFin);
    // Years of 360 days and months of 30, both ends included: 1 to 31 January is 30 - 1 + 1 = 30
    // days. An end before the start is not turned round here. The count is returned as 16 bits.
    const int dias = (anoFin - anoIni) * 360 + (mesFin - mesIni) * 30 + (diaFin - diaIni) + extra;
    return static_cast<qint16>(dias);
}

} // namespace

qint16 TDtmGnLibre::DiasEntre(const QDateTime& pDtInicio, const QDateTime& pDtFin,
                              const QString& pStCalendario) const {
    const QChar calendario = primeraLetra(pStCalendario);
    if (calendario == QLatin1Char('A')) {
        // The order of the dates does not matter in this calendar, and both ends count, so a date
        // against itself gives 1. A calendar letter other than 'A' or 'C' gives 0, not an error.
        const qint64 dias = qAbs(msDePared(pDtFin) - msDePared(pDtInicio)) / kMsPorDia;
        return static_cast<qint16>(dias + 1);
    }
    if (calendario == QLatin1Char('C')) {
        return diasComerciales(pDtInicio, pDtFin, false, *this);
    }
    return 0;
}

qint16 TDtmGnLibre::DiasEntreConsol(const QDateTime& pDtInicio, const QDateTime& pDtFin,
                                    const QString& pStCalendario) const {
    const QChar calendario = primeraLetra(pStCalendario);
    if (calendario == QLatin1Char('A')) {
        // Truncated toward zero, so an end before the start gives a negative count.
        return static_cast<qint16>((msDePared(pDtFin) - msDePared(pDtInicio) + kMsPorDia) / kMsPorDia);
    }
    if (calendario == QLatin1Char('C')) {
        return diasComerciales(pDtInicio, pDtFin, true, *this);
    }
    return 0;
}

void TDtmGnLibre::ValidarLimFecCalCom(quint16& pSmAno, quint16& pSmMes, quint16& pSmDia) const {
    // The references for year and month are read and left unchanged; the day is the one that may
    // become 30.
    validarLimFecCalCom(pSmAno, pSmMes, pSmDia);
}

void TDtmGnLibre::ValidarLimFecCalComInic(quint16& /*pSmAno*/, quint16& /*pSmMes*/, quint16& pSmDia) const {
    validarLimFecCalComInic(pSmDia);
}

// --- Times
// ---------------------------------------------------------------------------------------------------

// Adds on the whole time of day, so a negative amount borrows from the larger parts (10:00:00.000 minus one
// millisecond is 09:59:59.999); only a result before 00:00:00 or from 24:00:00 on raises.
QTime TDtmGnLibre::SumaATiempo(qint16 pSmCantidad, const QString& pStUnidad, const QTime& pDtHora) const {
    if (!pDtHora.isValid()) {
        horaInvalida();
    }
    // An unknown unit letter leaves the unit at zero, so the time comes back unchanged instead of
    // raising. 'M' means minutes here, where SumaAFecha takes it as months, and 'L' is
    // milliseconds.
    qint64 unidad = 0;
    if (esUnidad(pStUnidad, 'H')) {
        unidad = kMsPorHora;
    } else if (esUnidad(pStUnidad, 'M')) {
        unidad = kMsPorMinuto;
    } else if (esUnidad(pStUnidad, 'S')) {
        unidad = kMsPorSegundo;
    } else if (esUnidad(pStUnidad, 'L')) {
        unidad = 1;
    }
    // The product is computed in 64 bits, since 32767 hours in milliseconds would not fit in 32.
    const qint64 total = pDtHora.msecsSinceStartOfDay() + pSmCantidad * unidad;
    if (total < 0 || total >= kMsPorDia) {
        horaInvalida();
    }
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(total));
}

void TDtmGnLibre::IniciarCronometro(quint8 pByNumero) {
    Cronometro(pByNumero, QStringLiteral("I"));
}

QDateTime TDtmGnLibre::GetTiempoCronometro(quint8 pByNumero) {
    return Cronometro(pByNumero, QStringLiteral("R"));
}

// One entry point for both actions: "I" stores the current reading in the numbered timer and
// returns it, "R" returns the time since then without stopping the timer, so it can be read
// repeatedly. The letters are compared in upper case.
QDateTime TDtmGnLibre::Cronometro(quint8 pByNumero, const QString& pStAccion) {
    const QDateTime ahora = deReloj(zb::Platform::get<zb::Clock>().now());
    if (pStAccion == QLatin1Char('I')) {
        gArCronometros[pByNumero] = ahora;
        return ahora;
    }
    if (pStAccion == QLatin1Char('R')) {
        const QDateTime& inicio = gArCronometros[pByNumero];
        // The elapsed time is laid over day zero, so 90 minutes come back as 01:30 of that day. A
        // timer that was not started counts from day zero, which makes the result the current date
        // and time.
        return DiaCero().addMSecs(msDePared(ahora) - msDePared(inicio.isValid() ? inicio : DiaCero()));
    }
    throw zb::Exception(QStringLiteral("Accion inválida para la función Cronometro"));
}

// The difference of the two wall-clock readings, in whole milliseconds (so no binary fraction of a day can
// leave a duration one millisecond short: a 25-hour run is 1D:1H:0M:0S). Like every difference of the
// library it follows the clock on the wall: over the night the clock goes forward an hour, a run from 23:30
// to 01:30 reads 2H although one hour passed.
QString TDtmGnLibre::TimeEllapsed(const QDateTime& pDtInicio, const QDateTime& pDtFin) const {
    // Integer division truncates toward zero, so an end before the start puts the minus sign on
    // the parts: minus 90 minutes reads 0D:-1H:-30M:0S. Milliseconds below a full second are
    // dropped.
    const qint64 ms = msDePared(pDtFin) - msDePared(pDtInicio);
    const qint64 dias = ms / kMsPorDia;
    qint64 resto = ms - dias * kMsPorDia;
    const qint64 horas = resto / kMsPorHora;
    resto -= horas * kMsPorHora;
    const qint64 minutos = resto / kMsPorMinuto;
    resto -= minutos * kMsPorMinuto;
    const qint64 segundos = resto / kMsPorSegundo;
    return QStringLiteral("%1D:%2H:%3M:%4S.").arg(dias).arg(horas).arg(minutos).arg(segundos);
}

// --- Rounding
// ------------------------------------------------------------------------------------------------

long double TDtmGnLibre::RedondearFloat(long double pExNumero, qint16 pSmPotencia) const {
    // The exponent names the power of ten to round to, not a number of decimals: 2 rounds to
    // hundreds, so 1250 becomes 12.5, then 13, then 1300; -2 rounds to hundredths.
    const long double a = std::pow(10.0L, static_cast<long double>(pSmPotencia));
    long double y = pExNumero / a;
    const long double entero = std::trunc(y);
    y = y - entero >= 0.5L ? entero + 1 : entero;
    return a * y;
}

double TDtmGnLibre::RedondearValor(double pDbNumero, int pInPaso, TTipoRedondeo pTipo) const {
    // A zero step is refused explicitly, because a floating-point division would go on with an
    // infinity or NaN.
    if (pInPaso == 0) {
        throw zb::Exception(QStringLiteral("División de punto flotante por cero"));
    }
    double y = pDbNumero / pInPaso;
    const double entero = std::trunc(y);
    // An exact multiple of the step returns as given, which keeps trPorArriba from moving it to
    // the next one. A quotient below zero also leaves here, its fraction being negative.
    if (y - entero <= 0) {
        return pDbNumero;
    }
    // For 12 in steps of 5 the quotient is 2.4: trNormal and trPorAbajo give 10, trPorArriba gives
    // 15.
    switch (pTipo) {
    case trNormal:
        y = y - entero >= 0.5 ? entero + 1 : entero;
        break;
    case trPorArriba:
        y = entero + 1;
        break;
    case trPorAbajo:
        y = entero;
        break;
    }
    return pInPaso * y;
}

// The third decimal rounds the second before the usual rounding to cents: 1.23451 gives 1.24.
double TDtmGnLibre::RedondearVenez(double pDbNumero) const {
    double x = pDbNumero;
    const double t = std::trunc(x);
    // For 1.23451 this is 23.451, whose fraction times ten is 4.51 and rounds to 5, so the value
    // becomes 1 + 24/100. For 1.2341 the digit is 4 and the value goes on unchanged.
    const double c = (x - t) * 100;
    const double d = std::nearbyint((c - std::trunc(c)) * 10); // ties to even
    if (d >= 5) {
        x = t + (std::trunc(c) + 1) / 100;
    }
    const double centesimas = 100 * x;
    const double entero = std::trunc(centesimas);
    // Doubling the fraction and truncating yields 1 from half a cent on and 0 below it. It also
    // makes up for a product that lands just under a whole cent in binary.
    return (entero + std::trunc((centesimas - entero) * 2)) / 100;
}

// --- Number and date text
// ------------------------------------------------------------------------------------

double TDtmGnLibre::FormatearFloat(const QString& pStFormato, double pDbNumero) const {
    // Rounds by means of text: the value is written with the format and read back, so 1.239 with
    // "0.00" returns 1.24. A format that adds words or symbols produces text that is no number and
    // raises.
    const QLocale locale;
    const QString texto = formatearConPatron(pStFormato, pDbNumero, locale);
    // Thousands separators are the format's, not the number's: they go before reading the text back.
    const auto valor = numeroDeTexto(QString(texto).remove(locale.groupSeparator()));
    if (!valor) {
        throw zb::EConvertError(QStringLiteral("'%1' no es un valor numérico válido").arg(texto));
    }
    return *valor;
}

QString TDtmGnLibre::FormatFloatDef(const QString& pStFormato, const QVariant& pVaValor,
                                    double pDbDefecto) const {
    // The default stands in for null, for text that is no number and for kinds without a numeric
    // value. The empty variant is not among them: it converts to zero and is formatted as zero.
    const auto valor = numeroDe(pVaValor);
    return formatearConPatron(pStFormato, valor.value_or(pDbDefecto), QLocale());
}

QString TDtmGnLibre::FStFormatearFlotante(double pDbNumero) const {
    QString texto = textoGeneral(pDbNumero, QLocale());
    // The general text has no thousands separators, so a comma here is the locale's decimal
    // character, and replacing the first one is enough.
    const qsizetype coma = texto.indexOf(QLatin1Char(','));
    if (coma >= 0) {
        texto[coma] = QLatin1Char('.');
    }
    return texto;
}

// The number is rounded once, as a whole, to the decimals asked for (half away from zero), and the sign is
// written once in front: -12.25 with "," and 2 decimals is "-12,25", 12.999 is "13,00" and 12.05 "12,05".
QString TDtmGnLibre::FormatearNumero(double pDbNumero, const QString& pStSeparador,
                                     qint16 pSmDecimales) const {
    if (!std::isfinite(pDbNumero)) {
        throw zb::EConvertError(QStringLiteral("'%1' no es un valor numérico válido").arg(pDbNumero));
    }
    // A negative number of decimals counts as zero.
    const int decimales = qMax<int>(0, pSmDecimales);
    const QString texto = QString::number(std::fabs(pDbNumero), 'f', decimales);
    const qsizetype punto = texto.indexOf(QLatin1Char('.'));
    const QString entero = punto < 0 ? texto : texto.left(punto);
    const QString fraccion = punto < 0 ? QString() : texto.mid(punto + 1);
    // As in aplicarSeccion, the sign needs a digit other than zero in the rounded text: -0.001
    // with 2 decimals is written without a minus.
    const bool negativo = pDbNumero < 0 && texto.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return (negativo ? QStringLiteral("-") : QString()) + entero + pStSeparador + fraccion;
}

QString TDtmGnLibre::CorregirLongitud(qint16 pSmLongitud, const QString& pStTexto, const QString& pStTruncar,
                                      QChar pChRelleno, const QString& pStJustificar) const {
    // Makes a text exactly as long as asked, cutting or filling it. A negative length is treated
    // as zero when cutting. An unknown letter for the operation that is needed gives an empty
    // text, even though the input was not empty.
    const qsizetype longitud = qMax<qsizetype>(0, pSmLongitud);
    if (pStTexto.size() == pSmLongitud) {
        return pStTexto;
    }
    // 'D' cuts on the right and keeps the beginning; 'I' cuts on the left and keeps the end.
    if (pStTexto.size() > pSmLongitud) {
        if (esLetra(pStTruncar, 'D')) {
            return pStTexto.left(longitud);
        }
        if (esLetra(pStTruncar, 'I')) {
            return pStTexto.right(longitud);
        }
        return {};
    }
    // 'D' puts the fill in front, which aligns the text to the right: "abc" to 5 places with '0'
    // gives "00abc". 'I' puts it behind.
    const QString relleno(longitud - pStTexto.size(), pChRelleno);
    if (esLetra(pStJustificar, 'D')) {
        return relleno + pStTexto;
    }
    if (esLetra(pStJustificar, 'I')) {
        return pStTexto + relleno;
    }
    return {};
}

QString TDtmGnLibre::FormatearFecha(const QDateTime& pDtFecha, const QString& pStFormato) const {
    // Called for its check alone: an invalid date raises here, since formatearFechaHora itself
    // does not test it.
    fechaDe(pDtFecha);
    // Lower-casing the format affects quoted text as well, so literal words come out in lower
    // case.
    return formatearFechaHora(pDtFecha, pStFormato.toLower(), QLocale());
}

QString TDtmGnLibre::NombreMes(qint16 pSmMes, const QString& pStTipo) const {
    if (pSmMes < 1 || pSmMes > 12) {
        return {};
    }
    // The letter 'C' selects the full name, anything else the three-letter form; a month outside 1
    // to 12 gives an empty text.
    return QString::fromLatin1(kMeses[pSmMes - 1][esLetra(pStTipo, 'C') ? 0 : 1]);
}

// Words are separated by the blank (character 32) alone; a word of nothing but control characters and
// blanks is no word.
TArrayPalabras TDtmGnLibre::SepararPalabras(const QString& pStFrase) const {
    TArrayPalabras palabras;
    for (const QString& palabra : pStFrase.split(QLatin1Char(' '))) {
        // Repeated blanks yield empty pieces, for which all_of is true, so they are skipped too. A
        // tab inside a word does not split it and stays part of it.
        const bool vacia =
            std::all_of(palabra.begin(), palabra.end(), [](QChar c) { return c <= QLatin1Char(' '); });
        if (!vacia) {
            palabras.append(palabra);
        }
    }
    return palabras;
}

// --- Checks and ranges
// ---------------------------------------------------------------------------------------

bool TDtmGnLibre::EsNumero(const QVariant& pVaValor) const {
    // Follows the conversions and not the look of the value: the empty variant, booleans and valid
    // dates count as numbers, null does not, and text is read by the locale.
    return numeroDe(pVaValor).has_value();
}

// The empty variant is day zero and a number is a day count; a text must read as a date of the locale's
// short format (or a numeric day/month/year or ISO form); null and other kinds are no date.
bool TDtmGnLibre::EsFecha(const QVariant& pVaValor) const {
    if (zb::VarIsEmpty(pVaValor)) {
        return true;
    }
    switch (claseDe(pVaValor)) {
    case Clase::Numero: {
        // The platform's date range: 1 January 100 to 31 December 9999.
        const double dias = numeroDe(pVaValor).value_or(0);
        return dias >= -657434.0 && dias < 2958466.0;
    }
    case Clase::Fecha:
        return fechaHoraDeVariante(pVaValor).isValid();
    case Clase::Texto:
        return fechaDeTexto(pVaValor.toString()).has_value();
    default:
        return false;
    }
}

TArrayVar TDtmGnLibre::IntersecRangNum(const QVariant& pVaInf1, const QVariant& pVaSup1,
                                       const QVariant& pVaInf2, const QVariant& pVaSup2) const {
    // The intersection runs from the greater lower limit to the smaller upper one: 1 to 10 with 5
    // to 20 gives 5 to 10. Null sorts lowest, so a null lower limit gives way to the other, while
    // a null upper limit prevails and the result holds no values.
    const QVariant inferior = compararVariantes(pVaInf1, pVaInf2) > 0 ? pVaInf1 : pVaInf2;
    const QVariant superior = compararVariantes(pVaSup1, pVaSup2) < 0 ? pVaSup1 : pVaSup2;
    // The test is strict, so ranges that touch, such as 1 to 5 and 5 to 9, share the single value
    // 5. Separate ones, such as 1 to 3 and 5 to 9, cross over and return a pair of nulls.
    if (compararVariantes(inferior, superior) > 0) {
        return {zb::VarNull(), zb::VarNull()};
    }
    return {inferior, superior};
}

// ---------------------------------------------------------------------------------------------------
// Sequence numbers and query helpers
// ---------------------------------------------------------------------------------------------------

namespace {

bool esIdentificador(const QString& nombre) {
    // Table and column names are inserted in the SQL text, since a parameter can carry values but
    // not names; this pattern bounds what may go there. It also refuses a qualified name with a
    // dot.
    static const QRegularExpression identificador(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identificador.match(nombre).hasMatch();
}

// The counter row takes the greater of its own number and the table's highest, plus one, in the same
// statement that reads it: the database holds the row's lock from reading to writing, so concurrent
// callers queue instead of sharing a number.
QString sentenciaRMT(const QString& tabla, const QString& columna) {
    // excluded.RMT_MAXI is the table's highest plus one. With a highest of 41 it is 42: a stored
    // 30 is behind and becomes 42, a stored 57 is ahead and becomes 58. The clause needs a unique
    // key on COD_EMPR and NOM_TABL, and the upper-cased table name makes all spellings share one
    // row.
    return QStringLiteral(" INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, RMT_MAXI) "
                          " SELECT :P_COD_EMPR, UPPER (:P_NOM_TABL), COALESCE (MAX (%1), 0) + 1 "
                          " FROM %2 WHERE (COD_EMPR = :P_COD_EMPR) "
                          " ON CONFLICT (COD_EMPR, NOM_TABL) DO UPDATE SET RMT_MAXI = "
                          " CASE WHEN GN_CORMT.RMT_MAXI IS NULL OR GN_CORMT.RMT_MAXI < excluded.RMT_MAXI - 1 "
                          " THEN excluded.RMT_MAXI ELSE GN_CORMT.RMT_MAXI + 1 END "
                          " RETURNING RMT_MAXI ")
        .arg(columna, tabla);
}

// Folder (with its separator), stem and extension (with its dot) of a file name; the extension is the text
// from the last dot of the name itself, so "a.txt.txt" is "a.txt" and ".txt" and "informe" has none.
struct PartesArchivo {
    QString carpeta, raiz, extension;
};
PartesArchivo partesArchivo(const QString& archivo) {
    const qsizetype barra =
        std::max(archivo.lastIndexOf(QLatin1Char('/')), archivo.lastIndexOf(QLatin1Char('\\')));
    const QString nombre = archivo.mid(barra + 1);
    const qsizetype punto = nombre.lastIndexOf(QLatin1Char('.'));
    // A dot in first place belongs to the stem, so ".txt" is a name without an extension; a dot in
    // a folder name is not considered either.
    if (punto <= 0)
        return {archivo.left(barra + 1), nombre, QString()};
    return {archivo.left(barra + 1), nombre.left(punto), nombre.mid(punto)};
}

// "informe.txt" with 1 gives "informe_001.txt". Three digits are a minimum width, so 1000 is
// written in full.
QString candidato(const PartesArchivo& p, int k) {
    return p.carpeta + p.raiz + QLatin1Char('_') + QString::number(k).rightJustified(3, QLatin1Char('0')) +
           p.extension;
}

// The value as the parameter's declared type takes it; an undeclared type follows the value's own.
template <class TParametro>
void asignarPorTipo(TParametro& param, rpc::FieldType tipo, const QVariant& valor) {
    switch (tipo) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        param.SetAsString(valor.toString());
        return;
    case rpc::FieldType::SmallInt:
        param.SetAsSmallInt(valor.toInt());
        return;
    case rpc::FieldType::Integer:
    case rpc::FieldType::LargeInt:
        param.SetAsInteger(valor.toInt());
        return;
    case rpc::FieldType::Float:
    case rpc::FieldType::Number:
        param.SetAsFloat(valor.toDouble());
        return;
    case rpc::FieldType::Date:
        param.SetAsDate(valor.toDate());
        return;
    case rpc::FieldType::DateTime:
        param.SetAsDateTime(valor.toDateTime());
        return;
    default:
        param.SetValue(valor);
    }
}

template <class TParametro> void asignarPorValor(TParametro& param, const QVariant& valor) {
    // Used when the parameter declares no type: the stored type of the value picks the setter. A
    // plain date goes as a date-time here, whereas asignarPorTipo distinguishes the two; types not
    // listed are handed over as a variant.
    switch (valor.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
        param.SetAsSmallInt(valor.toInt());
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        param.SetAsInteger(valor.toInt());
        return;
    case QMetaType::Float:
    case QMetaType::Double:
        param.SetAsFloat(valor.toDouble());
        return;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        param.SetAsDateTime(valor.toDateTime());
        return;
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
        param.SetAsString(valor.toString());
        return;
    default:
        param.SetValue(valor);
    }
}

// The parameters of both kinds of dataset seen the same way.
struct ParamsCds {
    TClientDataSet& ds;
    int Count() const { return ds.Params().Count(); }
    QVariant Value(int i) const { return ds.Params().Items(i)->Value(); }
    bool IsNull(int i) const { return ds.Params().Items(i)->IsNull(); }
    void Set(int i, const QVariant& v) {
        // The two parameter classes differ in the name of their variant setter. The adapter gives
        // TParam the SetValue that the shared templates call, so one set of conversion rules
        // serves both datasets.
        struct Adaptador {
            TParam& p;
            void SetAsString(const QString& x) { p.SetAsString(x); }
            void SetAsSmallInt(int x) { p.SetAsSmallInt(x); }
            void SetAsInteger(int x) { p.SetAsInteger(x); }
            void SetAsFloat(double x) { p.SetAsFloat(x); }
            void SetAsDate(const QDate& x) { p.SetAsDate(x); }
            void SetAsDateTime(const QDateTime& x) { p.SetAsDateTime(x); }
            void SetValue(const QVariant& x) { p.SetAsVariant(x); }
        } a{*ds.Params().Items(i)};
        if (a.p.TypeDeclared())
            asignarPorTipo(a, a.p.DataType(), v);
        else
            asignarPorValor(a, v);
    }
};

struct ParamsQry {
    SQuery& q;
    int Count() const { return q.ParamCount(); }
    QVariant Value(int i) const { return q.Params(i).Value(); }
    bool IsNull(int i) const { return q.Params(i).IsNull(); }
    void Set(int i, const QVariant& v) {
        SQueryParam& p = q.Params(i);
        if (p.TypeDeclared())
            asignarPorTipo(p, p.DataType(), v);
        else
            asignarPorValor(p, v);
    }
};

template <class TDs, class TPs>
void reConsultar(TDs& ds, TPs params, const QString& nombre, const QVariantList& valores, bool forzar) {
    // The dataset is kept as it is just when every given value is non-null and equals the
    // parameter at its position. An empty list, a null value or more values than parameters leads
    // to a new query.
    bool coinciden = !valores.isEmpty();
    for (int i = 0; coinciden && i < valores.size(); ++i)
        coinciden =
            !zb::VarIsEmptyOrNull(valores.at(i)) && i < params.Count() && params.Value(i) == valores.at(i);
    if (forzar || !ds.Active() || !coinciden) {
        // Closing comes before the parameters change and Open after all are checked, so a missing
        // parameter raises with the dataset closed.
        ds.Close();
        // A null or empty value leaves the parameter with what it had, so a caller can replace
        // some values and keep the others. Values beyond the last parameter are ignored.
        for (int i = 0; i < valores.size() && i < params.Count(); ++i)
            if (!zb::VarIsEmptyOrNull(valores.at(i)))
                params.Set(i, valores.at(i));
        // A parameter still null would make the query run with a condition nobody set, so it
        // raises here, naming the position counted from 1.
        for (int i = 0; i < params.Count(); ++i)
            if (params.IsNull(i))
                throw zb::EDatabaseError(QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2")
                                             .arg(i + 1)
                                             .arg(nombre));
        ds.Open();
    }
    // The cursor returns to the first row even when the open data was kept, so callers find the
    // same position either way.
    if (ds.Active() && ds.RecordCount() > 0)
        ds.First();
}

} // namespace

qint32 TDtmGnLibre::GenerarRMT(const QVariant& pVaDatos) {
    // Expects a list in the order company, table, column. value() gives an empty variant past the
    // end, so a short list reaches the size check below and gets the proper message.
    const QVariantList datos = pVaDatos.toList();
    const QString tabla = datos.value(1).toString().trimmed();
    const QString columna = datos.value(2).toString().trimmed();
    if (datos.size() < 3 || !esIdentificador(tabla) || !esIdentificador(columna))
        throw zb::EDatabaseError(
            QStringLiteral("GenerarRMT: la tabla '%1' o la columna '%2' no es un nombre válido.")
                .arg(tabla, columna));
    SQuery qry;
    qry.SetName(QStringLiteral("QryGenerarRMT"));
    qry.SetConnection(ConexionConfigurada());
    qry.SQL().SetText(sentenciaRMT(tabla, columna));
    qry.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsInteger(datos.at(0).toInt());
    qry.ParamByName(QStringLiteral("P_NOM_TABL")).SetAsString(tabla);
    // Open and not ExecSQL, although the statement writes: its RETURNING clause delivers the new
    // number as a row.
    qry.Open();
    if (qry.IsEmpty())
        throw zb::EDatabaseError(
            QStringLiteral("GenerarRMT: GN_CORMT no devolvió el número de %1.").arg(tabla));
    return qry.Fields(0).AsInteger();
}

// Returns the first numbered name that can be used. The name is not reserved, because no file is
// created here: two callers that ask before either creates its file can get the same one.
QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStArchivo, bool pBoReusar) {
    const PartesArchivo partes = partesArchivo(pStArchivo);
    int k = 1;
    QString archivo = candidato(partes, k);
    if (!QFile::exists(archivo))
        return archivo;
    for (;;) {
        // With reuse, an existing file that nobody is using is acceptable, so the search stops at
        // it; without reuse it goes on to the first number that has no file.
        if (pBoReusar && !ArchivoenUso(archivo))
            return archivo;
        archivo = candidato(partes, ++k);
        if (!QFile::exists(archivo))
            return archivo;
    }
}

// Draws without repeating, so that a folder where all hundred names are taken ends with an error instead of
// drawing for ever.
void TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStNombre, const QString& pStExtension,
                                          QString& pStArchivo) {
    std::vector<int> numeros(100);
    std::iota(numeros.begin(), numeros.end(), 0);
    std::shuffle(numeros.begin(), numeros.end(), *QRandomGenerator::global());
    for (int n : numeros) {
        // The number follows the name directly, without an underscore, and the extension is given
        // without its dot: "inf" with 42 and "txt" is "inf042.txt". The out parameter is also the
        // work variable, so after an exception it holds the last name tried.
        pStArchivo = pStNombre + QString::number(n).rightJustified(3, QLatin1Char('0')) + QLatin1Char('.') +
                     pStExtension;
        // An existing file is accepted if it can be opened for writing, so the caller may be
        // handed a file with earlier content.
        if (!QFile::exists(pStArchivo) || zb::canOpenForWriting(pStArchivo))
            return;
    }
    throw zb::Exception(
        QStringLiteral("No hay un nombre de archivo libre para %1*.%2").arg(pStNombre, pStExtension));
}

bool TDtmGnLibre::ArchivoenUso(const QString& pStArchivo) {
    return zb::fileInUse(pStArchivo);
}

void TDtmGnLibre::ReConsultar(TClientDataSet& pDataSet, const QVariantList& pArValores, bool pBoForzar) {
    reConsultar(pDataSet, ParamsCds{pDataSet}, pDataSet.Name(), pArValores, pBoForzar);
}

void TDtmGnLibre::ReConsultar(SQuery& pQuery, const QVariantList& pArValores, bool pBoForzar) {
    reConsultar(pQuery, ParamsQry{pQuery}, pQuery.Name(), pArValores, pBoForzar);
}

QString TDtmGnLibre::SentenciaWhere(const TClientDataSet& pDataSet) const {
    const QString texto = pDataSet.CommandText();
    // Finds the keywords by plain text search in either case, without parsing the SQL: the first
    // "WHERE" counts, even inside another word or a subquery.
    const qsizetype inicio = texto.indexOf(QLatin1String("WHERE"), 0, Qt::CaseInsensitive);
    if (inicio < 0)
        return {};
    qsizetype fin = texto.indexOf(QLatin1String("ORDER BY"), inicio, Qt::CaseInsensitive);
    if (fin < 0)
        fin = texto.indexOf(QLatin1String("GROUP BY"), inicio, Qt::CaseInsensitive);
    // The end leaves out the one character before the closing keyword, normally the blank: "select
    // * from t where a = 1 order by b" gives "where a = 1". The lower bound of zero protects mid()
    // from a negative length, which would mean the whole rest.
    return fin < 0 ? texto.mid(inicio) : texto.mid(inicio, std::max<qsizetype>(fin - 1 - inicio, 0));
}

void TDtmGnLibre::VerOrden(SQuery& pQuery, const QString& pStOrden) {
    // The query is closed before its text changes and reopened at the end, so the cursor position
    // is lost.
    pQuery.Close();
    QString texto = pQuery.SQL().Text();
    const qsizetype orden = texto.indexOf(QLatin1String("ORDER BY"), 0, Qt::CaseInsensitive);
    QStringList lineas;
    // Everything from "ORDER BY" on is cut before the new order is added, so repeated calls do not
    // pile up clauses. A blank order leaves the query without one.
    if (orden >= 0)
        lineas << texto.left(orden)
                      .replace(QLatin1Char('\r'), QLatin1Char(' '))
                      .replace(QLatin1Char('\n'), QLatin1Char(' '));
    else
        lineas = pQuery.SQL().Lines();
    if (!pStOrden.trimmed().isEmpty())
        lineas << QStringLiteral(" ORDER BY ") + pStOrden;
    pQuery.SQL().Assign(lineas);
    pQuery.Open();
}

int TDtmGnLibre::NumeroColumna(const TZelvarDBgrid& pGrid, const QString& pStCampo) const {
    const TDataSetTableModel* modelo = pGrid.Model();
    // The field name must match in upper and lower case. A grid without a model skips the loop and
    // raises the same error as an unknown field.
    for (int i = 0; modelo && i < modelo->columnCount(); ++i) {
        const TField* campo = modelo->FieldOfColumn(i);
        if (campo && campo->FieldName() == pStCampo)
            return i;
    }
    throw zb::Exception(QStringLiteral("Índice de la rejilla fuera de rango"));
}

void TDtmGnLibre::AbrirLocal(std::unique_ptr<TClientDataSet>& pDataSet, SDCOMConnection* pConexion,
                             const char* pStName, const char* pStSql, const char* pStFiltro) {
    // An open dataset is reused as it is, so the connection argument counts on the first opening
    // alone; a later call with another connection still reads the rows already loaded.
    if (pDataSet && pDataSet->Active())
        return;
    // A dataset left closed by a failed opening is replaced by a new one, so no half-made settings
    // carry over.
    pDataSet = std::make_unique<TClientDataSet>();
    pDataSet->SetName(QString::fromLatin1(pStName));
    pDataSet->SetRemoteServer(pConexion);
    pDataSet->SetProviderName(QStringLiteral("DtsPTemporal"));
    pDataSet->SetCommandText(QString::fromLatin1(pStSql));
    pDataSet->SetFilter(QString::fromLatin1(pStFiltro));
    pDataSet->SetFiltered(true);
    pDataSet->Open();
}

namespace {

// The nom column of the first visible row whose columns equal the codes exactly.
std::optional<QString> buscarNombre(TClientDataSet& ds, const QStringList& columnas,
                                    const QVariantList& codigos, const QString& nombre) {
    // The datasets stay open between calls, so the search rewinds each time instead of starting
    // where the last one stopped.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        bool igual = true;
        for (int i = 0; igual && i < columnas.size(); ++i) {
            const TField* campo = ds.FieldByName(columnas.at(i));
            // The comparison with the double rejects fractional codes: 5.5 converts to a whole
            // number that might exist, but it does not equal it. A null on either side does not
            // match.
            igual = !campo->IsNull() && !zb::VarIsEmptyOrNull(codigos.at(i)) &&
                    campo->AsInteger() == codigos.at(i).toInt() &&
                    codigos.at(i).toDouble() == double(codigos.at(i).toInt());
        }
        if (igual)
            return ds.FieldByName(nombre)->AsString();
    }
    return std::nullopt;
}

const QString kNoExiste = QStringLiteral("NO EXISTE");

} // namespace

void TDtmGnLibre::LocalQuerys(SDCOMConnection* pConexion, const QVariant& pVaPais, const QVariant& pVaDpto,
                              const QVariant& pVaMpio, const QVariant& pVaLoca, QString& pStPais,
                              QString& pStDpto, QString& pStMpio, QString& pStLoca) {
    // Loads each lookup set once and answers later calls from memory. Three of them read gn_divip,
    // separated by which codes are zero, and share the name column nom_mpio.
    AbrirLocal(m_qryPais, pConexion, "QryPais", "select * from gn_paise", "cod_pais > 0");
    AbrirLocal(m_qryDpto, pConexion, "QryDpto",
               "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0", "cod_dpto > 0");
    AbrirLocal(
        m_qryMpio, pConexion, "QryMpio",
        "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0",
        "cod_mpio > 0");
    AbrirLocal(m_qryLoca, pConexion, "QryLoca",
               "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0",
               "cod_loca > 0");
    const QString pais = QStringLiteral("cod_pais"), dpto = QStringLiteral("cod_dpto"),
                  mpio = QStringLiteral("cod_mpio"), loca = QStringLiteral("cod_loca"),
                  nombre = QStringLiteral("nom_mpio");
    // Each level is searched with the codes of the levels above it, since a code is compared
    // together with its parents. A combination without a row gives the fixed text instead of an
    // exception.
    pStPais = buscarNombre(*m_qryPais, {pais}, {pVaPais}, QStringLiteral("nom_pais")).value_or(kNoExiste);
    pStDpto = buscarNombre(*m_qryDpto, {pais, dpto}, {pVaPais, pVaDpto}, nombre).value_or(kNoExiste);
    pStMpio =
        buscarNombre(*m_qryMpio, {pais, dpto, mpio}, {pVaPais, pVaDpto, pVaMpio}, nombre).value_or(kNoExiste);
    if (zb::VarIsEmptyOrNull(pVaLoca)) {
        pStLoca.clear();
        return;
    }
    const auto localidad =
        buscarNombre(*m_qryLoca, {pais, dpto, mpio, loca}, {pVaPais, pVaDpto, pVaMpio, pVaLoca}, nombre);
    // A code of zero without a row means that none was chosen and gives an empty text; any other
    // code without a row gives NO EXISTE.
    pStLoca = localidad ? *localidad : (pVaLoca.toInt() == 0 ? QString() : kNoExiste);
}

void TDtmGnLibre::DiviPol(SDCOMConnection* pConexion, TDataSet& pDataSet, const QVariantList& pArValores,
                          const QStringList& pSlCampos) {
    QVariantList valores;
    // Null codes are sent as zero, so the server call receives a value in each position.
    for (const QVariant& valor : pArValores)
        valores << (zb::VarIsEmptyOrNull(valor) ? QVariant::fromValue<qint8>(0) : valor);
    QVariant salida;
    QString error;
    // A result other than zero means failure, and the text the call left in error becomes the
    // message; the dataset has not been touched by then.
    if (pConexion->Invoke(QStringLiteral("DiviPol"), QVariant(valores), salida, error) != 0)
        throw zb::Exception(error);
    const QVariantList textos = salida.toList();
    // Texts and field names are paired by position. If the answer is shorter than the list, the
    // remaining fields receive an empty text.
    for (int i = 0; i < pSlCampos.size(); ++i)
        pDataSet.FieldByName(pSlCampos.at(i))->SetAsString(textos.value(i).toString());
}

// ---------------------------------------------------------------------------------------------------
// Process flags
// ---------------------------------------------------------------------------------------------------

namespace {

const char* const kInsertarBandera =
    "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, RMT_LOGP, COD_USUA, "
    "COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )               VALUES(:PSTACT_USUA, "
    ":PDTACT_HORA,                      :PSTACT_ESTA, :PSMCOD_EMPR,                      :PINRMT_LOGP,       "
    "                             :PSTCOD_USUA, :PSTCOD_PROG,                      :PDTFEC_PROC, "
    ":PINRMT_FLAG,                      :PSTTXT_FLAG ) ";

} // namespace

void TDtmGnLibre::ApuntarConsultas(SDatabase* pDataBase) {
    // Reaches the queries that are Qt children of this object, at any depth, and repoints them in
    // one go.
    for (SQuery* qry : findChildren<SQuery*>())
        qry->SetConnection(pDataBase);
}

QString TDtmGnLibre::ProgramaPorDefecto() const {
    QString nombre = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return nombre.remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
}

// Opens the flag log: makes the folder, points the queries, prepares the insert and opens the
// file. The child queries move to pDataBase, while the flag insert uses the library's own
// connection.
void TDtmGnLibre::InicBanderas(const QString& pStArchivoBanderas, SDatabase* pDataBase,
                               const QString& pStCodUsua, const QDateTime& pDtFecProc) {
    const QFileInfo archivo(pStArchivoBanderas);
    if (!QDir().mkpath(archivo.absolutePath()))
        throw zb::Exception(QStringLiteral("No se pudo crear la carpeta %1").arg(archivo.absolutePath()));
    ApuntarConsultas(pDataBase);
    m_qryBanderas = std::make_unique<SQuery>();
    m_qryBanderas->SetName(QStringLiteral("QryBanderas"));
    m_qryBanderas->SetConnection(ConexionConfigurada());
    m_qryBanderas->SQL().SetText(QString::fromLatin1(kInsertarBandera));
    // A program or user code set beforehand is respected; blank ones are filled in, from the
    // executable's name and from the argument.
    if (gStCodProg.trimmed().isEmpty())
        gStCodProg = ProgramaPorDefecto();
    if (gStCodUsua.trimmed().isEmpty())
        gStCodUsua = pStCodUsua;
    gDtFecProc = pDtFecProc;
    // The argument list that GenerarBandera passes to GenerarRMT for each flag number. The company
    // code in it is the one in force at this moment.
    gDataIB = {QVariant::fromValue<qint16>(gSmCodigoEmpresa), QStringLiteral("GN_DLOGF"),
               QStringLiteral("RMT_FLAG")};
    m_txBanderas = std::make_unique<QFile>(pStArchivoBanderas);
    // Append mode keeps the lines of earlier runs.
    if (!m_txBanderas->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw zb::Exception(m_txBanderas->errorString());
    // Set last, so if a first start fails on the way the log stays marked as closed and
    // GenerarBandera refuses to write.
    gBoBanderasAbierto = true;
}

void TDtmGnLibre::GenerarBandera(const QString& pStMenBand) {
    // Requires a successful InicBanderas; after CerrarBanderas the same error returns.
    if (!gBoBanderasAbierto || !m_txBanderas || !m_qryBanderas)
        throw zb::Exception(QStringLiteral("El archivo de banderas no está abierto."));
    // The file is written and flushed before the database is touched, so the line is on record
    // there even if the insert below raises.
    const QByteArray linea = (pStMenBand + QLatin1Char('\n')).toLocal8Bit();
    if (m_txBanderas->write(linea) != linea.size() || !m_txBanderas->flush())
        throw zb::Exception(m_txBanderas->errorString());
    SQuery& qry = *m_qryBanderas;
    qry.ParamByName(QStringLiteral("PSTACT_USUA")).SetAsString(gStCodUsua);
    qry.ParamByName(QStringLiteral("PDTACT_HORA")).SetAsDateTime(zb::Platform::get<zb::Clock>().now());
    qry.ParamByName(QStringLiteral("PSTACT_ESTA")).SetAsString(QStringLiteral("A"));
    qry.ParamByName(QStringLiteral("PSMCOD_EMPR")).SetAsSmallInt(gSmCodigoEmpresa);
    qry.ParamByName(QStringLiteral("PINRMT_LOGP")).SetAsInteger(gInRmtLogP);
    qry.ParamByName(QStringLiteral("PSTCOD_USUA")).SetAsString(gStCodUsua);
    qry.ParamByName(QStringLiteral("PSTCOD_PROG")).SetAsString(gStCodProg);
    qry.ParamByName(QStringLiteral("PDTFEC_PROC")).SetAsDateTime(gDtFecProc);
    // GenerarRMT works with a query of its own, so running it here does not disturb the parameters
    // already filled in.
    qry.ParamByName(QStringLiteral("PINRMT_FLAG")).SetAsInteger(GenerarRMT(gDataIB));
    qry.ParamByName(QStringLiteral("PSTTXT_FLAG")).SetAsString(pStMenBand);
    qry.ExecSQL();
}

// Can be called when nothing is open: it then just resets the state. The two times are accepted
// and not used.
void TDtmGnLibre::CerrarBanderas(const QDateTime& /*pDtHorInic*/, const QDateTime& /*pDtHorFina*/) {
    QString error;
    if (gBoBanderasAbierto && m_txBanderas) {
        // The message is read before the file is closed and released, and raised after everything
        // is reset, so a failed flush still leaves the log cleanly closed.
        if (!m_txBanderas->flush())
            error = m_txBanderas->errorString();
        m_txBanderas->close();
    }
    gBoBanderasAbierto = false;
    m_txBanderas.reset();
    m_qryBanderas.reset();
    if (!error.isEmpty())
        throw zb::Exception(error);
}

// ---------------------------------------------------------------------------------------------------
// Server date and database dialect
// ---------------------------------------------------------------------------------------------------

std::unique_ptr<SDatabase> TDtmGnLibre::CrearDBGnLibre() {
    auto db = std::make_unique<SDatabase>();
    db->SetName(QStringLiteral("DBGnLibre"));
    db->STransac = false;
    db->SIsolationLevel = 0;
    // The callback captures this object, so the database must not connect after the object has
    // been destroyed.
    db->AfterConnect = [this](SDatabase* Sender) { DBGnLibreAfterConnect(Sender); };
    return db;
}

SDatabase* TDtmGnLibre::DBGnLibre() {
    // Created on first request and owned by this object; the pointer returned is borrowed and must
    // not be deleted. It may still lack its settings, which ConexionConfigurada supplies.
    if (!m_dbGnLibre)
        m_dbGnLibre = CrearDBGnLibre();
    return m_dbGnLibre.get();
}

SDatabase* TDtmGnLibre::ConexionConfigurada() {
    SDatabase* db = DBGnLibre();
    // An empty driver name marks a database that has not been configured yet. After a successful
    // configuration the ini file is not read again through this path.
    if (db->DriverName().trimmed().isEmpty())
        ConfigurarDBGnLibre();
    return db;
}

void TDtmGnLibre::ConfigurarDBGnLibre() {
    const zb::IniFile textos(zb::Platform::get<zb::SuiteFolder>().textosIni());
    const QString seccion = QStringLiteral("DBGnLibre");
    auto leer = [&](const char* clave) {
        return textos.readString(seccion, QLatin1String(clave), QString()).trimmed();
    };
    const QString driver = leer("DriverName");
    const QString database = leer("Database");
    // Checked before the database object is changed: after a failure the driver name is still
    // empty, and the next call tries the configuration again.
    if (driver.isEmpty() || database.isEmpty())
        throw zb::Exception(QStringLiteral(
            "No se ha configurado la conexión a la base de datos: faltan DriverName o Database en la sección "
            "DBGnLibre de Textos.ini"));
    SDatabase& db = *DBGnLibre();
    db.SetDriverName(driver);
    // Keys missing from the ini file are set as empty texts; DriverName and Database are the two
    // that must have content.
    for (const char* clave : {"Server", "Port", "Database", "User_Name", "ODBCDriver"})
        db.SetParam(QLatin1String(clave), leer(clave));
    // The password is taken from the process environment and not from the ini file; an unset
    // variable gives an empty one.
    db.SetParam(QStringLiteral("Password"), qEnvironmentVariable("ZELVAR_DB_PASSWORD"));
}

QStringList TDtmGnLibre::SesionDialecto(const QString& pStDriver) {
    // The driver name is compared trimmed and in upper case, so "pg" and "PG" are the same. The
    // server dialects get day-month-year dates; an unknown driver gets no statements at all and
    // connects with its defaults.
    const QString driver = pStDriver.trimmed().toUpper();
    if (driver == QLatin1String("MSSQL"))
        return {QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")};
    if (driver == QLatin1String("ORA"))
        return {QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")};
    if (driver == QLatin1String("PG"))
        return {QStringLiteral("SET DateStyle = 'SQL, DMY'")};
    if (driver == QLatin1String("SQLITE")) // as the server's sessions: keys enforced, LIKE as PostgreSQL's
        return {QStringLiteral("PRAGMA foreign_keys = ON"),
                QStringLiteral("PRAGMA case_sensitive_like = ON")};
    return {};
}

void TDtmGnLibre::DBGnLibreAfterConnect(SDatabase* /*Sender*/) {
    // These are settings of a session and are lost with it, so they are sent after each connection
    // and not once per program run.
    SDatabase& db = *DBGnLibre();
    for (const QString& sentencia : SesionDialecto(db.DriverName()))
        db.ExecSQL(sentencia);
}

QString TDtmGnLibre::FechaServidor(const QDateTime& pDtFecha) const {
    const zb::IniFile textos(zb::Platform::get<zb::SuiteFolder>().textosIni());
    const QString formato =
        textos.readString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QString());
    // There is no default: a missing or empty format raises, since a guessed order of day and
    // month could be misread by the server. The format keeps its case here, unlike in
    // FormatearFecha, so quoted text is written as given.
    if (formato.isEmpty())
        throw zb::Exception(QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    return formatearFechaHora(pDtFecha, formato, QLocale());
}

qint16 TDtmGnLibre::VersionMSSQL() const {
    const zb::IniFile textos(zb::Platform::get<zb::SuiteFolder>().textosIni());
    bool ok = false;
    const int version =
        textos.readString(QStringLiteral("VERSION"), QStringLiteral("MSSQL"), QStringLiteral("65"))
            .trimmed()
            .toInt(&ok);
    // A missing entry and one that is not an integer both lead to 65, so callers get a usable
    // number without handling an error.
    return ok ? qint16(version) : qint16(65);
}
