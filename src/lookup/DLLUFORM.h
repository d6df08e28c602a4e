#pragma once
// TCaptura: the lookup capture dialog. It shows the rows of a lookup button's statement, read on the server
// through the provider "DtsPTemporal", lets the user narrow them by example, jump to a row by typing the
// beginning of a value and browse them, and returns the chosen row's values for the button's Variables.
// One instance lives while the module is loaded (Captura) and serves every lookup.
#include "data/USClientDataSet.h"
#include "data/USDataSource.h"
#include <QDialog>
#include <QPointer>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SDCOMConnection;
class TZNavegador;
class TZPField;
class TZSDBQbe;
class TZelvarDBgrid;
class TZsCmbCodigo;

class TCaptura : public QDialog {
    Q_OBJECT
public:
    explicit TCaptura(QWidget* parent = nullptr);
    ~TCaptura() override;

    // Shows the list of the button and answers whether the user accepted a row; then the button's Valores
    // hold that row's values. A button with Tag 0 has its whole list open at once; any other starts with
    // query by example.
    bool LlamarCaptura(TZPField* pZPField);
    // Runs the dialog over a statement; on acceptance the values list holds the chosen row's values, and
    // otherwise it is left as it was.
    bool MostrarCaptura(SDCOMConnection* pServidor, const QStringList& sql, const QStringList& pVariables,
                        const QString& pStTitulo, const QStringList& pTitulos, QStringList& values);

    // The controls, for the forms and tests that drive the dialog.
    TZsCmbCodigo* CmbCampos() const { return FCmbCampos; }
    QLineEdit* edtBusqueda() const { return FEdtBusqueda; }
    QLineEdit* edtValor() const { return FEdtValor; }
    QToolButton* SpeedButton1() const { return FSpeedButton1; }
    TZelvarDBgrid* DBGrid1() const { return FDBGrid1; }
    TZNavegador* ZNavegador1() const { return FZNavegador1; }
    QPushButton* BitBtnAceptar() const { return FBitBtnAceptar; }
    QPushButton* BitBtn2() const { return FBitBtn2; }
    QPushButton* BitBtn3() const { return FBitBtn3; }
    TZSDBQbe* ZSDBQbe1() const { return FZSDBQbe1; }
    QLabel* LblVersion() const { return FLblVersion; }
    SClientDataSet& CdsTmp() { return FCdsTmp; }

    bool FBoAbrir = true;
    const QStringList& FVariables() const { return FSlVariables; }
    const QStringList& FValores() const { return FSlValores; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CrearControles();
    void AlMostrar();
    void CdsTmpAfterOpen();
    void LlenarCampos();
    void BusquedaCambio(const QString& texto);
    void BuscarPorValor();
    void EstadoAceptar();
    // Collects the requested columns of the current row; false, with FValores emptied, when it stops on an
    // error.
    bool RecogerValores();
    void Aceptar();
    void DobleClick();

    TZsCmbCodigo* FCmbCampos;
    QLineEdit* FEdtBusqueda;
    QLineEdit* FEdtValor;
    QToolButton* FSpeedButton1;
    TZelvarDBgrid* FDBGrid1;
    TZNavegador* FZNavegador1;
    QPushButton* FBitBtnAceptar;
    QPushButton* FBitBtn2;
    QPushButton* FBitBtn3;
    TZSDBQbe* FZSDBQbe1;
    QLabel* FLblVersion;
    SClientDataSet FCdsTmp;
    SDataSource FDatos1;

    QStringList FSlVariables;
    QStringList FSlValores;
    QPointer<TZPField> FBoton; // the button being served
    QStringList FTitulos;
    QString FBusquedaAnterior; // the last search text that was accepted
    bool FDobleClick = false;
    bool FRestaurando = false;
};

extern TCaptura* Captura;
