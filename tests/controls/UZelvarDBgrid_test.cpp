// The data grid with links: row colours, kept column colours, the colour reset, title links under the
// mouse, right clicks that open a program or a web address, and the payload scrambling.
#include "ControlsTestSupport.h"
#include "controls/UZelvarDBgrid.h"
#include "platform/Launcher.h"
#include "platform/core/Platform.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QToolTip>

namespace {

// Takes the place of the real launcher, so that a click starts nothing and the test can read what
// would have been started.
class RecordingLauncher : public zb::Launcher {
public:
    bool startProgram(const QString& program, const QStringList& arguments) override {
        // Stores the program and its arguments as one list: entry 0 is the program and last() the
        // final argument. The tests below rely on this layout.
        programs << (QStringList{program} + arguments);
        // Reports success, so the grid treats the start as done.
        return true;
    }
    bool openUrl(const QUrl& url) override {
        urls << url.toString();
        return true;
    }
    QList<QStringList> programs;
    QStringList urls;
};

// Shows a grid over the notes dataset with the recording launcher in place. The helpers send mouse
// events to the titles, so the tests run through the grid's own event handling.
class Grilla : public NotesTest {
protected:
    Grilla() : launcher(std::make_unique<RecordingLauncher>()) {
        grilla.SetDataSource(&dts);
        grilla.resize(600, 300);
        // The titles need a laid-out, visible header, because the mouse helpers compute their
        // points from the section positions.
        grilla.show();
    }

    RecordingLauncher& registro() { return static_cast<RecordingLauncher&>(*launcher); }

    // Presses the right button 5 pixels inside the title of the column. The event goes to the
    // header's viewport, because a scroll area such as QHeaderView receives its mouse events
    // there.
    void clicDerecho(int columna) {
        QHeaderView* h = grilla.horizontalHeader();
        const QPoint p(h->sectionViewportPosition(columna) + 5, 5);
        QMouseEvent e(QEvent::MouseButtonPress, p, h->viewport()->mapToGlobal(p), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(h->viewport(), &e);
    }

    // Moves the mouse over a title with no button held. The header gets the event directly, so the
    // real pointer and its position play no part.
    void sobreTitulo(int columna) {
        QHeaderView* h = grilla.horizontalHeader();
        const QPoint p(h->sectionViewportPosition(columna) + 5, 5);
        QMouseEvent e(QEvent::MouseMove, p, h->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(h->viewport(), &e);
    }

    int columna(const char* campo) { return grilla.Model()->ColumnOfField(QLatin1String(campo)); }

    // Declared before the grid, so it is created first and destroyed last: the grid has a launcher
    // for its whole life.
    zb::ScopedService<zb::Launcher> launcher;
    TZelvarDBgrid grilla;
};

TEST_F(Grilla, RowsAlternateAndTheCurrentRowAndKeptColumnsStandOut) {
    EXPECT_EQ(grilla.ColorFilaA(), QColor(Qt::white));
    EXPECT_EQ(grilla.ColorFilaB(), QToolTip::palette().color(QPalette::ToolTipBase));
    grilla.SetColorColumna(2, QColor(0xE9, 0xE9, 0xE9));
    grilla.SetColorFilaB(QColor(1, 2, 3));
    // Record 3 is row 2, which makes the last row the current one in the table below.
    cds.SetRecNo(3);
    ASSERT_EQ(grilla.Model()->CurrentRow(), 2);
    const QColor texto = grilla.palette().color(QPalette::Text);
    const QColor foco = grilla.palette().color(QPalette::HighlightedText);
    const QColor ventana = grilla.palette().color(QPalette::WindowText);
    const QColor fijo(0xE9, 0xE9, 0xE9);
    // Rows 0 and 1 show the two alternating colours, and row 2 shows the focus colour in place of
    // its own. Column 2 keeps its fixed background in all three rows, and on the current row only
    // its letter colour changes, to the normal window text.
    struct Celda {
        int fila, columna;
        QColor fondo, letra;
    } celdas[] = {
        {0, 0, Qt::white, texto},
        {1, 0, QColor(1, 2, 3), texto},
        {2, 0, grilla.ColorFoco(), foco},
        {2, 1, grilla.ColorFoco(), foco},
        {0, 2, fijo, texto},
        {1, 2, fijo, texto},
        {2, 2, fijo, ventana},
    };
    for (const Celda& c : celdas) {
        const auto [fondo, letra] = grilla.ColoresCelda(c.fila, c.columna);
        EXPECT_EQ(fondo, c.fondo) << c.fila << "," << c.columna;
        EXPECT_EQ(letra, c.letra) << c.fila << "," << c.columna;
    }
}

TEST_F(Grilla, EstablecerColoresSetsAndResets) {
    const QColor tooltip = QToolTip::palette().color(QPalette::ToolTipBase);
    // Read before the first step, because the steps overwrite the focus colour.
    const QColor resaltado = grilla.ColorFoco();
    // Each step starts from the colours the one before left behind, so the order matters. The
    // fields a, b and f are the complete expected state after the step, which also shows what it
    // must not touch.
    struct Paso {
        bool defecto;
        char letra;
        QColor color, a, b, f;
    } pasos[] = {
        {false, 'A', Qt::red, Qt::red, tooltip, resaltado},
        {false, 'B', Qt::green, Qt::red, Qt::green, resaltado},
        {false, 'F', Qt::blue, Qt::red, Qt::green, Qt::blue},
        {false, 'X', Qt::yellow, Qt::red, Qt::green, Qt::blue},
        {true, 'G', Qt::yellow, tooltip, tooltip, Qt::blue},
        {false, 'G', Qt::yellow, Qt::white, tooltip, resaltado},
    };
    for (const Paso& p : pasos) {
        // The letter picks the colour to set, and "X" picks none, so nothing changes. With "G" the
        // yellow passed in is ignored: the flag set gives both rows the tooltip colour and leaves
        // the focus blue, the flag clear gives white, tooltip and the original highlight.
        grilla.EstablecerColores(p.defecto, QChar(p.letra), p.color);
        EXPECT_EQ(grilla.ColorFilaA(), p.a) << p.letra;
        EXPECT_EQ(grilla.ColorFilaB(), p.b) << p.letra;
        EXPECT_EQ(grilla.ColorFoco(), p.f) << p.letra;
    }
}

TEST_F(Grilla, LinkedTitlesLightUpAndARightClickStartsTheProgramWithoutAShell) {
    // One field without a matching target gives no usable link, so linking stays off.
    grilla.CrearVinculos({QStringLiteral("TEM_NOTA")}, {});
    EXPECT_FALSE(grilla.Vincular());
    // Fields and targets are paired by position. The quotes in the first target keep "solo
    // lectura" together as one argument.
    grilla.CrearVinculos(
        {QStringLiteral("TEM_NOTA"), QStringLiteral("RMT_NOTA")},
        {QStringLiteral("/opt/zelvar/notas --modo \"solo lectura\""), QStringLiteral("/opt/zelvar/otro")});
    ASSERT_TRUE(grilla.Vincular());
    sobreTitulo(columna("TEM_NOTA"));
    EXPECT_TRUE(grilla.FuenteTitulo(columna("TEM_NOTA")).underline());
    EXPECT_EQ(grilla.ColorTitulo(columna("TEM_NOTA")), QColor(0, 0, 0xFF));
    // Moving on to a title without a link must restore the one just left: no underline, and bold
    // black again.
    sobreTitulo(columna("ALE_NOTA"));
    EXPECT_FALSE(grilla.FuenteTitulo(columna("TEM_NOTA")).underline());
    EXPECT_TRUE(grilla.FuenteTitulo(columna("TEM_NOTA")).bold());
    EXPECT_EQ(grilla.ColorTitulo(columna("TEM_NOTA")), QColor(Qt::black));

    // A right click on a title without a link must start nothing. This is checked before the
    // clicks that do start a program.
    clicDerecho(columna("ALE_NOTA"));
    EXPECT_TRUE(registro().programs.isEmpty());
    clicDerecho(columna("TEM_NOTA"));
    clicDerecho(columna("RMT_NOTA"));
    // A text with a quote, a parenthesis or a semicolon gives no filter.
    cds.Edit();
    field("TEM_NOTA")->SetAsString(QStringLiteral("x\"; rm -rf ~"));
    cds.Post();
    // The program is still started, which makes this the third entry; only its last argument
    // differs.
    clicDerecho(columna("TEM_NOTA"));
    ASSERT_EQ(registro().programs.size(), 3);
    // The quoted part arrives as one argument without its quotes, and the filter is added as a
    // single last argument. A text field is compared in upper case on both sides, while the
    // numeric RMT_NOTA in the next entry is compared directly.
    EXPECT_EQ(registro().programs.at(0),
              (QStringList{QStringLiteral("/opt/zelvar/notas"), QStringLiteral("--modo"),
                           QStringLiteral("solo lectura"),
                           QStringLiteral("AND UPPER(TEM_NOTA) = UPPER (Primera)")}));
    EXPECT_EQ(registro().programs.at(1),
              (QStringList{QStringLiteral("/opt/zelvar/otro"), QStringLiteral("AND RMT_NOTA=1")}));
    EXPECT_EQ(registro().programs.at(2).last(), QString());
}

TEST_F(Grilla, AWebLinkCarriesTheCompanyAndTheFilterInItsPayload) {
    // The tag of the application is the company number that the grid puts into the payload.
    zb::Application::instance().SetTag(7);
    // The number in the third part between the "&" signs is replaced by the tag: "123emp123"
    // becomes "7emp7", and "45c" in the longer text becomes "7c".
    const QString pocos = QStringLiteral("prog=1&usr=A&123emp123&x=1");
    const QString muchos = QStringLiteral("a&b&45c&d&e&f&g");
    grilla.CrearVinculos(
        {QStringLiteral("RMT_NOTA"), QStringLiteral("TEM_NOTA")},
        {QStringLiteral("http://web.invalid/app?K=") + TZelvarDBgrid::CodificarVinculo(pocos),
         QStringLiteral("https://web.invalid/b?K=") + TZelvarDBgrid::CodificarVinculo(muchos)});
    clicDerecho(columna("RMT_NOTA"));
    clicDerecho(columna("TEM_NOTA"));
    ASSERT_EQ(registro().urls.size(), 2);
    // Takes what follows the first "K=", skipping these two characters, and decodes it, so the
    // checks can compare readable text.
    auto payload = [](const QString& url) {
        return TZelvarDBgrid::DecodificarVinculo(url.mid(url.indexOf(QStringLiteral("K=")) + 2));
    };
    EXPECT_TRUE(registro().urls.at(0).startsWith(QStringLiteral("http://web.invalid/app?K=")));
    // The filter is added in quotes. This payload of four parts gets it after another "&", while
    // the one of seven parts gets it after a space.
    EXPECT_EQ(payload(registro().urls.at(0)), QStringLiteral("prog=1&usr=A&7emp7&x=1&\"AND RMT_NOTA=1\""));
    EXPECT_EQ(payload(registro().urls.at(1)),
              QStringLiteral("a&b&7c&d&e&f&g \"AND UPPER(TEM_NOTA) = UPPER (Primera)\""));
}

struct PayloadCase {
    const char* texto;
};

class Payload : public ::testing::TestWithParam<PayloadCase> {};

// Checks the round trip for texts of different lengths, including characters outside ASCII.
TEST_P(Payload, DecodingUndoesEncoding) {
    const QString texto = QString::fromUtf8(GetParam().texto);
    const QString codificado = TZelvarDBgrid::CodificarVinculo(texto);
    // Each character of the QString becomes three, so "ab" gives 6. The count is taken after the
    // conversion from UTF-8, since "ñ" is two bytes there but one character here.
    EXPECT_EQ(codificado.size(), texto.size() * 3);
    EXPECT_EQ(TZelvarDBgrid::DecodificarVinculo(codificado), texto);
    if (texto.size() > 2) {
        // The first two characters are encoded differently when more text follows. The code
        // therefore depends on more than the character and its position, and a part of a payload
        // cannot be encoded or decoded on its own.
        EXPECT_NE(codificado.left(6), TZelvarDBgrid::CodificarVinculo(texto.left(2)));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Payload,
                         ::testing::Values(PayloadCase{""}, PayloadCase{"A"}, PayloadCase{"ab"},
                                           PayloadCase{"prog=1&usr=A&123&x"}, PayloadCase{"ñandú \"x\" ü"}));

TEST(PayloadErrors, AMalformedPayloadIsAConversionError) {
    // "12" and "1234" are not a multiple of three long, and "12a456" and "abc" contain letters.
    // "000" has the right shape but is still refused, so the value of each group is checked too.
    for (const char* malo : {"12", "12a456", "abc", "1234", "000"}) {
        EXPECT_THROW(TZelvarDBgrid::DecodificarVinculo(QString::fromLatin1(malo)), zb::EConvertError) << malo;
    }
}

} // namespace
