// Printing a note: the real libZNiNota.so renders the notes the form lists to a PDF (read back with
// pdftotext) and shows them in a print preview; a library without the export, or one whose call raises, is
// released all the same.
#include "NotesFixture.h"
#include "platform/core/HostLibrary.h"
#include "platform/core/SuiteFolder.h"
#include <QApplication>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QTimer>

namespace {

// An empty class gives these tests a suite name of their own, so the instantiation below runs them
// once for each backend without touching other users of the fixture.
class PrintNotes : public zbtest::NotesForm {};

// The - argument makes pdftotext write to standard output. If the program cannot start, the result
// is empty and the text checks that depend on it fail.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_P(PrintNotes, TheListedNotesReachThePdfAndThePreview) {
    // The library is looked for in the suite folder; the PDF goes to the temporary folder.
    zb::ScopedService<zb::SuiteFolder> suite(
        std::make_unique<zb::SuiteFolder>(QFileInfo(QStringLiteral(ZB_NOTA_SO)).absolutePath()));
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Set before anything prints. The library runs in this process, so it sees the changed
    // variable, and the PDF is removed together with temp.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    bool previewShown = false;
    TFrmNotas form;
    withNotes(form, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
        for (const char* tema : {"Primera nota impresa", "Segunda nota impresa"}) {
            addNote(f, QLatin1String(tema), QStringLiteral("U"), {}, QStringLiteral("línea uno"));
        }
        // The preview has to open and close inside Imprimir, as this timer dies at the end of the
        // lambda. It is therefore started first and fires every 50 ms; when the active modal
        // widget is a print preview, it rejects it so that Imprimir can return.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
                previewShown = true;
                preview->reject();
            }
        });
        closer.start(50);
        f.Imprimir();
    });
    const QString text = pdfText(temp.filePath(QStringLiteral("Notas-%1.pdf").arg(forma)));
    qputenv("TMPDIR", oldTemp);
    EXPECT_TRUE(previewShown);
    EXPECT_TRUE(text.contains(QStringLiteral("Notas de ") + forma)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nota 1: Primera nota impresa"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nota 2: Segunda nota impresa"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1: línea uno"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintNotes, zbtest::kBackends, zbtest::backendName);

// A stand-in for the printing library that counts how many of it are loaded.
int gLoaded = 0;

// The parameter list has to match the type the form calls the export through: resolve casts the
// address to a plain function pointer, so the compiler can no longer check it.
void raises(quintptr, IProviderServer*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
            const char16_t*, const char16_t*) {
    throw zb::Exception(QStringLiteral("la impresora no responde"));
}

// Counts itself in gLoaded from constructor to destructor, so a count of 0 after Imprimir shows
// that the library object was destroyed.
class StandInLibrary : public zb::HostLibrary {
public:
    explicit StandInLibrary(bool exports) : m_exports(exports) { ++gLoaded; }
    ~StandInLibrary() override { --gLoaded; }
    QString fileName() const override { return QStringLiteral("libZNiNota.so"); }
    zb::Result<void (*)()> resolve(const char*) override {
        if (!m_exports) {
            return zb::Error{QStringLiteral("no exporta")};
        }
        return reinterpret_cast<void (*)()>(&raises);
    }

private:
    bool m_exports;
};

class StandInLoader : public zb::HostLibraryLoader {
public:
    explicit StandInLoader(bool exports) : m_exports(exports) {}
    zb::Result<std::unique_ptr<zb::HostLibrary>> load(const QString&) override {
        return std::unique_ptr<zb::HostLibrary>(std::make_unique<StandInLibrary>(m_exports));
    }

private:
    bool m_exports;
};

// Without the export, resolve returns an error and Imprimir must end quietly. With it, raises
// throws and the exception must reach the caller, with the library destroyed on the way out.
TEST(PrintLibrary, IsReleasedWithoutTheExportAndWhenTheCallRaises) {
    zbtest::ensureApplication();
    {
        zb::ScopedService<zb::HostLibraryLoader> loader(std::make_unique<StandInLoader>(false));
        TFrmNotas form;
        EXPECT_NO_THROW(form.Imprimir());
        EXPECT_EQ(gLoaded, 0);
    }
    zb::ScopedService<zb::HostLibraryLoader> loader(std::make_unique<StandInLoader>(true));
    TFrmNotas form;
    EXPECT_THROW(form.Imprimir(), zb::Exception);
    EXPECT_EQ(gLoaded, 0);
}

} // namespace
