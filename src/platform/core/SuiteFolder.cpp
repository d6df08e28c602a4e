/*
 * Joins fixed relative names onto one root folder to give the paths of the suite's settings files
 * and query folders; it neither creates them nor checks that they exist.
 */
#include "platform/core/SuiteFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace zb {

SuiteFolder::SuiteFolder(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

std::unique_ptr<SuiteFolder> SuiteFolder::createDefault() {
    return std::make_unique<SuiteFolder>(defaultRoot());
}

QString SuiteFolder::defaultRoot() {
    const QString fromEnvironment = qEnvironmentVariable("ZELVAR_HOME");
    // A variable that is set but empty counts as unset, so the root never becomes an empty path
    // here.
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelvar");
}

QString SuiteFolder::filePath(const QString& relative) const {
    // An absolute argument comes back unchanged, because QDir::filePath joins only relative names
    // to the root.
    return QDir(m_root).filePath(relative);
}

QString SuiteFolder::versionFolder() const {
    return filePath(QStringLiteral("Version"));
}

QString SuiteFolder::textosIni() const {
    return filePath(QStringLiteral("Version/Textos.ini"));
}

QString SuiteFolder::helpIni() const {
    return filePath(QStringLiteral("Version/help.ini"));
}

QString SuiteFolder::consultasFolder(const QString& formClass) const {
    return filePath(QStringLiteral("Consultas/") + formClass);
}

} // namespace zb
