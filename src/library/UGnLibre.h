#pragma once
// The general library data module: the routines every process module shares. One instance lives while the
// module is loaded (created and freed by the module's load and unload) and is reached through DtmGnLibre.
//
// Date, time and number utilities follow the suite's own conventions:
// - a commercial calendar of 30-day months and 360-day years for day counts and date shifts;
// - a leap year is any year divisible by 4, with no century exception (2100 counts as one). The platform's
//   calendar does know that 29 February 2100 does not exist, so asking for it raises the invalid-date error;
// - day counts are 16-bit values and wrap as such;
// - calendar letters "A" (actual) and "C" (commercial); unit letters, in either case, "D" days, "S" weeks,
//   "M" months, "A" or "Y" years, and for times "H", "M", "S" and "L" (milliseconds).
// Dates are QDateTime values in local time; routines that give a date give it at midnight.
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <array>

// The rounding kind of RedondearValor.
enum TTipoRedondeo { trNormal, trPorArriba, trPorAbajo };
// A range: lower bound, upper bound.
using TArrayVar = std::array<QVariant, 2>;
using TArrayPalabras = QStringList;

class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* parent = nullptr);
    ~TDtmGnLibre() override;

    // The platform's day zero (30 December 1899, 00:00). A stopwatch reading is this day plus the elapsed
    // time, as a date-time difference is on the platform; TimeEllapsed(DiaCero(), reading) writes it out.
    static QDateTime DiaCero();

    // --- Dates -------------------------------------------------------------------------------------------
    bool EsBisiesto(quint16 pYear) const;
    quint16 Year(const QDateTime& pDtFecha) const;
    quint16 Month(const QDateTime& pDtFecha) const;
    quint16 Day(const QDateTime& pDtFecha) const;
    QDateTime EneroPrimero(const QDateTime& pDtFecha) const;
    QDateTime DiciembreUltimo(const QDateTime& pDtFecha) const;
    QDateTime PrimerDiaDelMes(const QDateTime& pDtFecha) const;
    QDateTime UltimoDiaDelMes(const QDateTime& pDtFecha) const;
    QDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) const;
    QDateTime SumaAFecha(qint16 pSmCantidad, const QString& pStUnidad, const QDateTime& pDtFecha,
                         bool pBoAjuste) const;
    QDateTime SumaAFechaComerc(qint16 pSmCantidad, const QString& pStUnidad, const QDateTime& pDtFecha,
                               bool pBoAjuste, const QString& pStCalendario) const;
    qint16 DiasEntre(const QDateTime& pDtInicio, const QDateTime& pDtFin, const QString& pStCalendario) const;
    qint16 DiasEntreConsol(const QDateTime& pDtInicio, const QDateTime& pDtFin,
                           const QString& pStCalendario) const;
    void ValidarLimFecCalCom(quint16& pSmAno, quint16& pSmMes, quint16& pSmDia) const;
    void ValidarLimFecCalComInic(quint16& pSmAno, quint16& pSmMes, quint16& pSmDia) const;

    // --- Times -------------------------------------------------------------------------------------------
    QTime SumaATiempo(qint16 pSmCantidad, const QString& pStUnidad, const QTime& pDtHora) const;
    void IniciarCronometro(quint8 pByNumero);
    QDateTime GetTiempoCronometro(quint8 pByNumero);
    QDateTime Cronometro(quint8 pByNumero, const QString& pStAccion);
    QString TimeEllapsed(const QDateTime& pDtInicio, const QDateTime& pDtFin) const;

    // --- Rounding ----------------------------------------------------------------------------------------
    long double RedondearFloat(long double pExNumero, qint16 pSmPotencia) const;
    double RedondearValor(double pDbNumero, int pInPaso, TTipoRedondeo pTipo) const;
    double RedondearVenez(double pDbNumero) const;

    // --- Number and date text ----------------------------------------------------------------------------
    double FormatearFloat(const QString& pStFormato, double pDbNumero) const;
    QString FormatFloatDef(const QString& pStFormato, const QVariant& pVaValor, double pDbDefecto) const;
    QString FStFormatearFlotante(double pDbNumero) const;
    QString FormatearNumero(double pDbNumero, const QString& pStSeparador, qint16 pSmDecimales) const;
    QString CorregirLongitud(qint16 pSmLongitud, const QString& pStTexto, const QString& pStTruncar,
                             QChar pChRelleno, const QString& pStJustificar) const;
    QString FormatearFecha(const QDateTime& pDtFecha, const QString& pStFormato) const;
    QString NombreMes(qint16 pSmMes, const QString& pStTipo) const;
    TArrayPalabras SepararPalabras(const QString& pStFrase) const;

    // --- Checks and ranges -------------------------------------------------------------------------------
    bool EsNumero(const QVariant& pVaValor) const;
    bool EsFecha(const QVariant& pVaValor) const;
    TArrayVar IntersecRangNum(const QVariant& pVaInf1, const QVariant& pVaSup1, const QVariant& pVaInf2,
                              const QVariant& pVaSup2) const;

private:
    // One start time per stopwatch number; a stopwatch never started reads from day zero.
    std::array<QDateTime, 256> gArCronometros;
};

extern TDtmGnLibre* DtmGnLibre;
