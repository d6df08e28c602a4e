#pragma once
// TZNotas: the small flat button in the header of every process form that leads to the notes and alerts of
// the program; its picture tells whether any note exists ("NOTAS" none, "NOTASB" at least one). In form mode
// (Campo empty) the notes belong to the program as a whole, keyed by the form name in Forma. In field mode
// they belong to one value of field Campo of DataSet, and the button follows the dataset: after each scroll
// and post it shows whether notes exist for the current value.
//
// The button puts its own handlers on the dataset's after-scroll and after-post events, each running the
// handler it displaced first. It gives the dataset those handlers back when it watches another dataset and
// when it goes, and never takes its own handler for the dataset's; a handler of a freed button that others
// chained onto only passes the event on. A data source of its own tells the button when the dataset goes.
#include <QPointer>
#include <QString>
#include <QToolButton>

#include "data/DataSource.h"
#include "data/USDCOMConnection.h"

class TZNotas : public QToolButton {
    Q_OBJECT
public:
    explicit TZNotas(QWidget* parent = nullptr);
    ~TZNotas() override;

    // Shown in the notes window's caption and the message boxes ("Cierre de Evaluaciones").
    const QString& TituloForma() const { return FTituloForma; }
    void SetTituloForma(const QString& value) { FTituloForma = value; }
    // The form name that keys the notes (FOR_NOTA).
    const QString& Forma() const { return FForma; }
    void SetForma(const QString& value) { FForma = value; }
    // A field name of the watched dataset; empty is form mode.
    const QString& Campo() const { return FCampo; }
    void SetCampo(const QString& value) { FCampo = value; }
    // The current user's code (USU_NOTA of new notes, and whose private notes are seen).
    const QString& Usuario() const { return FUsuario; }
    void SetUsuario(const QString& value) { FUsuario = value; }
    // Not owned.
    SDCOMConnection* Servidor() const { return FSERVIDOR; }
    void SetServidor(SDCOMConnection* value);

    // Not owned.
    TDataSet* DataSet() const { return FFuente.DataSet(); }
    void SetDataSet(TDataSet* value);

    // After the owner's handlers of the click: the notes window for the form, or for the current value of
    // Campo; then the picture. Raises zb::Exception in field mode without DataSet.
    void Click();
    // The picture for the current value of Campo in DataSet; a null value leaves it as it is.
    void ActualizarGlyph();

    // The picture: the bitmap resource of that name, two glyphs.
    void SetGlyph(const QString& pStBitmap);
    const QString& GlyphName() const { return FGlyph; }

    // Whether form-level notes visible to Usuario exist for Forma, asked of a notes form made for the
    // question. Raises zb::Exception when the server cannot answer.
    bool ExistenNotas() const;

private:
    QString FTituloForma;
    QString FForma;
    QString FCampo;
    QString FUsuario;
    QPointer<SDCOMConnection> FSERVIDOR;
    QString FGlyph;
    TDataSource FFuente;
    // The dataset's own handlers that the button's hooks run first.
    TDataSet::TDataSetNotifyEvent FDataSetAfterScroll;
    TDataSet::TDataSetNotifyEvent FDataSetAfterPost;

    void Desenganchar();
    QString CampoComoTexto() const;
};
