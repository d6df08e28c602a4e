#include "platform/core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <optional>

namespace zb {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five unassigned bytes map to the C1 controls of
// the same value, as Windows itself converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b <= 0x9F ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

std::optional<QByteArray> encodeCp1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(static_cast<char>(u));
            continue;
        }
        const auto* found = std::find(kCp1252High.begin(), kCp1252High.end(), u);
        if (found == kCp1252High.end()) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(0x80 + (found - kCp1252High.begin())));
    }
    return bytes;
}

enum class Encoding { Cp1252, Utf8, Utf8Bom, Utf16LeBom };

struct Document {
    Encoding encoding = Encoding::Cp1252;
    QString eol = QStringLiteral("\r\n");
    QStringList lines;
};

struct SectionRange {
    qsizetype header;
    qsizetype end; // one past the section's last line
};

Encoding detectEncoding(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return Encoding::Utf8Bom;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return Encoding::Utf16LeBom;
    }
    const bool allAscii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (allAscii) {
        return Encoding::Cp1252;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString probe = utf8(bytes);
    return utf8.hasError() ? Encoding::Cp1252 : Encoding::Utf8;
}

QString decode(const QByteArray& bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8Bom:
        return QString::fromUtf8(bytes.mid(3));
    case Encoding::Utf8:
        return QString::fromUtf8(bytes);
    case Encoding::Utf16LeBom: {
        QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return utf16(bytes.mid(2));
    }
    case Encoding::Cp1252:
        break;
    }
    return decodeCp1252(bytes);
}

QByteArray encode(const QString& text, Encoding& encoding) {
    if (encoding == Encoding::Cp1252) {
        if (auto bytes = encodeCp1252(text)) {
            return *bytes;
        }
        encoding = Encoding::Utf8;
    }
    switch (encoding) {
    case Encoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf16LeBom: {
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
        return QByteArray("\xFF\xFE") + QByteArray(utf16(text));
    }
    default:
        return text.toUtf8();
    }
}

// CR LF, LF and CR alone each end a line, as the profile functions read them.
std::optional<QString> firstLineEnd(const QString& text) {
    const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (at < 0) {
        return std::nullopt;
    }
    if (text[at] == QLatin1Char('\n')) {
        return QStringLiteral("\n");
    }
    return at + 1 < text.size() && text[at + 1] == QLatin1Char('\n') ? QStringLiteral("\r\n")
                                                                     : QStringLiteral("\r");
}

QStringList splitLines(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// A missing file is an empty document; a file that exists but cannot be read is an error, so that a
// write never replaces a file it could not read.
Result<Document> load(const QString& fileName) {
    Document doc;
    QFile file(fileName);
    if (!file.exists()) {
        return doc;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return Error{QStringLiteral("No se puede leer el archivo %1: %2").arg(fileName, file.errorString())};
    }
    const QByteArray bytes = file.readAll();
    doc.encoding = detectEncoding(bytes);
    const QString text = decode(bytes, doc.encoding);
    if (const auto eol = firstLineEnd(text)) {
        doc.eol = *eol;
    }
    doc.lines = splitLines(text);
    return doc;
}

Result<void> save(const QString& fileName, Document doc) {
    QString text = doc.lines.join(doc.eol);
    if (!doc.lines.isEmpty()) {
        text += doc.eol;
    }
    const QByteArray bytes = encode(text, doc.encoding);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        return Error{QStringLiteral("No se puede crear la carpeta %1").arg(folder)};
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Error{
            QStringLiteral("No se puede escribir el archivo %1: %2").arg(fileName, file.errorString())};
    }
    return {};
}

// A header is '[' name ']'; a line that opens a bracket without closing it is no header.
std::optional<QString> sectionName(const QString& line) {
    const QString t = line.trimmed();
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (!t.startsWith(QLatin1Char('[')) || close < 0) {
        return std::nullopt;
    }
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line) {
    return line.trimmed().startsWith(QLatin1Char(';'));
}

// The key of an entry line ("name=value"), or nothing for blank lines, comments, section headers and lines
// without '=': the profile functions neither list nor read those as keys.
std::optional<QString> keyName(const QString& line) {
    const QString t = line.trimmed();
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0 || isComment(t) || t.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const QString key = t.left(eq).trimmed();
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return key;
}

bool enclosedInQuotes(const QString& value) {
    return value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
           value.back() == value.front();
}

// The value of an entry line as it stands, trimmed.
QString rawValueOf(const QString& line) {
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

QString valueOf(const QString& line) {
    const QString value = rawValueOf(line);
    return enclosedInQuotes(value) ? value.mid(1, value.size() - 2) : value;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<SectionRange> findSection(const Document& doc, const QString& section) {
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const auto name = sectionName(doc.lines[i]);
        if (!name || !sameName(*name, wanted)) {
            continue;
        }
        qsizetype end = i + 1;
        while (end < doc.lines.size() && !sectionName(doc.lines[end])) {
            ++end;
        }
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<qsizetype> findKey(const Document& doc, const SectionRange& range, const QString& key) {
    const QString wanted = key.trimmed();
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        const auto name = keyName(doc.lines[i]);
        if (name && sameName(*name, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return 36;
}

// The value of GetPrivateProfileInt for a (trimmed) text: a sign, "0x", "0o" or "0b" for another base, then
// the digits up to the first character that is none; the value wraps modulo 2^32, and a text that starts
// with no digit is 0.
quint32 profileInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0') {
        const QChar prefix = text[i + 1];
        base = prefix == u'x' ? 16 : prefix == u'o' ? 8 : prefix == u'b' ? 2 : 10;
        i += base == 10 ? 0 : 2;
    }
    quint32 value = 0;
    for (; i < text.size() && digitValue(text[i]) < base; ++i) {
        value = value * static_cast<quint32>(base) + static_cast<quint32>(digitValue(text[i]));
    }
    return negative ? 0u - value : value;
}

std::optional<QString> lookup(const QString& fileName, const QString& section, const QString& key) {
    const auto doc = load(fileName);
    if (!doc) {
        return std::nullopt;
    }
    const auto range = findSection(doc.value(), section);
    if (!range) {
        return std::nullopt;
    }
    const auto line = findKey(doc.value(), *range, key);
    if (!line) {
        return std::nullopt;
    }
    return valueOf(doc.value().lines[*line]);
}

// Reading trims a value and drops one pair of enclosing quotes; a value that would lose something that way
// (outer blanks, or quotes of its own) is written inside double quotes, which both this class and the
// profile functions remove again on reading.
QString storedValue(const QString& value) {
    const bool needsQuotes = value != value.trimmed() || enclosedInQuotes(value);
    return needsQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Names and values that the file's line format cannot hold are refused instead of being written in a way
// that would read back as something else.
Result<void> checkWritable(const QString& section, const QString& key, const QString& value) {
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    if (s.isEmpty() || hasLineBreak(s) || s.contains(QLatin1Char(']'))) {
        return Error{QStringLiteral("Nombre de sección inválido: \"%1\"").arg(section)};
    }
    if (k.isEmpty() || hasLineBreak(k) || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char(';')) ||
        k.startsWith(QLatin1Char('['))) {
        return Error{QStringLiteral("Nombre de clave inválido: \"%1\"").arg(key)};
    }
    if (hasLineBreak(value)) {
        return Error{QStringLiteral("El valor de la clave %1 no puede tener saltos de línea").arg(key)};
    }
    return {};
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

// The default loses its trailing blanks, as the profile functions cut them.
QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    if (const auto value = lookup(m_fileName, section, key)) {
        return *value;
    }
    qsizetype end = defaultValue.size();
    while (end > 0 && defaultValue[end - 1] == u' ') {
        --end;
    }
    return defaultValue.left(end);
}

// A missing key or an empty value gives the default; any other text gives its profile integer.
int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString text = lookup(m_fileName, section, key).value_or(QString());
    return text.isEmpty() ? defaultValue : static_cast<int>(profileInteger(text));
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(const QString& section) const {
    const auto doc = load(m_fileName);
    return doc && findSection(doc.value(), section).has_value();
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    return lookup(m_fileName, section, key).has_value();
}

QStringList IniFile::readSection(const QString& section) const {
    QStringList keys;
    const auto doc = load(m_fileName);
    if (!doc) {
        return keys;
    }
    const auto range = findSection(doc.value(), section);
    if (!range) {
        return keys;
    }
    for (qsizetype i = range->header + 1; i < range->end; ++i) {
        if (const auto name = keyName(doc.value().lines[i])) {
            keys.append(*name);
        }
    }
    return keys;
}

QStringList IniFile::readSectionValues(const QString& section) const {
    QStringList entries;
    const auto doc = load(m_fileName);
    const auto range = doc ? findSection(doc.value(), section) : std::nullopt;
    if (!range) {
        return entries;
    }
    for (qsizetype i = range->header + 1; i < range->end; ++i) {
        const QString& line = doc.value().lines[i];
        if (const auto name = keyName(line)) {
            entries.append(*name + u'=' + rawValueOf(line));
        } else if (!line.trimmed().isEmpty() && !isComment(line)) {
            entries.append(line.trimmed());
        }
    }
    return entries;
}

QStringList IniFile::readSections() const {
    QStringList sections;
    const auto doc = load(m_fileName);
    if (!doc) {
        return sections;
    }
    for (const QString& line : doc.value().lines) {
        if (const auto name = sectionName(line)) {
            sections.append(*name);
        }
    }
    return sections;
}

Result<void> IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    if (auto check = checkWritable(section, key, value); !check) {
        return check;
    }
    auto loaded = load(m_fileName);
    if (!loaded) {
        return Error{loaded.error()};
    }
    Document& doc = loaded.value();
    const auto range = findSection(doc, section);
    if (!range) {
        doc.lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        doc.lines.append(key.trimmed() + QLatin1Char('=') + storedValue(value));
        return save(m_fileName, std::move(doc));
    }
    if (const auto line = findKey(doc, *range, key)) {
        doc.lines[*line] = *keyName(doc.lines[*line]) + QLatin1Char('=') + storedValue(value);
        return save(m_fileName, std::move(doc));
    }
    // A new key goes right after the section's last key line, ahead of the comments and blank lines that
    // close the section (they usually belong to the next one).
    qsizetype at = range->header + 1;
    for (qsizetype i = at; i < range->end; ++i) {
        if (keyName(doc.lines[i])) {
            at = i + 1;
        }
    }
    doc.lines.insert(at, key.trimmed() + QLatin1Char('=') + storedValue(value));
    return save(m_fileName, std::move(doc));
}

Result<void> IniFile::writeInteger(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::number(value));
}

Result<void> IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

Result<void> IniFile::deleteKey(const QString& section, const QString& key) {
    auto loaded = load(m_fileName);
    if (!loaded) {
        return Error{loaded.error()};
    }
    Document& doc = loaded.value();
    const auto range = findSection(doc, section);
    const auto line = range ? findKey(doc, *range, key) : std::nullopt;
    if (!line) {
        return {};
    }
    doc.lines.removeAt(*line);
    return save(m_fileName, std::move(doc));
}

Result<void> IniFile::eraseSection(const QString& section) {
    auto loaded = load(m_fileName);
    if (!loaded) {
        return Error{loaded.error()};
    }
    Document& doc = loaded.value();
    const auto range = findSection(doc, section);
    if (!range) {
        return {};
    }
    // The section's comments stay, as the profile functions leave them; its header and lines go.
    for (qsizetype i = range->end - 1; i >= range->header; --i) {
        if (!isComment(doc.lines[i])) {
            doc.lines.removeAt(i);
        }
    }
    return save(m_fileName, std::move(doc));
}

} // namespace zb
