/*
 * Converts dates to and from text in a configurable pattern and runs a small modal calendar around
 * those conversions. GetDate reads the caller's text into FInicio, points the calendar at it, runs
 * the dialog and writes the outcome back into the same string. FInicio has to be set before the
 * window shows, because showEvent selects it again. The window paints its own background and title
 * and is clipped to a rounded shape by a mask.
 */
#include "controls/UDateInfo.h"

#include "platform/core/Application.h"
#include "platform/Dialogs.h"
#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include <QCalendarWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>

namespace zbfecha {

QString FormatoQt(const QString& formato) {
    const QString f = formato.trimmed();
    // Qt reads a lowercase m as minutes, so month letters are raised: dd/mm/yyyy becomes
    // dd/MM/yyyy. A blank pattern falls back to the default.
    return f.isEmpty() ? QStringLiteral("dd/MM/yyyy")
                       : QString(f).replace(QLatin1Char('m'), QLatin1Char('M'));
}

QString Formatear(const QDate& fecha, const QString& formato) {
    return QLocale(QLocale::Spanish).toString(fecha, FormatoQt(formato));
}

QDate Leer(const QString& texto, const QString& formato) {
    const QString t = texto.trimmed();
    const QDate fecha = QLocale(QLocale::Spanish).toDate(t, FormatoQt(formato));
    // The Spanish locale goes first so that month names such as marzo convert; the
    // locale-independent parser is a second try with the same pattern.
    return fecha.isValid() ? fecha : QDate::fromString(t, FormatoQt(formato));
}

QString FormatoAplicacion() {
    return FormatoQt(zb::Application::instance().ShortDateFormat());
}

} // namespace zbfecha

TZelvarDate::TZelvarDate(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FCalendario(new QCalendarWidget(this)),
      FAceptar(new QPushButton(QStringLiteral("&Aceptar"), this)), FCerrar(new QToolButton(this)) {
    setObjectName(QStringLiteral("ZelvarDate"));
    setWindowTitle(QStringLiteral("Zelvar Calendario"));
    setFixedSize(220, 228);
    FCerrar->setText(QStringLiteral("X"));
    FCerrar->setAutoRaise(true);
    FCerrar->setGeometry(220 - 17 - 2, 2, 17, 17);
    QFont negrita = font();
    negrita.setBold(true);
    FCerrar->setFont(negrita);
    FCalendario->setObjectName(QStringLiteral("MnthClndrZelvar"));
    FCalendario->setGeometry(8, 31, 204, 158);
    FCalendario->setFont(negrita);
    FCalendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The calendar's colours are set on its own widgets, so no style of the desktop overrides them.
    FCalendario->setStyleSheet(QStringLiteral(
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: rgb(47,124,187); }"
        "QCalendarWidget QToolButton { color: white; background-color: rgb(47,124,187); }"
        "QCalendarWidget QAbstractItemView { background-color: white;"
        " selection-background-color: rgb(47,124,187); selection-color: white; }"));
    FCalendario->setLocale(QLocale(QLocale::Spanish));
    FCalendario->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    QTextCharFormat diaSemana;
    diaSemana.setForeground(palette().color(QPalette::WindowText));
    // Qt's calendar paints weekends in red by default; giving both days the ordinary text colour
    // undoes that.
    for (Qt::DayOfWeek dia : {Qt::Saturday, Qt::Sunday}) {
        FCalendario->setWeekdayTextFormat(dia, diaSemana);
    }
    QTextCharFormat vecinos;
    vecinos.setForeground(QColor(192, 192, 192));
    FAceptar->setDefault(true);
    FAceptar->setGeometry(72, 196, 76, 25);
    connect(FAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCerrar, &QToolButton::clicked, this, &QDialog::reject);
    connect(FCalendario, &QCalendarWidget::activated, this, &QDialog::accept);
    // The days of the neighbouring months in silver: repainted for each month shown.
    auto pintarVecinos = [this, vecinos](int anio, int mes) {
        const QDate primero(anio, mes, 1);
        // A null date clears all the date formats, so days silvered for the previous page return
        // to normal before the new ones are marked. The grid has 42 cells and at least 28 belong
        // to the month shown, so 14 days on each side reach every neighbour. For March 2024 that
        // is 16 to 29 February and 1 to 14 April.
        FCalendario->setDateTextFormat(QDate(), QTextCharFormat());
        for (int d = 1; d <= 14; ++d) {
            FCalendario->setDateTextFormat(primero.addDays(-d), vecinos);
            FCalendario->setDateTextFormat(primero.addMonths(1).addDays(d - 1), vecinos);
        }
    };
    connect(FCalendario, &QCalendarWidget::currentPageChanged, this, pintarVecinos);
    // The signal reports only later page changes, so the first page is painted by hand.
    pintarVecinos(FCalendario->yearShown(), FCalendario->monthShown());
    Redondear(width() / 10, height() / 10);
}

// The arguments are the full width and height of the corner ellipse, halved here into radii: 17
// gives 8.5. The mask is cut for the size the window has at the time of the call.
void TZelvarDate::Redondear(int ancho, int alto) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ancho / 2.0, alto / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TZelvarDate::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    QLinearGradient fondo(0, 0, 0, height());
    fondo.setColorAt(0, QColor(47, 124, 187));
    fondo.setColorAt(0.15, QColor(220, 232, 245));
    fondo.setColorAt(1, QColor(245, 248, 252));
    p.fillRect(rect(), fondo);
    p.setPen(Qt::white);
    QFont negrita = font();
    negrita.setBold(true);
    p.setFont(negrita);
    p.drawText(QRect(10, 2, 180, 24), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
}

void TZelvarDate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Redondear(17, 17);
    FCalendario->setSelectedDate(FInicio);
    FCalendario->setCurrentPage(FInicio.year(), FInicio.month());
}

void TZelvarDate::GetDate(QString& date) {
    const QString formato = zb::Application::instance().ShortDateFormat();
    FInicio = zbfecha::Leer(date.left(255), formato);
    // Text that does not convert, such as an earlier answer of Unknown under dd/MM/yyyy, starts
    // the calendar on the clock's date.
    if (!FInicio.isValid()) {
        FInicio = zb::Platform::get<zb::Clock>().now().date();
    }
    FCalendario->setSelectedDate(FInicio);
    FCalendario->setCurrentPage(FInicio.year(), FInicio.month());
    const bool aceptado = zb::Platform::get<zb::Dialogs>().execModal(*this) == QDialog::Accepted;
    date = aceptado ? zbfecha::Formatear(FCalendario->selectedDate(), formato) : zbfecha::kUnknown;
}
