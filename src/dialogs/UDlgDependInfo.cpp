/*
 * Fills an in-memory dataset with the libraries from a fixed list that the process has loaded, and
 * shows it in a read-only grid. Each time the dialog is shown, MostrarInfoDependencias empties the
 * dataset and passes each name to AgregarFila, which asks getLibraryInfo for the details and adds
 * a row if the library was found. The grid sees the rows through DtsMain and FModel, which the
 * constructor links once the dataset has been created.
 */
#include "dialogs/UDlgDependInfo.h"
#include "controls/DataSetTableModel.h"
#include "dialogs/UGnAcerc.h"
#include "platform/core/Errors.h"
#include "platform/core/LoadedLibraries.h"
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace {

struct Column {
    const char* name;
    int size;
    const char* label;
    int width;
};

// One entry drives the field's definition, its heading and its column width. Widths are applied by
// position, so the order here must stay that of the model's columns.
constexpr Column kColumns[] = {
    {"LIB_NOMB", 255, "Nombre", 140},
    {"LIB_FILE", 1024, "Ruta", 205},
    {"LIB_VERS", 80, "Versión", 78},
    {"LIB_FECH", 80, "Fecha", 147},
};

// "libQt6Core.so" matches ".../libQt6Core.so" and ".../libQt6Core.so.6.4.2".
bool IsLibrary(const QString& path, const QString& fileName) {
    // Only the file name is compared, and the added dot makes the match stop at a suffix:
    // "libQt6Core.so.6" matches "libQt6Core.so", but "libQt6CoreX.so" does not.
    const QString name = QFileInfo(path).fileName();
    return name == fileName || name.startsWith(fileName + u'.');
}

} // namespace

TDlgDependInfo::TDlgDependInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgDependInfo"));
    setWindowTitle(QStringLiteral("Librerías Vinculadas"));
    setWindowFlags(Qt::Tool | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(629, 194);

    cdsMain.SetName(QStringLiteral("cdsMain"));
    for (const Column& column : kColumns)
        cdsMain.AddFieldDef(QString::fromLatin1(column.name), rpc::FieldType::String, column.size);
    cdsMain.CreateDataSet();
    for (const Column& column : kColumns)
        cdsMain.FieldByName(QString::fromLatin1(column.name))
            ->SetDisplayLabel(QString::fromUtf8(column.label));
    DtsMain.SetName(QStringLiteral("DtsMain"));
    DtsMain.SetDataSet(&cdsMain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DbgMain = new QTableView(this);
    DbgMain->setObjectName(QStringLiteral("DbgMain"));
    DbgMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DbgMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    FModel = new TDataSetTableModel(this);
    FModel->SetDataSource(&DtsMain);
    DbgMain->setModel(FModel);
    FModel->AttachView(DbgMain);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        DbgMain->setColumnWidth(i, kColumns[i].width);
    DbgMain->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(DbgMain);
    resize(629, 260);
}

TDlgDependInfo::~TDlgDependInfo() {
    // The members cdsMain and DtsMain are destroyed before the base class deletes its child
    // FModel. Detaching first keeps the model from holding a pointer to a source that is gone.
    FModel->SetDataSource(nullptr);
}

const QStringList& TDlgDependInfo::Librerias() {
    static const QStringList libraries = {
        QStringLiteral("libZBrunal.so"),         QStringLiteral("libZNiError.so"),
        QStringLiteral("libZNiNota.so"),         QStringLiteral("libZbOleAut.so"),
        QStringLiteral("libQt6Core.so"),         QStringLiteral("libQt6Gui.so"),
        QStringLiteral("libQt6Widgets.so"),      QStringLiteral("libQt6Network.so"),
        QStringLiteral("libQt6WebSockets.so"),   QStringLiteral("libQt6Sql.so"),
        QStringLiteral("libQt6PrintSupport.so"), QStringLiteral("libcurl.so"),
    };
    return libraries;
}

TDependInfo TDlgDependInfo::getLibraryInfo(const QString& pStFileName) {
    TDependInfo info;
    for (const QString& path : zb::loadedLibraryPaths()) {
        if (!IsLibrary(path, pStFileName))
            continue;
        // Name and folder are set before the version is read, so a library whose file name has no
        // version number still gets its row. An empty Ruta therefore means only that nothing
        // matched.
        info.FileName = pStFileName;
        info.Ruta = QFileInfo(path).absolutePath() + u'/';
        try {
            const TEXEVersionData version = getEXEVersionData(path);
            info.Version = version.FileVersion;
            info.Fecha = version.DateModified;
        } catch (const zb::Exception&) {
            // Listed without version and date.
        }
        // The first match in the order of the loaded paths wins, so a library loaded from two
        // folders is listed once.
        break;
    }
    return info;
}

void TDlgDependInfo::AgregarFila(const QString& pStFileName) {
    const TDependInfo info = getLibraryInfo(pStFileName);
    if (info.Ruta.trimmed().isEmpty())
        return;
    // Drops a row left half edited, so that Append starts from a dataset with no edit under way.
    if (cdsMain.State() == TDataSetState::dsEdit || cdsMain.State() == TDataSetState::dsInsert)
        cdsMain.Cancel();
    cdsMain.Append();
    cdsMain.FieldByName(QStringLiteral("LIB_NOMB"))->SetAsString(info.FileName);
    cdsMain.FieldByName(QStringLiteral("LIB_FILE"))->SetAsString(info.Ruta);
    cdsMain.FieldByName(QStringLiteral("LIB_VERS"))->SetAsString(info.Version);
    cdsMain.FieldByName(QStringLiteral("LIB_FECH"))->SetAsString(info.Fecha);
    cdsMain.Post();
}

void TDlgDependInfo::MostrarInfoDependencias() {
    // Without this, showing the dialog again would list every library twice.
    cdsMain.EmptyDataSet();
    for (const QString& library : Librerias())
        AgregarFila(library);
    cdsMain.First();
}

void TDlgDependInfo::showEvent(QShowEvent* event) {
    // The rows are read anew at each show, so libraries loaded since the last time appear too.
    MostrarInfoDependencias();
    QDialog::showEvent(event);
}
