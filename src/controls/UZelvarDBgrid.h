#pragma once
// TZelvarDBgrid: the suite's data grid. Rows in two alternating colours and the current row in a third;
// columns painted in one of four kept colours keep theirs. Column titles can be links: a right click on a
// linked title opens, for the current record, a program with a filter or a web address whose scrambled
// payload carries the company and the filter.
#include "controls/DataSetTableModel.h"
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTableView>
#include <QVariant>

class TZelvarDBgrid : public QTableView {
    Q_OBJECT
public:
    explicit TZelvarDBgrid(QWidget* parent = nullptr);
    ~TZelvarDBgrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TDataSetTableModel* Model() const { return FModelo; }

    QColor ColorFilaA() const { return FColorA; }
    void SetColorFilaA(const QColor& c);
    QColor ColorFilaB() const { return FColorB; }
    void SetColorFilaB(const QColor& c);
    QColor ColorFoco() const { return FColorF; }
    void SetColorFoco(const QColor& c);
    // The colour of a column (the window colour unless set).
    QColor ColorColumna(int columna) const;
    void SetColorColumna(int columna, const QColor& color);

    // "A", "B", "F" set one colour; "G" resets (true: both row colours the tooltip background; false: the
    // constructor's three colours). Other letters change nothing.
    void EstablecerColores(bool pBoDefault, QChar pChItem, const QVariant& pColor);
    // Declares links: field i leads to target i. Ignored when the two lists differ in length.
    void CrearVinculos(const QStringList& pArCampos, const QVariantList& pArPaths);
    bool Vincular() const { return FVincular; }

    // The background and text colour of a data cell.
    std::pair<QColor, QColor> ColoresCelda(int fila, int columna) const;
    // The look of a column title: bold, and blue and underlined while the mouse is on a linked title.
    QFont FuenteTitulo(int columna) const;
    QColor ColorTitulo(int columna) const;
    // Opens the link of a column title for the current record.
    void AbrirVinculo(int columna);
    // The payload scrambling of web links: a fixed reordering by length, three digits per character.
    static QString CodificarVinculo(const QString& texto);
    static QString DecodificarVinculo(const QString& texto); // raises EConvertError for a malformed text
    // The colours that a column keeps whatever the row.
    static bool ColorFijo(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ResaltarTitulo(int columna);
    QString Filtro(const TField* campo) const;
    QString CampoDeColumna(int columna) const;

    TDataSetTableModel* FModelo;
    QColor FColorA;
    QColor FColorB;
    QColor FColorF;
    QHash<int, QColor> FColores;
    QStringList FCampos;
    QStringList FPaths;
    bool FVincular = false;
    int FTituloResaltado = -1; // the linked title under the mouse
    bool FTitulosNegros = false;
};
