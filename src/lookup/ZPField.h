#pragma once
// TZPField: the suite's lookup ("lupa") button, placed beside an input field. It carries the SELECT
// statement of a list, the columns taken from the chosen row, the titles of the list and of its window and
// the connection the list is read through; the capture dialog (TCaptura) shows the list. The owner drives a
// pick from its click handler: AssignSQL(button), then Captura->LlamarCaptura(button), and on true it reads
// Valores.
//
// A button with Validate on also guards a field of a client dataset once Conectar_Eventos has run: every
// value assigned to the field is looked up with the button's statement (on the provider "DtsPTemporal",
// the value bound as a parameter), and a value the statement does not return is refused.
#include "data/DataSet.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <functional>
#include <memory>

class TZPField : public QToolButton {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TZPField* Sender)>;

    // Buttons that guard fields in one application, numbered 1 to this.
    static constexpr int MaxLupas = 30;

    explicit TZPField(QWidget* parent = nullptr);
    ~TZPField() override;

    // Setting a list copies the given lines.
    const QStringList& Variables() const { return FVariables; }
    void SetVariables(const QStringList& lineas) { FVariables = lineas; }
    const QStringList& Valores() const { return FValores; }
    QStringList& Valores() { return FValores; }
    void SetValores(const QStringList& lineas) { FValores = lineas; }
    const QStringList& SQL() const { return FSQL; }
    void SetSQL(const QStringList& lineas) { FSQL = lineas; }
    const QStringList& Destino() const { return FDestino; }
    void SetDestino(const QStringList& lineas) { FDestino = lineas; }
    const QString& Titulo() const { return FTitulo; }
    void SetTitulo(const QString& titulo) { FTitulo = titulo; }
    const QStringList& Titulos() const { return FTitulos; }
    void SetTitulos(const QStringList& lineas) { FTitulos = lineas; }
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet) { FDataSet = dataSet; }
    SDCOMConnection* Servidor() const { return FServidor; }
    void SetServidor(SDCOMConnection* servidor) { FServidor = servidor; }
    const QString& DataBaseName() const { return FDataBaseName; }
    void SetDataBaseName(const QString& nombre) { FDataBaseName = nombre; }
    const QString& AliasField() const { return FAliasField; }
    void SetAliasField(const QString& alias) { FAliasField = alias; }
    bool Validate() const { return FValidate; }
    void SetValidate(bool value) { FValidate = value; }
    bool AbortOnError() const { return FAbortOnError; }
    void SetAbortOnError(bool value) { FAbortOnError = value; }
    const QString& LookUpField() const { return FLookUpField; }
    void SetLookUpField(const QString& campo) { FLookUpField = campo; }
    const QString& LookUpValue() const { return FLookUpValue; }
    void SetLookUpValue(const QString& valor) { FLookUpValue = valor; }
    // 0: the capture dialog opens the whole list at once; otherwise it starts with query by example.
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    // Called before the list is shown (by the owner) and before each check, so that the owner can rebuild
    // SQL, Titulos, Variables and Valores from the state of its form.
    TNotifyEvent AssignSQL;

    void Inicializar();
    // Hooks the guarded field of every button with Validate on, numbering them from 1; a field hooked by
    // an earlier call keeps the handlers it had before the first hook. A button whose settings are unusable,
    // and every button past the limit, is reported and asks the application to end.
    void Conectar_Eventos();

    // The button registered under a number; null when there is none.
    static TZPField* Registrado(int numero);
    static int Registrados();

private:
    struct TGuarda;
    bool ValidarConfiguracion();
    void Enganchar(TField* campo, int numero);
    static void ValidarValorLupa(TField* Sender);
    void Validar(TField* Sender);
    void LlamarGuardados(TField* Sender);
    QString Mensaje(const QString& texto) const;
    SClientDataSet& Consulta();

    QStringList FVariables;
    QStringList FValores;
    QStringList FSQL;
    QStringList FDestino;
    QString FTitulo;
    QStringList FTitulos;
    TDataSet* FDataSet = nullptr;
    QPointer<SDCOMConnection> FServidor;
    QString FDataBaseName;
    QString FAliasField;
    bool FValidate = false;
    bool FAbortOnError = false;
    QString FLookUpField;
    QString FLookUpValue;
    int FTag = 0;

    // The guarded field's own handlers, as they were before any lookup button took it over.
    TField::TFieldNotifyEvent FOnValidate;
    TField::TFieldNotifyEvent FOnChange;
    std::unique_ptr<SClientDataSet> FConsulta; // runs the checks
};
