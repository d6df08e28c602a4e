#pragma once
// The application servers registered on this machine: the stand-in for the COM class registry, which maps a
// server object's class identifier to its registered name and back. One INI file under the suite folder,
// <suite root>/Version/Servidores.ini, one section per class identifier (see docs/serverregistry.md):
//
//     [{DB885775-CB34-9C92-E173-E7276168CC7E}]
//     Name=ZBrunalBD.ZBrunal
//     Address=127.0.0.1:8211
//
// Names match without regard to case, as registered names do. A missing file registers nothing.
#include <QString>
#include <QUuid>

namespace zb {

class ServerRegistry {
public:
    explicit ServerRegistry(QString fileName);

    // The file of the suite folder in use (Platform's SuiteFolder).
    static ServerRegistry fromSuiteFolder();
    static QString relativeFileName(); // "Version/Servidores.ini"

    const QString& fileName() const { return m_fileName; }

    // Empty when the class is not registered.
    QString nameOfClass(const QUuid& classId) const;
    // The null identifier when no class carries the name.
    QUuid classOfName(const QString& name) const;
    // Where a server of the class listens when the caller names no machine; empty when not set.
    QString addressOfClass(const QUuid& classId) const;
    QString addressOfName(const QString& name) const;

private:
    QString sectionOfClass(const QUuid& classId) const;
    QString sectionOfName(const QString& name) const;

    QString m_fileName;
};

// A class identifier in its braced text form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; false for any other
// text.
bool parseBracedGuid(const QString& text, QUuid* guid);
// The braced text form in upper case.
QString bracedGuidText(const QUuid& guid);

} // namespace zb
