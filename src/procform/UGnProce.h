#pragma once
// TFrmFormaProcesos: the ancestor form of every process module of the suite. It owns the connection to the
// application server, logs the user's process session in, fills the company list, applies the user's rights,
// keeps the program's digiflags and shows the status line (engine, database, server, protocol). Its common
// services: the error display through the suite's error-display library, export of the main dataset to text
// or XML, help, the hint line, resize and modal behaviour, the about box, the linked-libraries dialog and the
// record of the program's exit.
//
// A module form derives from it, puts its own controls in the scroll box (ScrollBox), points DtsFrm at its
// main dataset and overrides FormShow: it sets gStCodPrograma and its own datasets, runs the ancestor's
// FormShow, then its own additions; it extends cmbEmpresaChange the same way.
#include "data/USClientDataSet.h"
#include "data/USDataSource.h"
#include "procform/UCliAncestro.h"
#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <exception>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QToolButton;
#include "qbe/ZDBQBE.h"
class SDCOMConnection;
class TConsecutivos;
class TField;
class TPBJustOne;
class TZNotas;
class TZsCmbCodigo;

namespace zb {
class HostLibrary;
}

class TFrmFormaProcesos : public TFrmCliAncestro {
    Q_OBJECT
public:
    explicit TFrmFormaProcesos(QWidget* parent = nullptr);
    ~TFrmFormaProcesos() override;

    // The start-up runs inside the show event, where nothing may be thrown through Qt; the error it raised
    // is kept and raised again here, for whoever showed the form (the load).
    void RethrowStartupError();
    // The start-up reached its end: logged in, accepted, company chosen.
    bool Listo() const { return FListo; }

    // Login outcome check with the login's message (element 3) and refusal flag (element 4); true accepts.
    bool VerificarIngreso(const QString& pStMensaje, bool pBoRechazo);
    void PgnVerificarPermisos();
    void PEjePerm();
    // The company combo's change: the session, the selection, the company row, the panels, the digiflags.
    virtual void cmbEmpresaChange();
    // Restores the task administrator's window.
    void MostrarAdmonTareas();
    void MnuDigiflagsClick();
    void MnuTextoClick();
    void MnuXMLClick();
    void BitBtnAyudaClick();
    void ImgZelvaRClick();
    // The application's error event: the error goes to the error-display library.
    void ApplicationEventsException(const std::exception* E);

    // Fills the company combo from the login's answer: codes (element 7) and names (element 8) paired up to
    // the shorter list; selects gStCodEmpresa, or the first company when it is not listed.
    void LlenarEmpresas(const zb::VarArray& pArSalida);

    // Rules of the start-up, as functions of plain data.
    // 1-based position of the user type letter in a profile text: the first "C", else the first "D", else
    // the first "A"; 0 when there is none.
    static int PosicionTipo(const QString& pStPerfil);
    // The platform's comma text: items separated by commas or blanks; double-quoted items may hold both,
    // with inner quotes doubled.
    static QStringList SepararTextoComas(const QString& pStTexto);
    static QString LineaEstado(const QString& pStMotor, const QString& pStBase, const QString& pStServidor,
                               const QString& pStProtocolo);
    // Red "ORA", blue "MSSQL", green "PG", yellow in trace mode whatever the engine; invalid otherwise.
    static QColor ColorMotor(const QString& pStMotor, bool pBoTraza);
    // The kind letter the error display gives an error ("R", "D", "C", "X", "G"); empty for running out of
    // memory, which the library is not asked to show.
    static QString TipoError(const std::exception* E);
    // Calculated and lookup fields never; the audit columns only for an auditor.
    static bool CampoExportable(const TField* pField, bool pBoAuditor);
    // Part of the suite's fixed notices: the hint line's caption when no control shows a hint.
    static QString TextoInactivoPD();

    // Document consecutive numbers of the company's document types, through CdsTemporal (docs/library.md).
    qint32 Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha);
    bool Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha);

    // Components of the form.
    TPBJustOne* PBJustOne1; // a third instance of the application gives way to the others
    SDCOMConnection* DCOMCnction;
    SClientDataSet CdsGnEmpre;
    SClientDataSet CdsTemporal;
    SDataSource DtsFrm;
    TZSDBQbe* ZSDBQbe1; // the selection button "&Selección"
    QPushButton* BitBtnAcepta;
    QPushButton* BitBtnCancela;
    QPushButton* BitBtnAyuda;
    TZsCmbCodigo* cmbEmpresa;
    TZNotas* NotasZelvar;
    QLabel* PD;
    QLabel* pnlEmpresa;
    QLabel* pnlUsuario;
    QLabel* pnlPrograma;
    QLabel* PnlMotor;
    QMenuBar* MnMnuPrincipal;
    QMenu* MnuExportar;
    QAction* MnuTexto;
    QAction* MnuXML;
    QMenu* MnuParametros;
    QAction* MnuDigiflags;
    QAction* Vacio01; // its caption is the status line
    QFrame* PnlZelvaR;
    QLabel* ImgZelvaR;
    QScrollArea* ScrollBox; // where a module places its own controls (its widget)
    QWidget* PnlOkCancel;
    int HelpContext = 0;

    // Private values of the suite's form, readable by module forms and tests.
    const QString& SvrVersion() const { return gStSvrVersion; }
    const QString& SvrDate() const { return gStSvrDate; }
    qint16 CantHilos() const { return gSmCantHilos; }
    bool Traza() const { return gBoTraza; }

protected:
    // The start-up sequence. Runs on the first show only: the host hides and shows the form again when it
    // embeds it.
    virtual void FormShow();
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CrearComponentes();
    QWidget* CrearEncabezado();
    QWidget* CrearBarraEstado();
    void EstilizarComponentes();
    void IniciarSesionModulo();
    void ConfigurarConexion();
    zb::VarArray IniciarSesion();
    void ConectarComponentes();
    void AsignarFormatoFecha(const QString& pStFormato);
    void AplicarFiltroHost();
    void MostrarEstado(const zb::VarArray& pArSalida);
    bool LanzadoPorAdmonTareas();
    void CargarDigiflags();
    void ColorearPaneles();
    void EscribirTexto(const QString& pStArchivo);
    void HabilitarForma(bool pBoHabilitar);
    void MostrarMensajeSimple(const QString& pStMensaje);
    void MostrarHint(QObject* pControl);

    QString gStSvrVersion;
    QString gStSvrDate;
    std::unique_ptr<zb::HostLibrary> gHZNiError;
    bool gBoTraza = false;
    qint16 gSmCantHilos = 1;
    std::unique_ptr<TZListComponents> FComponentesEjecucion;
    std::unique_ptr<TConsecutivos> FConsecutivos;
    bool FIniciado = false;
    bool FListo = false;
    std::exception_ptr FErrorInicio;
};
