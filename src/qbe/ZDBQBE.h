#pragma once
// TZSDBQbe: the query-by-example button placed beside a grid. It analyses the statement of one client
// dataset, offers the dataset's fields in the QBE dialog (TZQBE), and reopens the dataset with the base
// statement, the company filter and the dialog's criteria (Kquery), or with a statement joined to the
// contract and personal-data tables when the dialog's additional filters were used (KqueryJoin). It never
// runs SQL itself: it sets the dataset's command text and opens it.
#include "data/ClientDataSet.h"
#include "qbe/QbeText.h"
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <functional>

class TZSDBQbe : public QToolButton {
    Q_OBJECT
public:
    using TSetupParametros = std::function<void()>;

    explicit TZSDBQbe(QWidget* parent = nullptr);
    ~TZSDBQbe() override;

    // Only a client dataset has its statement read and rewritten; any other is only closed and reopened.
    TDataSet* Dataset() const { return FDataset; }
    void SetDataset(TDataSet* dataset) { FDataset = dataset; }
    const QStringList& ExcluirCampos() const { return FCamposExcluir; }
    void SetExcluirCampos(const QStringList& campos) { FCamposExcluir = campos; }
    bool Refrescar() const { return FRefrescar; }
    void SetRefrescar(bool value) { FRefrescar = value; }
    bool Restingir() const { return FRestingir; }
    void SetRestingir(bool value) { FRestingir = value; }
    bool PregTodo() const { return FPregTodo; }
    void SetPregTodo(bool value) { FPregTodo = value; }
    bool PermiteFiltro() const { return FPermiteFiltro; }
    void SetPermiteFiltro(bool value) { FPermiteFiltro = value; }
    const QString& FormatoFecha() const { return FFormatoFecha; }
    void SetFormatoFecha(const QString& value) { FFormatoFecha = value; }
    bool SQLUpperCase() const { return FSQLUpperCase; }
    void SetSQLUpperCase(bool value) { FSQLUpperCase = value; }
    // 0: the base statement has no WHERE clause.
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }
    // The form that owns the button: the dialog's owner, whose class names the folder of saved queries.
    // Without one, the button's window.
    QWidget* Owner() const;
    void SetOwner(QWidget* owner) { FOwner = owner; }

    // Called after the company filter is in the statement and before the criteria are appended.
    TSetupParametros OnSetupParametros;
    // The owner's click handler; an exception raised there ends the click before the dialog.
    std::function<void()> OnClick;
    // Opens the dataset in the button's place when a click runs the user's query, once its command text is
    // set (an owner that opens it off the interface thread). A failure it reports later is told with
    // ErrorDeConsulta's text. Kquery called by a program (an empty selection, a filter) opens it here.
    std::function<void()> OnAbrir;
    // The text of a failed open of the button's query: the error and the statement that failed.
    QString ErrorDeConsulta(const QString& pStError);

    // The company whose rows are wanted; empty or "0" means no company filter.
    QString FCodEmpr;

    void Inicializar(bool Auditor);
    // Runs the selection; raises the failure of a query (the click of the button shows it).
    void Click();
    void Kquery(const QString& pStConsulta);
    void KqueryJoin(const QString& pStConsulta);

    const QList<TCampoQBE>& Campos() const { return gArCampos; }
    QList<TCampoQBE>& Campos() { return gArCampos; }
    const qbe::TAnalisisSQL& Analisis() const { return FAnalisis; }
    const QString& SQLOriginal() const { return FSQLOrig; }
    const QString& MensajeError() const { return FMensajeError; }
    qbe::TFiltrosAdicionales& Filtros() { return FFiltros; }

private:
    TClientDataSet* PrepararConsulta();
    TClientDataSet* ClientDataSet() const;
    QString CommandText() const;
    void CargarCampos();
    void AbrirDataSet();
    void SetupParametros();

    QPointer<QWidget> FOwner;
    TDataSet* FDataset = nullptr;
    QStringList FCamposExcluir;
    bool FRefrescar = false;
    bool FRestingir = false;
    bool FPregTodo = false;
    bool FPermiteFiltro = false;
    QString FFormatoFecha;
    bool FSQLUpperCase = false;
    int FTag = 0;

    QString FSQLOrig;
    bool FInicializo = false;
    bool FAuditor = false;
    qbe::TAnalisisSQL FAnalisis;
    QList<TCampoQBE> gArCampos;
    QString FStTabla;
    qbe::TFiltrosAdicionales FFiltros;
    QString FMensajeError;
    bool FEnClick = false; // a click runs the user's query
};
