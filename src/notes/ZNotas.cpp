#include "notes/ZNotas.h"
#include "controls/ControlErrors.h"
#include "data/USDCOMConnection.h"
#include "notes/UNotas.h"
#include "resources/ModuleImages.h"
#include <QApplication>
#include <QLocale>

TZNotas::TZNotas(QWidget* parent) : QToolButton(parent) {
    SetGlyph(QStringLiteral("NOTAS"));
    setFixedSize(28, 28);
    setIconSize(QSize(24, 24));
    setAutoRaise(true); // flat
    // Queued: the owner's handlers of the click run first, and the window opens once the click has returned.
    connect(
        this, &QToolButton::clicked, this,
        [this] {
            try {
                Click();
            } catch (const zb::Exception& e) {
                ShowControlError(e);
            }
        },
        Qt::QueuedConnection);
}

TZNotas::~TZNotas() {
    Desenganchar();
}

void TZNotas::SetServidor(SDCOMConnection* value) {
    if (FSERVIDOR != value)
        FSERVIDOR = value;
}

void TZNotas::SetGlyph(const QString& pStBitmap) {
    FGlyph = pStBitmap;
    setIcon(zb::GlyphIcon(zb::ModuleBitmap(pStBitmap)));
}

bool TZNotas::ExistenNotas() const {
    TFrmNotas notas;
    return notas.PExistenNotas(qApp, FSERVIDOR.data(), FUsuario, FForma, QString(), QString(), QString());
}

namespace {

// The handler the button puts on a dataset event: the handler it displaced first, then the button's picture
// while that button still exists and still watches this dataset. A freed or detached button's hook, left
// inside a chain that others built on top of it, only passes the event on.
struct TZNotasHook {
    QPointer<TZNotas> button;
    TDataSet* dataSet;
    TDataSet::TDataSetNotifyEvent saved;
    void operator()(TDataSet* ds) const {
        if (saved) {
            saved(ds);
        }
        if (button && button->DataSet() == dataSet) {
            button->ActualizarGlyph();
        }
    }
};

// The handler a dataset had before this button hooked it, never the button's own hook.
TDataSet::TDataSetNotifyEvent displaced(const TDataSet::TDataSetNotifyEvent& current, const TZNotas* button) {
    if (const auto* hook = current.target<TZNotasHook>(); hook && hook->button.data() == button) {
        return hook->saved;
    }
    return current;
}

// Gives the dataset back the handler the button displaced, when the button's hook is still on top.
void restore(TDataSet::TDataSetNotifyEvent& event, const TZNotas* button) {
    if (const auto* hook = event.target<TZNotasHook>(); hook && hook->button.data() == button) {
        event = hook->saved;
    }
}

} // namespace

void TZNotas::SetDataSet(TDataSet* value) {
    if (DataSet() == value) {
        return;
    }
    Desenganchar();
    FFuente.SetDataSet(value);
    if (!value) {
        return;
    }
    FDataSetAfterScroll = displaced(value->AfterScroll, this);
    FDataSetAfterPost = displaced(value->AfterPost, this);
    value->AfterScroll = TZNotasHook{this, value, FDataSetAfterScroll};
    value->AfterPost = TZNotasHook{this, value, FDataSetAfterPost};
}

void TZNotas::Desenganchar() {
    if (TDataSet* ds = DataSet()) {
        restore(ds->AfterScroll, this);
        restore(ds->AfterPost, this);
    }
    FDataSetAfterScroll = nullptr;
    FDataSetAfterPost = nullptr;
}

QString TZNotas::CampoComoTexto() const {
    const TField* field = DataSet()->FieldByName(FCampo);
    switch (field->DataType()) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        return field->AsString();
    case rpc::FieldType::SmallInt:
    case rpc::FieldType::Integer:
        return QString::number(field->AsInteger());
    case rpc::FieldType::Float:
    case rpc::FieldType::Number:
        return QLocale().toString(field->AsFloat(), 'g', 15);
    case rpc::FieldType::DateTime:
        return QLocale().toString(field->AsDateTime(), QLocale::ShortFormat);
    default:
        return QString();
    }
}

void TZNotas::ActualizarGlyph() {
    const TField* field = DataSet()->FieldByName(FCampo);
    if (field->IsNull()) {
        return;
    }
    const QString valor = CampoComoTexto();
    TFrmNotas notas(window());
    SetGlyph(notas.PExistenNotas(parent(), FSERVIDOR.data(), FUsuario, FForma, FCampo, valor, valor)
                 ? QStringLiteral("NOTASB")
                 : QStringLiteral("NOTAS"));
}

void TZNotas::Click() {
    QString campo, titulo, valor;
    if (!FCampo.isEmpty()) {
        if (!DataSet()) {
            throw zb::Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
        }
        const TField* field = DataSet()->FieldByName(FCampo);
        campo = FCampo;
        titulo = field->DisplayLabel();
        valor = field->IsNull() ? QString() : CampoComoTexto();
    }
    TFrmNotas notas(window());
    notas.PGenerarNotas(parent(), FSERVIDOR.data(), FUsuario, FForma, FTituloForma, campo, titulo, valor);
    SetGlyph(notas.PExistenNotas(parent(), FSERVIDOR.data(), FUsuario, FForma, campo, valor, valor)
                 ? QStringLiteral("NOTASB")
                 : QStringLiteral("NOTAS"));
}
