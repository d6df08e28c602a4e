#pragma once
// Facts about the workstation that the suite records with a session and shows in its dialogs: the machine's
// IPv4 address, the operating-system user and the host name.
#include <QString>
#include <memory>

namespace zb {

struct MemoryStatus {
    quint64 totalPhysicalBytes = 0;
    int memoryLoadPercent = 0; // the part of physical memory in use, 0 to 100
};

class Workstation {
public:
    virtual ~Workstation() = default;
    static std::unique_ptr<Workstation> createDefault();

    // The first IPv4 address of the machine in dotted form, preferring one that is not a loopback address;
    // empty when the machine has none.
    virtual QString ipAddress() const = 0;
    // The login name of the user running the program.
    virtual QString userName() const = 0;
    virtual QString hostName() const = 0;
    virtual MemoryStatus memoryStatus() const = 0;
    // Free bytes on the volume that holds the path; -1 when that cannot be read.
    virtual qint64 freeDiskBytes(const QString& path) const = 0;
};

class SystemWorkstation : public Workstation {
public:
    QString ipAddress() const override;
    QString userName() const override;
    QString hostName() const override;
    // From /proc/meminfo: MemTotal, and the load as the part of it that is not MemAvailable.
    MemoryStatus memoryStatus() const override;
    qint64 freeDiskBytes(const QString& path) const override;
};

// Fixed answers for tests.
class FixedWorkstation : public Workstation {
public:
    FixedWorkstation(QString ipAddress, QString userName, QString hostName)
        : m_ipAddress(std::move(ipAddress)), m_userName(std::move(userName)),
          m_hostName(std::move(hostName)) {}
    QString ipAddress() const override { return m_ipAddress; }
    QString userName() const override { return m_userName; }
    QString hostName() const override { return m_hostName; }
    MemoryStatus memoryStatus() const override { return memory; }
    qint64 freeDiskBytes(const QString&) const override { return freeDisk; }

    MemoryStatus memory;
    qint64 freeDisk = -1;

private:
    QString m_ipAddress;
    QString m_userName;
    QString m_hostName;
};

} // namespace zb
