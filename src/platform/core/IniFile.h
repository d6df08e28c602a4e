#pragma once
// A settings file with the semantics of the Windows profile functions (GetPrivateProfileString and
// WritePrivateProfileString), so that the suite's existing Textos.ini and help.ini files read the same here:
// - sections and keys match without regard to case; the first section and the first key of a name win;
// - lines whose first non-blank character is ';' are comments; there is no escaping of any kind;
// - a value is the text after the first '=', trimmed, with one pair of enclosing quotes (' or ") removed;
//   so that a value reads back as written, one with outer blanks or enclosing quotes of its own is written
//   inside double quotes;
// - a missing file, section or key reads as the given default;
// - every call reads the file again and every write rewrites it whole, so two programs sharing a file see
//   each other's changes, as they do with the profile functions;
// - writing creates the folder, the file, the section and the key as needed, keeps comments, blank lines and
//   the spelling of existing names, and keeps the file's line endings (CR LF for new files);
// - new files are written in the Windows-1252 code page, as the suite's other programs expect; a file that
//   is valid UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark is read as such and
//   written back in the same encoding. A value that Windows-1252 cannot hold turns the file into UTF-8
//   rather than losing characters.
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>

namespace zb {

class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& fileName() const { return m_fileName; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal with a "0x" or "$" prefix; anything else gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer other than 0 is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // The names of the keys of a section, in file order, as they are spelt in the file.
    QStringList readSection(const QString& section) const;
    QStringList readSections() const;

    [[nodiscard]] Result<void> writeString(const QString& section, const QString& key, const QString& value);
    [[nodiscard]] Result<void> writeInteger(const QString& section, const QString& key, int value);
    [[nodiscard]] Result<void> writeBool(const QString& section, const QString& key, bool value);
    // Removing something that is not there succeeds and leaves the file untouched.
    [[nodiscard]] Result<void> deleteKey(const QString& section, const QString& key);
    [[nodiscard]] Result<void> eraseSection(const QString& section);

private:
    QString m_fileName;
};

} // namespace zb
