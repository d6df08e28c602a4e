/*
 * Guards input fields with lookup buttons: a non-null value assigned to a guarded field is
 * accepted only when the button's SQL statement finds it. Conectar_Eventos goes through the living
 * buttons, checks their settings and lets Enganchar put a number in the field's tag and a guard in
 * its OnValidate. An assignment then reaches ValidarValorLupa, which finds the button by that tag
 * in gArLupas, and Validar runs the query and either calls the field's saved handlers or throws
 * EAbort. The button list and the number table are shared by the whole process, and each
 * Conectar_Eventos numbers the buttons anew.
 */
#include "lookup/ZPField.h"

#include "lookup/LupaText.h"
#include "platform/core/Application.h"
#include "platform/Dialogs.h"
#include "platform/core/Platform.h"
#include <QPainter>
#include <array>

namespace {

// The parameter the checked value is bound to, by how it travels.
const QString kParamTexto = QStringLiteral("PST_VALOR_LUPA");
const QString kParamNumero = QStringLiteral("PNU_VALOR_LUPA");

// Every lookup button alive, in the order they were made (the order in which Conectar_Eventos numbers them).
QList<TZPField*>& Botones() {
    static QList<TZPField*> botones;
    return botones;
}

// The buttons that guard fields, by number; entry 0 is not used.
std::array<QPointer<TZPField>, TZPField::MaxLupas + 1> gArLupas;
int gInCantLupas = 0;

void MostrarError(const QString& texto) {
    zb::Platform::get<zb::Dialogs>().message(texto, zb::Application::instance().Title(), zb::DlgIcon::Error);
}

// Dates and times go as text along with the character types, through AsString; other types are
// bound as a variant. The answer also picks the parameter name in Validar.
bool ViajaComoTexto(rpc::FieldType tipo) {
    switch (tipo) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
    case rpc::FieldType::Date:
    case rpc::FieldType::Time:
    case rpc::FieldType::DateTime:
        return true;
    default:
        return false;
    }
}

// The button's glyph: a magnifying glass.
QIcon GlyphZPField() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(200, 225, 255));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(120, 70, 20), 3));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    return QIcon(pixmap);
}

} // namespace

// The validate handler a hook installs on a guarded field. It carries the field's own handlers as they
// were before the first hook, so that hooking the field again never takes the guard for one of them.
struct TZPField::TGuarda {
    // Enganchar reads these copies back when the field is hooked again; the calls themselves go
    // through the button's FOnValidate and FOnChange.
    TField::TFieldNotifyEvent validar;
    TField::TFieldNotifyEvent cambio;
    void operator()(TField* Sender) const { TZPField::ValidarValorLupa(Sender); }
};

TZPField::TZPField(QWidget* parent) : QToolButton(parent), FTitulo(QStringLiteral(" Lista de Valores ")) {
    setIcon(GlyphZPField());
    setIconSize(QSize(16, 16));
    setAutoRaise(true);
    resize(24, 21);
    Botones().append(this);
}

TZPField::~TZPField() {
    // gArLupas needs no clean-up here, because its QPointer entries turn null when the button is
    // destroyed.
    Botones().removeOne(this);
}

void TZPField::Inicializar() {
    FSQL.clear();
    FValores.clear();
    FVariables.clear();
    FDestino.clear();
    FTitulos.clear();
}

TZPField* TZPField::Registrado(int numero) {
    // The range test comes first because std::array::at throws beyond its bounds; 0 is refused
    // too, so a field with tag 0 finds no button.
    return numero >= 1 && numero <= MaxLupas ? gArLupas.at(static_cast<size_t>(numero)).data() : nullptr;
}

int TZPField::Registrados() {
    return gInCantLupas;
}

QString TZPField::Mensaje(const QString& texto) const {
    return QStringLiteral(" Error en parametrización de componente [") + objectName() + QStringLiteral("] ") +
           texto;
}

// Reports the first problem found and no further ones. A true result is what lets Conectar_Eventos
// use FDataSet and FDestino.constFirst() without testing them. The alias may hold no period
// because ColumnaClave adds the period itself.
bool TZPField::ValidarConfiguracion() {
    const QString nombre = objectName();
    QString error;
    if (FDataBaseName.trimmed().isEmpty()) {
        error = QStringLiteral(" Error pendiente definir nombre de base de datos en [") + nombre +
                QLatin1Char(']');
    } else if (!FDataSet) {
        error = QStringLiteral(" Error pendiente definir query destino en [") + nombre + QLatin1Char(']');
    } else if (FVariables.size() != FDestino.size()) {
        error = Mensaje(QStringLiteral("número de campos en variables y destino deben ser iguales "));
    } else if (FVariables.isEmpty()) {
        error = Mensaje(QStringLiteral("campos en variables y destino no definidos "));
    } else if (FAliasField.trimmed().contains(QLatin1Char('.'))) {
        error = Mensaje(QStringLiteral("\r caracter [.] no valido en propiedad [AliasName] "));
    }
    for (qsizetype i = 0; error.isEmpty() && i < FDestino.size(); ++i) {
        const QString destino = FDestino.at(i).trimmed();
        if (!FDataSet->FindField(destino)) {
            error = Mensaje(QStringLiteral("\r el campo [") + destino +
                            QStringLiteral("] no fue encontrado en query [") + FDataSet->Name() +
                            QLatin1Char(']'));
        }
    }
    if (error.isEmpty()) {
        return true;
    }
    MostrarError(error);
    return false;
}

void TZPField::Conectar_Eventos() {
    gInCantLupas = 0;
    gArLupas.fill(nullptr);
    zb::Application& app = zb::Application::instance();
    const QList<TZPField*> botones = Botones();
    for (TZPField* boton : botones) {
        if (!boton->FValidate || !boton->parentWidget()) {
            continue;
        }
        if (!boton->ValidarConfiguracion()) {
            app.Terminate();
            continue;
        }
        // The counter goes up before the test, so buttons 1 to 30 pass and the 31st is reported.
        if (++gInCantLupas > MaxLupas) {
            MostrarError(QStringLiteral(" Error se ha superado el máximo número \r de componentes lupa por "
                                        "aplicación [") +
                         QString::number(MaxLupas) + QLatin1Char(']'));
            app.Terminate();
            continue;
        }
        boton->Enganchar(boton->FDataSet->FindField(boton->FDestino.constFirst().trimmed()), gInCantLupas);
    }
}

void TZPField::Enganchar(TField* campo, int numero) {
    // The target is non-null only when the handler is a guard from an earlier hook. Its saved
    // handlers are copied out before the assignment to OnValidate below destroys it.
    if (const TGuarda* previa = campo->OnValidate.target<TGuarda>()) {
        FOnValidate = previa->validar;
        FOnChange = previa->cambio;
    } else {
        FOnValidate = campo->OnValidate;
        FOnChange = campo->OnChange;
    }
    campo->SetTag(numero);
    // LlamarGuardados calls the change handler once the value is accepted, so leaving it on the
    // field as well could run it twice.
    campo->OnChange = nullptr;
    campo->OnValidate = TGuarda{FOnValidate, FOnChange};
    gArLupas[static_cast<size_t>(numero)] = this;
}

void TZPField::ValidarValorLupa(TField* Sender) {
    const int tag = Sender->Tag();
    // A tag of 1007 means button 7 is filling the field; the plain numbers end at 30, so the two
    // ranges cannot meet.
    if (tag >= 1000) {
        // A lookup is writing the field itself: the value came from the list.
        if (TZPField* boton = Registrado(tag - 1000)) {
            boton->LlamarGuardados(Sender);
        }
        return;
    }
    if (TZPField* boton = Registrado(tag)) {
        boton->Validar(Sender);
    }
}

void TZPField::LlamarGuardados(TField* Sender) {
    if (FOnValidate) {
        FOnValidate(Sender);
    }
    if (FOnChange) {
        FOnChange(Sender);
    }
}

SClientDataSet& TZPField::Consulta() {
    if (!FConsulta) {
        FConsulta = std::make_unique<SClientDataSet>();
        FConsulta->SetName(objectName() + QStringLiteral("Consulta"));
        FConsulta->SetProviderName(QStringLiteral("DtsPTemporal"));
        FConsulta->SetAutoApply(false);
        FConsulta->SetReadOnly(true);
    }
    return *FConsulta;
}

void TZPField::Validar(TField* Sender) {
    // Null is accepted without a query, and the looked-up text of the old value is dropped with
    // it.
    if (Sender->IsNull()) {
        FLookUpValue.clear();
        LlamarGuardados(Sender);
        return;
    }
    // Must precede the reads of FAliasField, FVariables and FSQL below, since the owner may
    // rebuild them here.
    if (AssignSQL) {
        AssignSQL(this);
    }
    const bool texto = ViajaComoTexto(Sender->DataType());
    const QString& parametro = texto ? kParamTexto : kParamNumero;
    // With alias "a", column "COD" and a numeric field this gives "a.COD = :PNU_VALOR_LUPA"; the
    // value itself does not enter the statement text.
    const QString condicion =
        lupa::ColumnaClave(FAliasField, FVariables.value(0)) + QStringLiteral(" = :") + parametro;
    FSQL = lupa::ConsultaValidacion(FSQL, condicion);

    SClientDataSet& consulta = Consulta();
    consulta.Close();
    consulta.SetRemoteServer(FServidor);
    consulta.SetSQL(FSQL);
    TParam* valor = consulta.ParamByName(parametro);
    if (texto) {
        valor->SetAsString(Sender->AsString());
    } else {
        valor->SetAsVariant(Sender->Value());
    }
    bool encontrado = false;
    try {
        consulta.Open();
        encontrado = !consulta.IsEmpty();
        if (encontrado && !FLookUpField.isEmpty()) {
            if (const TField* campo = consulta.FindField(FLookUpField.trimmed())) {
                FLookUpValue = campo->AsString();
            } else {
                MostrarError(QStringLiteral(" Error de parametrización de componente [") + objectName() +
                             QStringLiteral("] campo LookUpField [") + FLookUpField +
                             QStringLiteral("] no encontrado en query de consulta "));
            }
        } else if (encontrado) {
            FLookUpValue.clear();
        }
    } catch (...) {
        consulta.Close();
        throw;
    }
    // Closed before the refusal message or the saved handlers run; from here on the flag is all
    // that is needed of the query.
    consulta.Close();
    if (!encontrado) {
        MostrarError(QStringLiteral(" Valor para campo [") + Sender->DisplayLabel() +
                     QStringLiteral("] no valido "));
        // Without FAbortOnError the field is emptied before the refusal. EAbort is thrown either
        // way, so the call of the saved handlers below is not reached.
        if (!FAbortOnError) {
            Sender->Clear();
        }
        throw EAbort(); // already told: the assignment is refused without a second message
    }
    LlamarGuardados(Sender);
}
