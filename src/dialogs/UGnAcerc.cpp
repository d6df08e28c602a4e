/*
 * Reads version data from a shared library's file name and shows an "about" box with program,
 * version, memory and disk details. For the box, the caller first hands over the texts with
 * PGn_Acercade, which only stores them; showEvent then calls FormShow, which writes them into the
 * labels together with fresh figures from the Workstation service. getEXEVersionData stands apart
 * from the form and raises zb::Exception when it has no version to give, so its callers must be
 * ready to catch it.
 */
#include "dialogs/UGnAcerc.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "platform/core/Workstation.h"
#include "resources/ModuleImages.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

TEXEVersionData getEXEVersionData(const QString& pStFileName) {
    const QFileInfo file(pStFileName);
    if (!file.exists())
        throw zb::Exception(QStringLiteral("El archivo %1 no existe.").arg(pStFileName));
    // Takes the digits after ".so." at the very end of the path: "libQt6Core.so.6.4.2" gives
    // "6.4.2", while plain "libQt6Core.so" or a name ending in ".so.6.bak" gives no match.
    static const QRegularExpression version(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+)*)$"));
    // The canonical path follows symbolic links, so the link "libQt6Core.so.6" yields the full
    // number of the file it points to, not just "6".
    const QRegularExpressionMatch match = version.match(file.canonicalFilePath());
    if (!match.hasMatch())
        throw zb::Exception(
            QStringLiteral("El archivo %1 no tiene información de versión.").arg(pStFileName));
    TEXEVersionData data;
    data.FileVersion = match.captured(1);
    data.ProductVersion = data.FileVersion;
    // The two names differ when the path is a link: this one is the real file's name, InternalName
    // the name it was asked for by.
    data.OriginalFileName = QFileInfo(file.canonicalFilePath()).fileName();
    data.InternalName = file.fileName();
    const QDateTime modified = file.lastModified();
    if (modified.isValid())
        data.DateModified = QLocale().toString(modified.toLocalTime(), QLocale::ShortFormat);
    return data;
}

TFrmGnAcerc::TFrmGnAcerc(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setWindowTitle(QStringLiteral("Acerca de ZELVAR HCM"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel(this);
    banner->setPixmap(zb::ModuleBitmap(QStringLiteral("BANNER")));
    banner->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner);

    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one caption and value line and moves row on, so the calls below must keep the order
    // wanted on screen. The value spans two columns because the memory line further down needs
    // them separately.
    auto pair = [&](const QString& caption, const QString& name) {
        auto* title = new QLabel(caption, this);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        value->setObjectName(name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(title, row, 0);
        grid->addWidget(value, row, 1, 1, 2);
        ++row;
        return value;
    };
    LblCaption = pair(QStringLiteral("Título:"), QStringLiteral("LblCaption"));
    lblArchivo = pair(QStringLiteral("Nombre del Archivo:"), QStringLiteral("lblArchivo"));
    LblFechaCliente = pair(QStringLiteral("Fecha Archivo Cliente:"), QStringLiteral("LblFechaCliente"));
    LblFechaServidor = pair(QStringLiteral("Fecha Archivo Servidor:"), QStringLiteral("LblFechaServidor"));
    nVersionCliente = pair(QStringLiteral("Versión Cliente:"), QStringLiteral("nVersionCliente"));
    nVersionServidor = pair(QStringLiteral("Versión Servidor:"), QStringLiteral("nVersionServidor"));

    auto* small = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        QFont font = label->font();
        // Scales from the current font, so 10 points become 8.5; the second heading copies this
        // font to match.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        return label;
    }(QStringLiteral("Memoria Sistema"));
    // The six pairs took rows 0 to 5, so these small headings land in row 6, the memory figures in
    // row 7 and the free space in row 8.
    grid->addWidget(small, row, 1);
    auto* used = new QLabel(QStringLiteral("Memoria Usada"), this);
    used->setFont(small->font());
    grid->addWidget(used, row, 2);
    ++row;
    auto* memory = new QLabel(QStringLiteral("Memoria:"), this);
    memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblMemoriaTotal = new QLabel(this);
    LblMemoriaTotal->setObjectName(QStringLiteral("LblMemoriaTotal"));
    LblMemoriaUsada = new QLabel(this);
    LblMemoriaUsada->setObjectName(QStringLiteral("LblMemoriaUsada"));
    grid->addWidget(memory, row, 0);
    grid->addWidget(LblMemoriaTotal, row, 1);
    grid->addWidget(LblMemoriaUsada, row, 2);
    ++row;
    lblLibre = new QLabel(this);
    lblLibre->setObjectName(QStringLiteral("lblLibre"));
    grid->addWidget(lblLibre, row, 1, 1, 2);
    layout->addLayout(grid);

    auto* ok = new QPushButton(QStringLiteral("&Aceptar"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

TFrmGnAcerc::~TFrmGnAcerc() = default;

void TFrmGnAcerc::PGn_Acercade(const QString& pApplicationName, const QString& pFileName,
                               const QString& pFechaCliente, const QString& pVersionCliente,
                               const QString& pFechaServidor, const QString& pVersionServidor) {
    // Nothing visible changes here: a call made while the box is open takes effect the next time
    // it is shown.
    FApplicationName = pApplicationName;
    FFileName = pFileName;
    FFechaCliente = pFechaCliente;
    FVersionCliente = pVersionCliente;
    FFechaServidor = pFechaServidor;
    FVersionServidor = pVersionServidor;
}

QString TFrmGnAcerc::TituloPrograma(const QString& pApplicationName) {
    // Keeps what follows the last hyphen: "ZELVAR - Nómina" gives "Nómina". A name without a
    // hyphen comes back whole, trimmed, and one ending in a hyphen gives an empty title.
    return pApplicationName.section(u'-', -1).trimmed();
}

QString TFrmGnAcerc::TextoMemoria(quint64 pBytes) {
    // Whole kilobytes, rounded down: 1536 bytes show as 1 KB. The locale adds the digit grouping.
    return QLocale().toString(static_cast<qulonglong>(pBytes / 1024)) + QStringLiteral(" KB");
}

QString TFrmGnAcerc::TextoLibre(qint64 pBytes) {
    // Both divisions drop the remainder, so 1,572,864 bytes, one and a half megabytes, show as 1
    // MB.
    return QLocale().toString(static_cast<qlonglong>(pBytes / 1024 / 1024)) + QStringLiteral(" MB libres");
}

void TFrmGnAcerc::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFrmGnAcerc::FormShow() {
    const zb::Workstation& workstation = zb::Platform::get<zb::Workstation>();
    const zb::MemoryStatus memory = workstation.memoryStatus();
    LblMemoriaTotal->setText(TextoMemoria(memory.totalPhysicalBytes));
    // This label gets a percentage, unlike the total beside it in KB; a load of 42 shows as "42
    // %".
    LblMemoriaUsada->setText(QStringLiteral("%1 %").arg(memory.memoryLoadPercent));
    // The path asked about is the working directory, which need not be the folder the program runs
    // from.
    const qint64 free = workstation.freeDiskBytes(QDir::currentPath());
    // An empty file name means no details were handed over: the running executable's path stands
    // in, in lower case, and the title label is left as it was. The dates and versions below are
    // written either way, blank if never set.
    if (FFileName.isEmpty()) {
        lblArchivo->setText(QCoreApplication::applicationFilePath().toLower());
    } else {
        LblCaption->setText(TituloPrograma(FApplicationName));
        lblArchivo->setText(FFileName);
    }
    LblFechaCliente->setText(FFechaCliente);
    LblFechaServidor->setText(FFechaServidor);
    nVersionCliente->setText(FVersionCliente);
    nVersionServidor->setText(FVersionServidor);
    lblLibre->setText(TextoLibre(free));
}
