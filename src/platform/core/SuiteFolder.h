#pragma once
// The suite's root folder, the stand-in for "c:\Zelvar\": the environment variable ZELVAR_HOME names it;
// without it the folder "Zelvar" under the user's data folder is used. The layout below the root is the
// suite's own, so that settings files can be copied from an existing installation unchanged.
#include <QString>
#include <memory>

namespace zb {

class SuiteFolder {
public:
    explicit SuiteFolder(QString root);
    virtual ~SuiteFolder() = default;

    // ZELVAR_HOME when it is set and not empty, otherwise <user data folder>/Zelvar.
    static std::unique_ptr<SuiteFolder> createDefault();
    static QString defaultRoot();

    const QString& root() const { return m_root; }
    QString versionFolder() const;                           // <root>/Version
    QString textosIni() const;                               // <root>/Version/Textos.ini
    QString helpIni() const;                                 // <root>/Version/help.ini
    QString consultasFolder(const QString& formClass) const; // <root>/Consultas/<form class>
    QString filePath(const QString& relative) const;

private:
    QString m_root;
};

} // namespace zb
