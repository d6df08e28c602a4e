/*
 * Pins down how IniFile reads and writes INI files, often by comparing exact bytes. The fixture
 * gives each test a new temporary folder; a test puts raw bytes at path(), works through an
 * IniFile on that path and then reads the bytes back. Reading rules are held in tables, with a
 * default that differs from the stored values so that a fallback can be told from a hit. The
 * writing tests check that an edit keeps comments, spelling, line ends and encoding, and that a
 * refused write changes nothing.
 */
#include "platform/core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zb::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // The Version folder does not exist until writeBytes or IniFile creates it, so a test that
    // skips writeBytes starts with neither file nor folder.
    QString path() const { return m_dir.filePath(QStringLiteral("Version/Textos.ini")); }

    // Replaces the whole file, as WriteOnly truncates it. A failed ASSERT here leaves only this
    // helper; the test that called it goes on with the failure recorded.
    void writeBytes(const QByteArray& bytes) const {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Version"))));
        QFile out(path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // A file that cannot be opened gives empty bytes, the same as an empty file.
    QByteArray readBytes() const {
        QFile in(path());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

// Each line sets up a rule checked below. The unclosed bracket must not end CORREO, so Tras still
// belongs to it, and the second section, spelt correo, must stay hidden behind the first one when
// values are looked up.
const QByteArray kSample = "; Textos del sistema\r\n"
                           "[CORREO]\r\n"
                           "Servidor = smtp.ejemplo.com \r\n"
                           "Puerto=587\r\n"
                           "Remitente=\"  Recursos Humanos  \"\r\n"
                           "Firma='Atentamente'\r\n"
                           "Ruta=c:\\Zelvar\\Version\\;no es comentario\r\n"
                           "; Clave=comentada\r\n"
                           "SinValor\r\n"
                           "Vacio=\r\n"
                           "Comillas=\"abierta\r\n"
                           "[sin cierre\r\n"
                           "Tras=sigue en CORREO\r\n"
                           "\r\n"
                           "[ Ayudas ]\r\n"
                           "FrmBrunal=cierre.chm\r\n"
                           "[correo]\r\n"
                           "Servidor=duplicado\r\n"
                           "Extra=solo en la segunda\r\n";

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

// Reads against one file, the way GetPrivateProfileString answers them.
const ReadCase kReadCases[] = {
    {"CORREO", "Servidor", "smtp.ejemplo.com"},      // value trimmed
    {"correo", "SERVIDOR", "smtp.ejemplo.com"},      // names match without case; first section wins
    {"CORREO", "Puerto", "587"},                     //
    {"CORREO", "Remitente", "  Recursos Humanos  "}, // one pair of quotes removed, inner blanks kept
    {"CORREO", "Firma", "Atentamente"},              // single quotes too
    {"CORREO", "Ruta", "c:\\Zelvar\\Version\\;no es comentario"}, // no escaping, ';' inside a value is text
    {"CORREO", "; Clave", "(por defecto)"},                       // a comment is not a key
    {"CORREO", "Clave", "(por defecto)"},                         //
    {"CORREO", "SinValor", "(por defecto)"},                      // a line without '=' is no key
    {"CORREO", "Vacio", ""},                                      //
    {"CORREO", "Comillas", "\"abierta"},                          // unmatched quote kept
    {"CORREO", "Tras", "sigue en CORREO"},                        // a bracket without ']' is no header
    {"CORREO", "Extra", "(por defecto)"},                         // keys of a repeated section are not merged
    {"AYUDAS", "frmbrunal", "cierre.chm"},                        // blanks inside the brackets ignored
    {"NOEXISTE", "Servidor", "(por defecto)"},                    // missing section
    {"CORREO", "NoExiste", "(por defecto)"},                      // missing key
};

} // namespace

TEST_F(IniFileTest, ReadsAsTheProfileFunctions) {
    writeBytes(kSample);
    const IniFile ini(path());
    for (const ReadCase& c : kReadCases) {
        // The default in parentheses occurs nowhere in the sample, so Vacio, which is present and
        // empty, can be told from a key that was not found.
        EXPECT_EQ(ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QStringLiteral("(por defecto)")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndEnumeratesNothing) {
    const IniFile ini(path());
    EXPECT_EQ(ini.readString(QStringLiteral("CORREO"), QStringLiteral("Servidor"), QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("CORREO"), QStringLiteral("Puerto"), 25), 25);
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("CORREO")));
    EXPECT_TRUE(ini.readSections().isEmpty());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(path()));
}

// The default of 7 is also the answer for an empty value, so K= gives 7 while K=doce, which has
// text but no digits, gives 0. Wrapping keeps the low 32 bits as a signed number: 4294967297 is
// 2^32 + 1 and gives 1, and 4294967295 is 2^32 - 1 and gives -1.
struct IntegerCase {
    const char* line; // the entry of key K, or nullptr for none
    int expected;     // the default is 7
};

// GetPrivateProfileInt: leading digits, wrapped modulo 2^32; a value without digits is 0, not the default.
const IntegerCase kIntegerCases[] = {
    {"K=42", 42},          {"K=-7", -7},     {"K=+8", 8},         {"K=0x1F", 31},      {"K=0x1f", 31},
    {"K=0b101", 5},        {"K=0o17", 15},   {"K=55zz", 55},      {"K=12.9", 12},      {"K=doce", 0},
    {"K=$10", 0},          {"K=0x", 0},      {"K=4294967296", 0}, {"K=4294967297", 1}, {"K=4294967295", -1},
    {"K=-4294967297", -1}, {"K=\"12\"", 12}, {"K= 12 ", 12},      {"K=", 7},           {"K", 7},
    {nullptr, 7},
};

TEST_F(IniFileTest, IntegersAsGetPrivateProfileInt) {
    for (const IntegerCase& c : kIntegerCases) {
        // The file is written again for every row; a null line leaves the section header alone,
        // which is the case of a missing key.
        writeBytes(QByteArray("[S]\r\n") + (c.line ? QByteArray(c.line) + "\r\n" : QByteArray()));
        const IniFile ini(path());
        EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), 7), c.expected)
            << (c.line ? c.line : "(no key)");
    }
}

TEST_F(IniFileTest, BooleansAreIntegersOtherThanZero) {
    writeBytes("[S]\nA=1\nE=0\nT=-1\nN=no\n");
    const IniFile ini(path());
    const QString s = QStringLiteral("S");
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("A"), false));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("T"), false));
    EXPECT_FALSE(ini.readBool(s, QStringLiteral("E"), true));
    // The text no has no digits, so it counts as 0 and gives false even though the default is
    // true. Only the missing key Z falls back to the default.
    EXPECT_FALSE(ini.readBool(s, QStringLiteral("N"), true));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("Z"), true));
}

TEST_F(IniFileTest, DefaultsLoseTheirTrailingBlanks) {
    writeBytes("[S]\r\nK=valor  \r\n");
    const IniFile ini(path());
    const QString s = QStringLiteral("S");
    // Only the trailing blanks of a default go; the two leading ones stay. A default made of
    // blanks alone therefore comes back empty.
    EXPECT_EQ(ini.readString(s, QStringLiteral("Z"), QStringLiteral("  defecto  ")),
              QStringLiteral("  defecto"));
    EXPECT_EQ(ini.readString(QStringLiteral("X"), QStringLiteral("K"), QStringLiteral("   ")), QString());
    EXPECT_EQ(ini.readString(s, QStringLiteral("K"), QStringLiteral("d ")), QStringLiteral("valor"));
}

struct LineEndCase {
    const char* name;
    QByteArray bytes;
};

// Every line end reads the same, and a write keeps the one the file uses.
const LineEndCase kLineEnds[] = {
    {"CR LF", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
    {"LF", "[S]\nA=1\n[T]\nB=2\n"},
    {"CR", "[S]\rA=1\r[T]\rB=2\r"},
    {"CR without a last line end", "[S]\rA=1\r[T]\rB=2"},
};

// Besides reading, each file gets one write. C must land after A=1, inside the first section and
// ahead of [T], with the line end the file already uses.
TEST_F(IniFileTest, EveryLineEndEndsALine) {
    for (const LineEndCase& c : kLineEnds) {
        SCOPED_TRACE(c.name);
        writeBytes(c.bytes);
        IniFile ini(path());
        EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("-")),
                  QStringLiteral("1"));
        EXPECT_EQ(ini.readString(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("-")),
                  QStringLiteral("2"));
        EXPECT_EQ(ini.readSections(), (QStringList{"S", "T"}));
        ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("3")));
        // CR LF has to be tested first, because a file that uses it also contains a plain line
        // feed. The last row of the table has no final line end, and the expected bytes show that
        // the write adds one.
        const QByteArray eol = c.bytes.contains("\r\n") ? "\r\n" : c.bytes.contains('\n') ? "\n" : "\r";
        EXPECT_EQ(readBytes(), "[S]" + eol + "A=1" + eol + "C=3" + eol + "[T]" + eol + "B=2" + eol);
    }
}

TEST_F(IniFileTest, EnumeratesSectionsAndKeysAsSpelt) {
    writeBytes(kSample);
    const IniFile ini(path());
    // Section names lose the blanks inside their brackets but keep their case, and a repeated
    // section is listed again.
    EXPECT_EQ(ini.readSections(), (QStringList{"CORREO", "Ayudas", "correo"}));
    // Asking for correo still lists the first section, CORREO, so Extra from the second one is
    // absent. The comment line and SinValor, which has no equals sign, are not keys.
    EXPECT_EQ(ini.readSection(QStringLiteral("correo")),
              (QStringList{"Servidor", "Puerto", "Remitente", "Firma", "Ruta", "Vacio", "Comillas", "Tras"}));
    EXPECT_TRUE(ini.valueExists(QStringLiteral("Ayudas"), QStringLiteral("FRMBRUNAL")));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("CORREO"), QStringLiteral("SinValor")));
}

TEST_F(IniFileTest, ReadsAWholeSectionAsGetPrivateProfileSection) {
    writeBytes(kSample);
    const IniFile ini(path());
    // Unlike readString, this keeps the quotes around values, and unlike readSection it keeps
    // lines without an equals sign, such as SinValor and the unclosed bracket. Comments and blank
    // lines are dropped, and the blanks around the first equals sign go.
    EXPECT_EQ(ini.readSectionValues(QStringLiteral("Correo")),
              (QStringList{"Servidor=smtp.ejemplo.com", "Puerto=587", "Remitente=\"  Recursos Humanos  \"",
                           "Firma='Atentamente'", "Ruta=c:\\Zelvar\\Version\\;no es comentario", "SinValor",
                           "Vacio=", "Comillas=\"abierta", "[sin cierre", "Tras=sigue en CORREO"}));
    EXPECT_EQ(ini.readSectionValues(QStringLiteral("AYUDAS")), QStringList{"FrmBrunal=cierre.chm"});
    EXPECT_TRUE(ini.readSectionValues(QStringLiteral("NoExiste")).isEmpty());
}

TEST_F(IniFileTest, WritingCreatesFolderFileSectionAndKeyInCp1252WithCrLf) {
    IniFile ini(path());
    ASSERT_TRUE(
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("Asunto"), QStringLiteral("Evaluación €")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("CORREO"), QStringLiteral("Puerto"), QStringLiteral("25")));
    ASSERT_TRUE(
        ini.writeString(QStringLiteral("AYUDAS"), QStringLiteral("FrmBrunal"), QStringLiteral("a.chm")));
    // In code page 1252 the accented o is the byte F3 and the euro sign is 80. In UTF-8 they would
    // take two and three bytes, so this comparison also fixes the encoding of a new file. The
    // second section follows directly, with no blank line between.
    EXPECT_EQ(readBytes(), QByteArray("[CORREO]\r\nAsunto=Evaluaci\xF3n \x80\r\nPuerto=25\r\n"
                                      "[AYUDAS]\r\nFrmBrunal=a.chm\r\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("correo"), QStringLiteral("asunto"), {}),
              QStringLiteral("Evaluación €"));
}

TEST_F(IniFileTest, RewritingKeepsCommentsSpellingOrderAndLineEndings) {
    writeBytes("; cabecera\n[Correo]\nSERVIDOR=viejo\nPuerto=25\n\n[Otra]\nX=1\n");
    IniFile ini(path());
    ASSERT_TRUE(
        ini.writeString(QStringLiteral("CORREO"), QStringLiteral("servidor"), QStringLiteral("nuevo")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("correo"), QStringLiteral("Usuario"), QStringLiteral("rrhh")));
    // The changed line keeps the key as SERVIDOR although the call said servidor, and Usuario goes
    // in before the blank line that separates the sections.
    EXPECT_EQ(readBytes(),
              QByteArray("; cabecera\n[Correo]\nSERVIDOR=nuevo\nPuerto=25\nUsuario=rrhh\n\n[Otra]\nX=1\n"));
}

// A new key follows the section's last key line, ahead of the comments and blank lines that end the section.
TEST_F(IniFileTest, ANewKeyFollowsTheLastKeyLine) {
    // In the second row the section has no key, so the new one goes straight under the header. In
    // the third it follows Dos, past the comment in the middle. In the last, the line without an
    // equals sign is not a key line, so the new key goes ahead of it.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"[A]\nUno=1\n; sigue B\n\n[B]\nX=1\n", "[A]\nUno=1\nNueva=n\n; sigue B\n\n[B]\nX=1\n"},
        {"[A]\n; solo comentario\n[B]\n", "[A]\nNueva=n\n; solo comentario\n[B]\n"},
        {"[A]\nUno=1\n; medio\nDos=2\n; fin\n", "[A]\nUno=1\n; medio\nDos=2\nNueva=n\n; fin\n"},
        {"[A]\nUno=1\nsin igual\n", "[A]\nUno=1\nNueva=n\nsin igual\n"},
    };
    for (const auto& c : cases) {
        writeBytes(c.before);
        IniFile ini(path());
        ASSERT_TRUE(ini.writeString(QStringLiteral("a"), QStringLiteral("Nueva"), QStringLiteral("n")));
        EXPECT_EQ(readBytes(), QByteArray(c.after)) << c.before;
    }
}

TEST_F(IniFileTest, EveryValueReadsBackAsWritten) {
    IniFile ini(path());
    // These values would change if written bare: the reader trims outer blanks and removes one
    // pair of quotes. Written as they are, ' JUAN% ' would lose its blanks and 'A' its quotes, so
    // both get an outer pair of double quotes, and reading takes off just that pair.
    const QString values[] = {QStringLiteral("JUAN%"),      QStringLiteral(" JUAN% "),
                              QStringLiteral("'A'"),        QStringLiteral("\"dos\""),
                              QStringLiteral("\"abierta"),  QStringLiteral("a=b;c"),
                              QStringLiteral("dd/mm/yyyy"), QString(),
                              QStringLiteral("\t")};
    int n = 0;
    for (const QString& value : values) {
        const QString key = QStringLiteral("K%1").arg(n++);
        // Each value has its own key, K0 onwards, so the later check on the start of the file can
        // name the first three lines exactly.
        ASSERT_TRUE(ini.writeString(QStringLiteral("SQL"), key, value));
        EXPECT_EQ(ini.readString(QStringLiteral("SQL"), key, QStringLiteral("-")), value)
            << value.toStdString();
    }
    // Plain values are written as they are, for the suite's other programs.
    EXPECT_TRUE(readBytes().startsWith("[SQL]\r\nK0=JUAN%\r\nK1=\" JUAN% \"\r\nK2=\"'A'\"\r\n"));
}

TEST_F(IniFileTest, DeletingKeysAndSections) {
    writeBytes("[A]\nUno=1\nDos=2\n[B]\n; de B\nTres=3\nsin igual\n\n; antes de C\n[C]\nCuatro=4\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.deleteKey(QStringLiteral("a"), QStringLiteral("UNO")));
    ASSERT_TRUE(ini.eraseSection(QStringLiteral("b")));
    // Deleting a key or section that is not there counts as success and leaves the file as it is.
    ASSERT_TRUE(ini.deleteKey(QStringLiteral("A"), QStringLiteral("NoExiste")));
    ASSERT_TRUE(ini.eraseSection(QStringLiteral("NoExiste")));
    // Erasing a section leaves the comments that were inside it.
    EXPECT_EQ(readBytes(), QByteArray("[A]\nDos=2\n; de B\n; antes de C\n[C]\nCuatro=4\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("B"), QStringLiteral("Tres"), QStringLiteral("-")),
              QStringLiteral("-"));
}

TEST_F(IniFileTest, Utf8FilesReadAndStayUtf8) {
    // The file has no byte order mark, so IniFile must recognise UTF-8 from the bytes themselves.
    // Read as code page 1252, the two bytes of the accented o would come out as two characters.
    writeBytes("[CORREO]\nAsunto=Evaluación\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString(QStringLiteral("CORREO"), QStringLiteral("Asunto"), {}),
              QStringLiteral("Evaluación"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("CORREO"), QStringLiteral("Firma"), QStringLiteral("Años")));
    // The added line must use the encoding of the rest; a single 1252 byte for the accented letter
    // would leave the file in two encodings.
    EXPECT_EQ(readBytes(), QByteArray("[CORREO]\nAsunto=Evaluación\nFirma=Años\n"));
}

TEST_F(IniFileTest, ByteOrderMarksAreHonoured) {
    // The mark must not count as part of the first line, or [S] would no longer begin with a
    // bracket and its key would not be found. The write has to keep the mark.
    writeBytes("\xEF\xBB\xBF[S]\r\nK=ñ\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("ñ"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("ü")));
    EXPECT_EQ(readBytes(), QByteArray("\xEF\xBB\xBF[S]\r\nK=ñ\r\nL=ü\r\n"));

    QByteArray utf16("\xFF\xFE");
    const QString text = QStringLiteral("[S]\r\nK=Ωmega\r\n");
    // FF FE announces little-endian UTF-16. The text is copied in the machine's own byte order, so
    // the two agree on a little-endian machine; each code unit takes two bytes, hence size times
    // 2.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    writeBytes(utf16);
    // The same IniFile object must see the bytes just put in place, so it cannot answer from what
    // it read before the file was replaced.
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("k"), {}), QStringLiteral("Ωmega"));
}

TEST_F(IniFileTest, TextOutsideCp1252TurnsTheFileUtf8InsteadOfLosingIt) {
    IniFile ini(path());
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("Ωmega ñ")));
    // Code page 1252 has no capital omega, so the whole new file is written as UTF-8, without a
    // mark, and the ñ beside it takes its two-byte form too.
    EXPECT_EQ(readBytes(), QByteArray("[S]\r\nK=Ωmega ñ\r\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("Ωmega ñ"));
}

TEST_F(IniFileTest, RefusesWhatTheLineFormatCannotHold) {
    writeBytes("[S]\r\nK=1\r\n");
    IniFile ini(path());
    // Each row would read back as something else. A line break in the value would start a new
    // line, A=B would be read as key A, ;K would turn into a comment, and S] would close its
    // bracket early. An empty key or section name is refused as well.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } bad[] = {{"S", "K", "dos\nlíneas"}, {"S", "A=B", "x"}, {"S", "", "x"},
               {"S", ";K", "x"},          {"", "K", "x"},    {"S]", "K", "x"}};
    for (const auto& c : bad) {
        const auto result = ini.writeString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                            QString::fromUtf8(c.value));
        EXPECT_FALSE(result.ok()) << c.section << "/" << c.key;
    }
    // Checked after all the refusals, so none of them may have changed the file even in part.
    EXPECT_EQ(readBytes(), QByteArray("[S]\r\nK=1\r\n"));
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNotReplaced) {
    // A folder where the file should be: it exists but cannot be read as a file, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(path()));
    IniFile ini(path());
    // Reading treats an unreadable path like a missing file and returns the default.
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Writing must not make that same assumption: a file taken for empty would be replaced by one
    // holding only the new key. The call has to fail, name the path in its error and leave the
    // folder in place.
    const auto result = ini.writeString(QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("2"));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains(path()));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}
