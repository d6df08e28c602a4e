/*
 * Turns a click on the button into a new statement for its dataset. Click loads the field list,
 * runs the dialog and hands the criteria text to Kquery or, when additional filters were used, to
 * KqueryJoin; both begin in PrepararConsulta and end in AbrirDataSet. FSQLOrig holds the base
 * statement, taken by Inicializar or the first click. Each query on a client dataset is built from
 * it, so it must be filled first, and one click's criteria don't pile up on the next.
 */
#include "qbe/ZDBQBE.h"

#include "controls/ControlErrors.h"
#include "qbe/UGNDLG.h"
#include <QPainter>
#include <QScopeGuard>
#include <memory>

namespace {

// The button's glyph: a magnifying glass over a grid.
QIcon GlyphQBE() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    for (int y = 3; y <= 15; y += 4) {
        p.drawLine(2, y, 16, y);
    }
    p.setPen(QPen(QColor(47, 124, 187), 2));
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawEllipse(QRectF(8, 7, 8, 8));
    p.drawLine(QPointF(15, 14), QPointF(20, 19));
    return QIcon(pixmap);
}

} // namespace

TZSDBQbe::TZSDBQbe(QWidget* parent) : QToolButton(parent) {
    resize(28, 28);
    setAutoRaise(true);
    setIcon(GlyphQBE());
    setIconSize(QSize(22, 22));
    setToolTip(QStringLiteral("Query By Example"));
    // Click lets query failures out, so they are caught here: Qt does not support exceptions
    // leaving a slot.
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            Click();
        } catch (const zb::Exception& error) {
            ShowControlError(error);
        }
    });
}

TZSDBQbe::~TZSDBQbe() = default;

QWidget* TZSDBQbe::Owner() const {
    return FOwner ? FOwner.data() : window();
}

TClientDataSet* TZSDBQbe::ClientDataSet() const {
    return dynamic_cast<TClientDataSet*>(FDataset);
}

QString TZSDBQbe::CommandText() const {
    TClientDataSet* cds = ClientDataSet();
    return cds ? cds->CommandText() : QString();
}

void TZSDBQbe::CargarCampos() {
    // With FRefrescar the analysis is left to PrepararConsulta, which runs it on FSQLOrig before
    // each query.
    if (!FRefrescar) {
        qbe::AnalizarSQL(CommandText(), FAnalisis);
    }
    QList<qbe::TCampoDataSet> campos;
    if (ClientDataSet()) {
        for (int i = 0; i < FDataset->FieldCount(); ++i) {
            const TField* f = FDataset->Fields(i);
            campos << qbe::TCampoDataSet{f->FieldName(), f->DisplayLabel(), f->DataType(), f->Visible(),
                                         f->Calculated() || f->Lookup()};
        }
    }
    gArCampos = qbe::CargarCampos(campos, FAnalisis, FCamposExcluir, FRefrescar, FAuditor);
}

// Call it while the command text is still the base statement: a later call takes the text, filters
// included, as the new base.
void TZSDBQbe::Inicializar(bool Auditor) {
    FAuditor = Auditor;
    FAnalisis.FExJoin = false;
    FAnalisis.FExAlias = false;
    CargarCampos();
    FSQLOrig = CommandText();
    FInicializo = true;
}

void TZSDBQbe::Click() {
    if (OnClick) {
        OnClick();
    }
    if (!FInicializo) {
        CargarCampos();
        FSQLOrig = CommandText();
        FInicializo = true;
    }
    const bool sinEmpresa = FCodEmpr.isEmpty() || FCodEmpr == QLatin1String("0");
    // 1 only when nothing ahead of the criteria has a WHERE clause: company "0" with tag 0 gives
    // 1, while company "5" with tag 0, or tag 1 with any company, gives 0.
    const short clausWhere = sinEmpresa && FTag == 0 ? 1 : 0;
    FStTabla = qbe::Corto(FAnalisis.GStTabEmpr);
    auto dialogo = std::make_unique<TZQBE>(Owner());
    QString sql;
    qbe::TFiltrosAdicionales& f = FFiltros;
    // The call below binds references to c[0] to c[19] and e[0] to e[7], so those elements must
    // exist first. resize keeps the values of the previous click, which go back into the dialog.
    f.Contrato.resize(20);
    f.Empleado.resize(8);
    QStringList& c = f.Contrato;
    QStringList& e = f.Empleado;
    const bool aceptado = dialogo->FboGn_LlamarQBE(
        FAnalisis.FBoBiEmple, FAnalisis.FBoNmContr, FPermiteFiltro, FStTabla, f.FBoFiltroAdicionalContr,
        f.FBoFiltroAdicionalEmple, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11],
        c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19], e[0], e[1], e[2], e[3], e[4], e[5], e[6],
        e[7], f.FStValorIndicador, gArCampos, static_cast<short>(gArCampos.size()), clausWhere, sql,
        FRestingir, FPregTodo, FFormatoFecha);
    dialogo.reset();
    if (!aceptado) {
        return;
    }
    FEnClick = true;
    // Reset on every exit, a failed open included; left set, a later Kquery called by a program
    // would go to OnAbrir.
    const auto fin = qScopeGuard([this] { FEnClick = false; });
    if (f.Usados()) {
        KqueryJoin(sql);
    } else {
        Kquery(sql);
    }
}

void TZSDBQbe::SetupParametros() {
    if (OnSetupParametros) {
        OnSetupParametros();
    }
}

QString TZSDBQbe::ErrorDeConsulta(const QString& pStError) {
    FMensajeError = pStError + QStringLiteral("\r") + QStringLiteral("Criterio de Busqueda :") +
                    QStringLiteral("\r") + CommandText();
    return FMensajeError;
}

void TZSDBQbe::AbrirDataSet() {
    if (OnAbrir && FEnClick) {
        OnAbrir();
        return;
    }
    try {
        FDataset->Open();
    } catch (const zb::EDatabaseError& error) {
        throw zb::Exception(ErrorDeConsulta(error.message()));
    }
}

// Closes the dataset for a new query: its client dataset, with the command text cleared and the base
// statement analysed again when asked, or null when there is nothing to build (no dataset, or one that
// reopens itself).
TClientDataSet* TZSDBQbe::PrepararConsulta() {
    if (!FDataset) {
        return nullptr;
    }
    TClientDataSet* cds = ClientDataSet();
    FDataset->Close();
    // Any other dataset is reopened as it stands, and the null answer makes the caller stop: the
    // criteria are not applied.
    if (!cds) {
        SetupParametros();
        AbrirDataSet();
        return nullptr;
    }
    cds->SetCommandText(QString());
    if (FRefrescar) {
        qbe::AnalizarSQL(FSQLOrig, FAnalisis);
    }
    return cds;
}

void TZSDBQbe::Kquery(const QString& pStConsulta) {
    TClientDataSet* cds = PrepararConsulta();
    if (!cds) {
        return;
    }
    cds->SetCommandText(FSQLOrig);
    const QString filtro = qbe::FiltroEmpresa(qbe::TConsulta::Simple, FCodEmpr, FTag, FAnalisis);
    // This first text exists for OnSetupParametros, which finds the company filter in place. The
    // final one is built from FSQLOrig again, replacing any edit the handler makes to the command
    // text.
    cds->SetCommandText(qbe::ConsultaConFiltro(FSQLOrig, filtro));
    SetupParametros();
    cds->SetCommandText(qbe::ConsultaSimple(FSQLOrig, filtro, pStConsulta));
    AbrirDataSet();
    // A dataset may have no fields until it has been opened, so an empty list is filled now for
    // the next click.
    if (FRefrescar && gArCampos.isEmpty()) {
        CargarCampos();
    }
}

void TZSDBQbe::KqueryJoin(const QString& pStConsulta) {
    TClientDataSet* cds = PrepararConsulta();
    if (!cds) {
        return;
    }
    const QString empresa = qbe::FiltroEmpresa(qbe::TConsulta::Join, FCodEmpr, FTag, FAnalisis);
    const qbe::TConsultaJoin consulta =
        qbe::ConsultaJoin(FSQLOrig, empresa, FAnalisis.GStTabEmpr,
                          qbe::TieneCampo(gArCampos, QStringLiteral("NRO_CONT")), FFiltros, pStConsulta);
    cds->SetCommandText(consulta.inicial);
    SetupParametros();
    cds->SetCommandText(consulta.final);
    AbrirDataSet();
}
