/*
 * Shows a read-only grid of the digiflags whose codes the caller passes, with the values that
 * apply to the application's current company. When shown, the dialog looks up the country of that
 * company, then builds the statement for the codes and opens it with company and country as
 * parameters. The rows reach the view through a data source and a table model, which have to be
 * unhooked before the datasets go.
 */
#include "procform/UDlgDigiflags.h"
#include "controls/DataSetTableModel.h"
#include "data/USDCOMConnection.h"
#include "platform/EventGuard.h"
#include "platform/core/Application.h"
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Makes an SQL text literal: a quote inside the text is doubled, so O'N becomes 'O''N' and cannot
// end the literal early.
QString Quoted(const QString& text) {
    return u'\'' + QString(text).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
}

} // namespace

TDlgDigiflags::TDlgDigiflags(QWidget* AOwner, SDCOMConnection* pConexionDcom, const QStringList& pSlCodDigi)
    : QDialog(AOwner), fArCodVari(pSlCodDigi), fDcomConnection(pConexionDcom) {
    setObjectName(QStringLiteral("DlgDigiflags"));
    setWindowTitle(QStringLiteral("Digiflags asociados al proceso"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    QryGnDigif.SetName(QStringLiteral("QryGnDigif"));
    QryGnDigif.SetReadOnly(true);
    QryGnDigif.SetProviderName(QStringLiteral("DtsPTemporal"));
    QryGnDigif.CreateField(QStringLiteral("COD_VARI"), rpc::FieldType::String, 8)
        ->SetDisplayLabel(QStringLiteral("Código"));
    QryGnDigif.CreateField(QStringLiteral("DES_VARI"), rpc::FieldType::Memo)->SetVisible(false);
    QryGnDigif
        .CreateField(QStringLiteral("DtfDesVari"), rpc::FieldType::String, 4000, TFieldKind::fkCalculated)
        ->SetDisplayLabel(QStringLiteral("Descripción"));
    QryGnDigif.CreateField(QStringLiteral("VAL_VARI"), rpc::FieldType::String, 20)
        ->SetDisplayLabel(QStringLiteral("Valor"));
    // The grid shows DtfDesVari, a calculated text copy of the memo DES_VARI, which itself stays
    // hidden.
    QryGnDigif.OnCalcFields = [](TDataSet* DataSet) {
        DataSet->FieldByName(QStringLiteral("DtfDesVari"))
            ->SetAsString(DataSet->FieldByName(QStringLiteral("DES_VARI"))->AsString());
    };
    QryTemporal.SetName(QStringLiteral("QryTemporal"));
    QryTemporal.SetProviderName(QStringLiteral("DtsPTemporal"));
    DtsGnDigif.SetName(QStringLiteral("DtsGnDigif"));
    DtsGnDigif.SetDataSet(&QryGnDigif);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DbgGnDigif = new QTableView(this);
    DbgGnDigif->setObjectName(QStringLiteral("DbgGnDigif"));
    DbgGnDigif->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DbgGnDigif->setSelectionBehavior(QAbstractItemView::SelectRows);
    FModel = new TDataSetTableModel(this);
    FModel->SetDataSource(&DtsGnDigif);
    DbgGnDigif->setModel(FModel);
    FModel->AttachView(DbgGnDigif);
    DbgGnDigif->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    layout->addWidget(DbgGnDigif);
    resize(640, 260);
}

// The model is a child object and is deleted by the base class, after the member DtsGnDigif is
// gone. Without this it would still point at a destroyed data source.
TDlgDigiflags::~TDlgDigiflags() {
    FModel->SetDataSource(nullptr);
}

// The first code opens the parenthesis and the rest join with OR: for A and B the end reads AND
// (COD_VARI = 'A' OR COD_VARI = 'B'). An empty list adds no condition on the code.
QString TDlgDigiflags::SentenciaDigiflags(const QStringList& pSlCodVari) {
    QString sql =
        QStringLiteral(" SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_DIGIF  WHERE ((EMP_VARI = :EMPVARI) "
                       "OR (EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))");
    for (qsizetype i = 0; i < pSlCodVari.size(); ++i)
        sql += (i == 0 ? QStringLiteral(" AND (COD_VARI = %1 ") : QStringLiteral(" OR COD_VARI = %1 "))
                   .arg(Quoted(pSlCodVari.at(i)));
    if (!pSlCodVari.isEmpty())
        sql += u')';
    return sql;
}

// Reads the rows again at each show event, before the base class handles it.
void TDlgDigiflags::showEvent(QShowEvent* event) {
    zb::Guard([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TDlgDigiflags::FormShow() {
    const int company = zb::Application::instance().Tag();
    QryTemporal.Close();
    QryTemporal.SetRemoteServer(fDcomConnection.data());
    QryTemporal.SetFiltered(false);
    QryTemporal.SetFilter(QString());
    QryTemporal.SetCommandText(QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR"));
    QryTemporal.ParamByName(QStringLiteral("CODEMPR"))->SetAsInteger(company);
    QryTemporal.Open();
    // Country 1 stands when the company has no row in GN_EMPRE.
    fSmPaiEmpr = 1;
    if (!QryTemporal.IsEmpty())
        fSmPaiEmpr = static_cast<qint16>(QryTemporal.FieldByName(QStringLiteral("PAI_EMPR"))->AsInteger());

    // QryGnDigif is closed before its statement changes; its parameters are filled afterwards,
    // since they belong to the new text.
    QryGnDigif.Close();
    QryGnDigif.SetRemoteServer(fDcomConnection.data());
    QryGnDigif.SetFiltered(false);
    QryGnDigif.SetFilter(QString());
    QryGnDigif.SetCommandText(SentenciaDigiflags(fArCodVari));
    QryGnDigif.ParamByName(QStringLiteral("EMPVARI"))->SetAsInteger(company);
    QryGnDigif.ParamByName(QStringLiteral("PAIVARI"))->SetAsSmallInt(fSmPaiEmpr);
    QryGnDigif.Open();
    // The columns exist once the rows are there.
    const int widths[] = {76, 412, 96};
    for (int column = 0; column < 3; ++column)
        DbgGnDigif->setColumnWidth(column, widths[column]);
}
