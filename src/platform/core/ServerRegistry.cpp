/*
 * Finds servers in a settings file where each one has a section named by its braced GUID, holding
 * its name and address. A lookup first finds the section, by class or by name, and then reads the
 * wanted entry from it; an empty section name means that no server matched, and the result is then
 * empty or a null QUuid.
 */
#include "platform/core/ServerRegistry.h"

#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"

#include <QRegularExpression>

namespace zb {

namespace {

const QString kName = QStringLiteral("Name");
const QString kAddress = QStringLiteral("Address");

} // namespace

bool parseBracedGuid(const QString& text, QUuid* guid) {
    // The pattern is checked first because QUuid::fromString also takes text without braces. On a
    // mismatch guid is left untouched.
    static const QRegularExpression braced(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    if (!braced.match(text).hasMatch()) {
        return false;
    }
    *guid = QUuid::fromString(text);
    return true;
}

QString bracedGuidText(const QUuid& guid) {
    // QUuid writes its hexadecimal digits in lower case.
    return guid.toString(QUuid::WithBraces).toUpper();
}

ServerRegistry::ServerRegistry(QString fileName) : m_fileName(std::move(fileName)) {}

ServerRegistry ServerRegistry::fromSuiteFolder() {
    return ServerRegistry(Platform::get<SuiteFolder>().filePath(relativeFileName()));
}

QString ServerRegistry::relativeFileName() {
    return QStringLiteral("Version/Servidores.ini");
}

QString ServerRegistry::sectionOfClass(const QUuid& classId) const {
    const IniFile ini(m_fileName);
    for (const QString& section : ini.readSections()) {
        QUuid id;
        // Comparing GUIDs rather than text makes the case of the digits irrelevant. The section is
        // returned as listed, blanks included, so that it can be handed back to IniFile.
        if (parseBracedGuid(section.trimmed(), &id) && id == classId) {
            return section;
        }
    }
    return {};
}

QString ServerRegistry::sectionOfName(const QString& name) const {
    const QString wanted = name.trimmed();
    // A section without a Name reads as empty and would otherwise match an empty request.
    if (wanted.isEmpty()) {
        return {};
    }
    const IniFile ini(m_fileName);
    for (const QString& section : ini.readSections()) {
        QUuid id;
        // Sections not named by a GUID are skipped even if their Name matches; among servers of
        // the same name the first in the file wins.
        if (parseBracedGuid(section.trimmed(), &id) &&
            ini.readString(section, kName, QString()).compare(wanted, Qt::CaseInsensitive) == 0) {
            return section;
        }
    }
    return {};
}

QString ServerRegistry::nameOfClass(const QUuid& classId) const {
    const QString section = sectionOfClass(classId);
    return section.isEmpty() ? QString() : IniFile(m_fileName).readString(section, kName, QString());
}

QUuid ServerRegistry::classOfName(const QString& name) const {
    const QString section = sectionOfName(name);
    return section.isEmpty() ? QUuid() : QUuid::fromString(section.trimmed());
}

QString ServerRegistry::addressOfClass(const QUuid& classId) const {
    const QString section = sectionOfClass(classId);
    return section.isEmpty() ? QString() : IniFile(m_fileName).readString(section, kAddress, QString());
}

QString ServerRegistry::addressOfName(const QString& name) const {
    const QString section = sectionOfName(name);
    return section.isEmpty() ? QString() : IniFile(m_fileName).readString(section, kAddress, QString());
}

} // namespace zb
