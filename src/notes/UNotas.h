#pragma once
// TFrmNotas: the notes and alerts of a program. A note belongs to a form (FOR_NOTA) and carries a running
// number within it (RMT_NOTA); it is private to its author (TIP_ALER "U") or general ("G"), belongs to the
// form as a whole or to one value of one field, and may be an alert with a control date, a priority and an
// e-mail to the alternate user. The form is created for one call of one of its procedures and freed by the
// caller; the same form answers, without showing itself, whether notes exist.
//
// The alert e-mail goes out only once the note is stored on the server, on a worker thread; the notes
// controls stay disabled until the exchange ends.
#include "controls/DBCtrls.h"
#include "controls/UZNavegador.h"
#include "controls/Zdbcmcod.h"
#include "data/DataSource.h"
#include "data/USClientDataSet.h"
#include "notes/AlertMail.h"
#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QThread;
class QToolButton;
class SDCOMConnection;
class TZelvarDBgrid;
class TZsFecha;

// The notes dataset: once a post's change is stored on the server (nothing left pending), AfterApply runs.
class TNotasDataSet : public SClientDataSet {
public:
    void Post() override;
    TDataSetNotifyEvent AfterApply;
};

class TFrmNotas : public QDialog {
    Q_OBJECT
public:
    explicit TFrmNotas(QWidget* parent = nullptr);
    ~TFrmNotas() override;

    void PGenerarNotas(QObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                       const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                       const QString& pTituloCampo, const QString& pTemaCampo);
    void PGenerarNotaUnica(QObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                           const QString& pNombreForma, const QString& pTituloForma,
                           const QString& pNombreCampo, const QString& pTituloCampo,
                           const QString& pTemaCampo, int pRmtNota);
    bool PExistenNotas(QObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                       const QString& pNombreForma, const QString& pNombreCampo, const QString& pTemaCampo,
                       const QString& pAliasName);
    QString PVerNota(QObject* pOwner, SDCOMConnection* pDCServidor, const QString& pCodUsua,
                     const QString& pStForNota, int pInRmtNota);

    // Whether an alert e-mail is on its way; alertaEnviada() is emitted when it has ended.
    bool CorreoEnCurso() const { return FCorreo != nullptr; }

    // The form's components.
    TNotasDataSet QryGnNotas;
    SClientDataSet QryExiste;
    SClientDataSet QryTemporal;
    SClientDataSet QryUsuarios;
    SClientDataSet QryGnNfile;
    TDataSource DtsGnNotas;
    TDataSource DtsUsuarios;
    TDataSource DtsGnNfile;
    TZNavegador* ZNavegador1;
    TZNavegador* ZNavegador2;
    QToolButton* BtnLista;
    QToolButton* BtnImprimir;
    TDBEdit* EdtTema;
    QStackedWidget* PnlCuerpo;
    TZelvarDBgrid* GrdNotas;
    QTabWidget* PgeNotas;
    TDBRadioGroup* RdgTipo;
    TDBLookupComboBox* CmbUsuarioAlterno;
    TDBEdit* EdtNota[5];
    TDBCheckBox* ChkAlertas;
    TDBCheckBox* ChkCorreo;
    TDBCheckBox* ChkCumplida;
    TDBCheckBox* ChkMostrar;
    TDBEdit* EdtFecha;
    TZsFecha* ZsFchCumplir;
    TDBCmbCodigoBox* CmbPrioridad;
    TDBMemo* MemTexto;
    TZelvarDBgrid* GrdArchivos;
    QPushButton* BtnAbrir;
    QToolButton* BtnArchivo;
    QLabel* PnlEstado[3];

    // "&Abrir": the current attachment with the desktop's opener.
    void AbrirArchivo();
    // The file picker of the current attachment's path.
    void EscogerArchivo();
    // The print button: the note printing library.
    void Imprimir();

signals:
    void alertaEnviada();

protected:
    void reject() override;

private:
    void CrearControles();
    void CrearCampos();
    void AsignarServidor(SDCOMConnection* pDCServidor);
    void Guardar(const QString& pCodigoUsuario, const QString& pNombreForma, const QString& pTituloForma,
                 const QString& pNombreCampo, const QString& pTemaCampo);
    void Mostrar(const QString& caption);
    void AbrirNotas();
    bool ContarNotas();
    int SiguienteNota();
    void AbrirArchivos(const QString& pStForma, int pInRmtNota);
    void CambioAlerta(TField* Sender);
    void HabilitarAlerta();
    void NuevaNota();
    void ValidarNota();
    void EditarNota();
    void EliminarNota();
    void NotaCambiada(bool scrolled);
    void NuevoArchivo();
    void GuardarArchivos();
    QDateTime FechaServidor();
    void EnviarAlerta();
    void CorreoTerminado(const QString& pStServidor, const TMailOutcome& outcome);
    void HabilitarNotas(bool enabled);

    QPointer<SDCOMConnection> FServidor;
    QString FUsuario;
    QString FNombreForma;
    QString FNombreCampo;
    QString FTemaCampo;
    QString FAliasName;
    QString FTituloForma;
    int FRMT_NOTA = 0;
    bool gBoModificado = false;
    bool FBoCorreoPendiente = false;
    QThread* FCorreo = nullptr;
};
