#pragma once
// TZQBE: the query-by-example dialog. One grid row per field descriptor, where the user types a criterion
// helped by the operator list and popup, the calendar for dates and the date formats; the fields to order
// by; the saved queries of the owning form ("Historial Consultas", files under the suite folder); and, when
// the caller allows it, contract states and additional contract and personal filters. On acceptance the
// criteria become the text the QBE button appends to its statement (qbe::AsignarSQL). The dialog touches
// no dataset and no database.
#include "qbe/QbeText.h"
#include <QDialog>
#include <QStringList>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TZsCmbCodigo;
class TZsFecha;

class TZQBE : public QDialog {
    Q_OBJECT
public:
    explicit TZQBE(QWidget* owner = nullptr);
    ~TZQBE() override;

    // The one entry point: runs the dialog and answers whether the user accepted it. The in/out values are
    // written back on both answers (unchanged after a cancel); the criteria text is appended to pStSQL.
    bool FboGn_LlamarQBE(bool pBoBiEmple, bool pBoNmContr, bool pBoPermiteFiltro, const QString& pStTabla,
                         bool& pBoFiltroAdicionalContr, bool& pBoFiltroAdicionalEmple, QString& pStCodCarg,
                         QString& pStCodCcos, QString& pStCodCenp, QString& pStCodArea, QString& pStCodGpro,
                         QString& pStCodTnom, QString& pStTipCont, QString& pStTipSala, QString& pStForPago,
                         QString& pStCodArbo, QString& pStIdeArbo, QString& pStCodNiv1, QString& pStCodNiv2,
                         QString& pStCodNiv3, QString& pStCodNiv4, QString& pStCodNiv5, QString& pStCodNiv6,
                         QString& pStCodNiv7, QString& pStRmtNive, QString& pStFecCont, QString& pStNomEmpl,
                         QString& pStApeEmpl, QString& pStTipDocu, QString& pStCodInte, QString& pStSexEmpl,
                         QString& pStNaciona, QString& pStFecNaci, QString& pStEstCivi,
                         QString& pStValorIndicador, QList<TCampoQBE>& pArCampos, short pSiCantCampos,
                         short pSmClausWhere, QString& pStSQL, bool pBoRestringir, bool pBoPregTodo,
                         const QString& pStFormatoFecha);

    // The criteria of the grid and the ordering list as text; false (with the message shown) when a
    // criterion cannot be used.
    bool AsignarSQL(QList<TCampoQBE>& nombres1, short clauswhere, QString& SQL, short CantCampos);
    const QString& FormatoFechaQBE() const { return FStFormatoFecha; }

    // Saved queries.
    void SetupConsultas();
    void VisualizaConsulta(const QString& pStFileName);
    void GuardarExpresion(const QString& pStFileName);
    void GuardarOrdenamiento(const QString& pStFileName);
    bool BorraConsulta(const QString& pStFileName);
    QString CarpetaConsultas() const;
    int Consultas() const { return FConsultas; }

    // The controls, for the forms that drive the dialog.
    QTabWidget* PgeQBE() const { return FPaginas; }
    QTableWidget* StringGrid1() const { return FGrilla; }
    QLineEdit* Edit1() const { return FBuscar; }
    TZsCmbCodigo* ZsCmbCodigo1() const { return FOperadores; }
    QMenu* PppMnExpresiones() const { return FPopup; }
    QMenu* FormatoFecha() const { return FMenuFormatos; }
    QPushButton* BtnAceptar() const { return FAceptar; }
    QPushButton* BtnCancelar() const { return FCancelar; }
    QPushButton* BtnOrdenar() const { return FOrdenar; }
    QPushButton* BtnLimpiar() const { return FLimpiar; }
    QListWidget* ListBoxO() const { return FOrden; }
    QRadioButton* RdAsc() const { return FAsc; }
    QRadioButton* RdDesc() const { return FDesc; }
    QToolButton* SpbArriba() const { return FArriba; }
    QToolButton* SpbAbajo() const { return FAbajo; }
    QToolButton* SpdBttnBorrado() const { return FBorrado; }
    QListWidget* LstVwConsulta() const { return FListaConsultas; }
    QToolButton* SpdBttnAnterior() const { return FAnterior; }
    QToolButton* SpdBttnSiguiente() const { return FSiguiente; }
    QToolButton* SpdBttnBorraConsulta() const { return FBorraConsulta; }
    QToolButton* SpdBttnNueva() const { return FNueva; }
    TZsFecha* ZsFchQBE() const { return FFecha; }
    QCheckBox* CBIndActi(QChar letra) const;
    QCheckBox* CBAdicContr() const { return FAdicContr; }
    QCheckBox* CBAdicEmple() const { return FAdicEmple; }
    QTableWidget* SGAdicContr() const { return FGrillaContr; }
    QTableWidget* SGAdicEmple() const { return FGrillaEmple; }
    QTabWidget* PCFiltros() const { return FPCFiltros; }
    QGroupBox* GrupoEstados() const { return FGrupoEstados; }
    QPushButton* BtnAceptar2() const { return FAceptar2; }
    // The grid the operator popup writes to.
    QTableWidget* GrillaActiva() const;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConstruirGeneral(QWidget* pagina);
    void ConstruirConsultas(QWidget* pagina);
    QGroupBox* ConstruirOrden();
    QGroupBox* ConstruirHistorial();
    void ConstruirPopup();
    bool MostrarQBE(QList<TCampoQBE>& campos, short clausWhere, QString& sql);
    void PrepararGrilla(const QList<TCampoQBE>& campos);
    void PrepararFiltros();
    void CargarFiltrosAdicionales(QTableWidget* grilla, const QStringList& valores);
    void CambiarFiltro(QCheckBox* caja, QTableWidget* grilla);
    QStringList ValoresFiltro(QTableWidget* grilla) const;
    QString Celda(QTableWidget* grilla, int fila, int columna) const;
    void PonerCelda(QTableWidget* grilla, int fila, int columna, const QString& texto);
    QList<int> FilasEnOrden() const;
    bool TodoVacio(bool placeholderVacio) const;
    qbe::TEntradaCriterios EntradaCriterios() const;
    QString ErrorFiltros() const;
    void InsertarOperador(int k);
    void AgregarOperador(int k);
    void DobleClic(QTableWidget* grilla, int fila, int columna);
    void InsertarFecha();
    void BuscarCampo(const QString& texto);
    void Ordenar();
    void CambiarSentido();
    void MoverOrden(int paso);
    void Limpiar();
    void Aceptar();
    void NuevaConsulta();
    void ElegirConsulta();
    void Paso(int paso);
    void BorrarConsulta();
    void RenombrarConsulta(QListWidgetItem* item);
    void MarcarConsulta(QListWidgetItem* item);
    QString ArchivoConsulta(const QString& nombre) const;

    QString FStFormatoFecha;
    QString FStFormatoSesion;
    QString FNameOwner;
    quint16 FConsultas = 0;
    bool FBoNmContr = false;
    bool FBoBiEmple = false;
    bool gBoPermiteFiltros = false;
    bool gBoFiltroAdicionalContr = false;
    bool gBoFiltroAdicionalEmple = false;
    QString gStValorIndicador;
    QString gStTabla;
    QStringList gStContrato; // gStCodCarg to gStFecCont
    QStringList gStEmpleado; // gStNomEmpl to gStEstCivi
    bool gBoRestringir = false;
    bool gBoPregTodo = true;
    short FClausWhere = 0;
    QList<TCampoQBE> FCampos;
    qbe::TCriterios FCriterios;
    QString FNombreEditado; // the caption of the query being renamed, before the edit
    bool FCargandoLista = false;

    QTabWidget* FPaginas;
    QTableWidget* FGrilla;
    QLineEdit* FBuscar;
    TZsCmbCodigo* FOperadores;
    QMenu* FPopup;
    QMenu* FMenuFormatos;
    QPushButton* FAceptar;
    QPushButton* FCancelar;
    QPushButton* FOrdenar;
    QPushButton* FLimpiar;
    QPushButton* FAyuda;
    QListWidget* FOrden;
    QRadioButton* FAsc;
    QRadioButton* FDesc;
    QToolButton* FArriba;
    QToolButton* FBorrado;
    QToolButton* FAbajo;
    QListWidget* FListaConsultas;
    QToolButton* FAnterior;
    QToolButton* FSiguiente;
    QToolButton* FBorraConsulta;
    QToolButton* FNueva;
    TZsFecha* FFecha;
    QGroupBox* FGrupoEstados;
    QList<QCheckBox*> FEstados; // A, I, P, J, B
    QTabWidget* FPCFiltros;
    QCheckBox* FAdicContr;
    QCheckBox* FAdicEmple;
    QTableWidget* FGrillaContr;
    QTableWidget* FGrillaEmple;
    QPushButton* FAceptar2;
    QPushButton* FCancelar2;
};
