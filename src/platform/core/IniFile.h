#pragma once
// A settings file with the semantics of the Windows profile functions (GetPrivateProfileString,
// GetPrivateProfileInt, GetPrivateProfileSection and WritePrivateProfileString), so that the suite's existing
// Textos.ini and help.ini files read the same here:
// - lines end with CR LF, LF or CR alone;
// - sections and keys match without regard to case; the first section and the first key of a name win (the
//   keys of a repeated section are not merged);
// - lines whose first non-blank character is ';' are comments; there is no escaping of any kind;
// - a key is a line "name=value"; a line without '=' is no key (it reads as missing and is not listed);
// - a value is the text after the first '=', trimmed, with one pair of enclosing quotes (' or ") removed;
// - a missing file, section or key reads as the given default, cut of its trailing blanks;
// - every call reads the file again and every write rewrites it whole, so two programs sharing a file see
//   each other's changes, as they do with the profile functions;
// - writing creates the folder, the file, the section and the key as needed; a new key goes after the
//   section's last key line; comments, blank lines, the spelling of existing names and the file's line ends
//   are kept (CR LF for new files); erasing a section leaves the comments that were inside it;
// - new files are written in the Windows-1252 code page, as the suite's other programs expect; a file that
//   is valid UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark is read as such and
//   written back in the same encoding. A value that Windows-1252 cannot hold turns the file into UTF-8
//   rather than losing characters.
// Deliberately unlike the profile functions, so that nothing written is lost or read back as something else:
// a value with outer blanks or enclosing quotes of its own is written inside double quotes (it then reads
// back as written, here and there); names and values the line format cannot hold are refused; and a file that
// exists but cannot be read is never overwritten.
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>

namespace zb {

class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& fileName() const { return m_fileName; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // As GetPrivateProfileInt: a missing key or an empty value gives the default; otherwise the leading
    // integer of the value (decimal, or "0x" hexadecimal, "0o" octal, "0b" binary), wrapped modulo 2^32,
    // and 0 for a value that does not start with one.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer other than 0 is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // The names of the keys of a section, in file order, as they are spelt in the file.
    QStringList readSection(const QString& section) const;
    // As GetPrivateProfileSection: the section's lines in file order, without comments and blank lines, each
    // entry as "name=value" with both trimmed and the value's quotes kept.
    QStringList readSectionValues(const QString& section) const;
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
