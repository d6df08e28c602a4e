#pragma once
// TZelvarDate: the suite's calendar dialog, a borderless rounded window with a month calendar, an accept
// button and a close cross. Dates come in and go out as text in the application's short date format;
// "Unknown" means that the calendar was closed without a date.
#include <QDate>
#include <QDialog>
#include <QString>

class QCalendarWidget;
class QPushButton;
class QToolButton;

namespace zbfecha {
// The suite's date pattern (d, dd, m, mm, mmm, yy, yyyy, either case of m) as a Qt date pattern.
QString FormatoQt(const QString& formato);
QString Formatear(const QDate& fecha, const QString& formato);
// An invalid date when the text does not convert.
QDate Leer(const QString& texto, const QString& formato);
// The application's short date format, "dd/MM/yyyy" when it has none.
QString FormatoAplicacion();
inline const QString kUnknown = QStringLiteral("Unknown");
} // namespace zbfecha

class TZelvarDate : public QDialog {
    Q_OBJECT
public:
    explicit TZelvarDate(QWidget* parent = nullptr);

    // Shows the calendar on the date of the text (today when it does not convert) and answers, in the same
    // argument, the date chosen or "Unknown".
    void GetDate(QString& date);

    QCalendarWidget* MnthClndrZelvar() const { return FCalendario; }
    QPushButton* BtnAceptar() const { return FAceptar; }
    QToolButton* BtnCerrar() const { return FCerrar; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Redondear(int ancho, int alto);

    QCalendarWidget* FCalendario;
    QPushButton* FAceptar;
    QToolButton* FCerrar;
    QDate FInicio;
};
