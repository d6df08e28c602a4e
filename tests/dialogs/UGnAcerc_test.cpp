// The about box and the version reader.
#include "dialogs/UGnAcerc.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "platform/core/Workstation.h"
#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AboutBox : public zbtest::WithApplication, public ::testing::Test {
protected:
    // The figures are formatted with the default locale, so it is fixed here. The initialiser
    // saves the old default before the body replaces it, and the destructor puts it back for the
    // tests that follow.
    AboutBox() : previous(QLocale()) { QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Colombia)); }
    ~AboutBox() override { QLocale::setDefault(previous); }
    QLocale previous;
};

// The title is what follows the last hyphen, without outer spaces. Without a hyphen the whole text
// is kept, and a hyphen at the end leaves an empty title.
TEST_F(AboutBox, ProgramTitleIsTheLastPartTrimmed) {
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {
        {"GESTION - NOMINA -  Cierre de Evaluaciones ", "Cierre de Evaluaciones"},
        {"  Cierre de Evaluaciones ", "Cierre de Evaluaciones"},
        {"Cierre-", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFrmGnAcerc::TituloPrograma(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown))
            << c.title;
}

TEST_F(AboutBox, MemoryAndDiskFigures) {
    // Taken from the locale so that the expected texts do not depend on one particular separator
    // character.
    const QString group = QLocale().groupSeparator();
    // 2 GiB is 2147483648 bytes, and divided by 1024 that is 2097152 KB.
    EXPECT_EQ(TFrmGnAcerc::TextoMemoria(2ull * 1024 * 1024 * 1024),
              QStringLiteral("2") + group + QStringLiteral("097") + group + QStringLiteral("152 KB"));
    // Less than one whole KB is cut down to 0, not rounded up.
    EXPECT_EQ(TFrmGnAcerc::TextoMemoria(512), QStringLiteral("0 KB"));
    // 5 GiB divided by 1048576 bytes is 5120 MB.
    EXPECT_EQ(TFrmGnAcerc::TextoLibre(5ll * 1024 * 1024 * 1024),
              QStringLiteral("5") + group + QStringLiteral("120 MB libres"));
    // A negative amount is shown as 0, not as a negative figure.
    EXPECT_EQ(TFrmGnAcerc::TextoLibre(-1), QStringLiteral("0 MB libres"));
}

// The labels come from the stored values and from the workstation's figures when the box shows.
TEST_F(AboutBox, ShowFillsTheLabels) {
    auto fixed = std::make_unique<zb::FixedWorkstation>(QString(), QString(), QString());
    // 4 GiB becomes 4194304 KB in the label, and 63 is shown unchanged as the percentage in use.
    fixed->memory = {4ull * 1024 * 1024 * 1024, 63};
    fixed->freeDisk = 3ll * 1024 * 1024;
    // Has to be in place before the box is shown, because that is when the memory and disk labels
    // are filled.
    zb::ScopedService<zb::Workstation> workstation(std::move(fixed));
    const QString group = QLocale().groupSeparator();

    TFrmGnAcerc box;
    box.PGn_Acercade(QStringLiteral("GESTION - Cierre de Evaluaciones"), QStringLiteral("ZBrunal"),
                     QStringLiteral("01/02/2024"), QStringLiteral("1.0.0"), QStringLiteral("2026/12/24"),
                     QStringLiteral("2.3"));
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Acerca de ZELVAR HCM"));
    EXPECT_EQ(box.LblCaption->text(), QStringLiteral("Cierre de Evaluaciones"));
    EXPECT_EQ(box.lblArchivo->text(), QStringLiteral("ZBrunal"));
    EXPECT_EQ(box.LblFechaCliente->text(), QStringLiteral("01/02/2024"));
    EXPECT_EQ(box.nVersionCliente->text(), QStringLiteral("1.0.0"));
    EXPECT_EQ(box.LblFechaServidor->text(), QStringLiteral("2026/12/24"));
    EXPECT_EQ(box.nVersionServidor->text(), QStringLiteral("2.3"));
    EXPECT_EQ(box.LblMemoriaTotal->text(),
              QStringLiteral("4") + group + QStringLiteral("194") + group + QStringLiteral("304 KB"));
    EXPECT_EQ(box.LblMemoriaUsada->text(), QStringLiteral("63 %"));
    EXPECT_EQ(box.lblLibre->text(), QStringLiteral("3 MB libres"));

    // Without a call to PGn_Acercade the file label falls back to the path of the running program
    // in lower case, and the caption stays empty.
    TFrmGnAcerc anonymous;
    anonymous.show();
    EXPECT_EQ(anonymous.lblArchivo->text(), QCoreApplication::applicationFilePath().toLower());
    EXPECT_TRUE(anonymous.LblCaption->text().isEmpty());
}

// The files are empty, so the version can come only from a name. The link's own name has none, so
// the reader has to follow it to libPrueba.so.2.7.1 and take what comes after ".so.".
TEST_F(AboutBox, VersionFromTheLibraryFileName) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("libPrueba.so.2.7.1"));
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString link = dir.filePath(QStringLiteral("libPrueba.so"));
    ASSERT_TRUE(QFile::link(real, link));
    const TEXEVersionData data = getEXEVersionData(link);
    EXPECT_EQ(data.FileVersion, QStringLiteral("2.7.1"));
    EXPECT_FALSE(data.DateModified.isEmpty());
    EXPECT_TRUE(data.CompanyName.isEmpty());

    // An existing file without a version in its name is an error, not an empty version.
    const QString plain = dir.filePath(QStringLiteral("libSinVersion.so"));
    QFile other(plain);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_THROW(getEXEVersionData(plain), zb::Exception);
    // A version in the name is not enough either: the file must exist.
    EXPECT_THROW(getEXEVersionData(dir.filePath(QStringLiteral("no-existe.so.1"))), zb::Exception);
}

} // namespace
