#include "platform/core/Workstation.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QStorageInfo>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zb {

std::unique_ptr<Workstation> Workstation::createDefault() {
    return std::make_unique<SystemWorkstation>();
}

// Interfaces come in the system's order; the first address of an interface that is up wins, a loopback one
// only when nothing else exists (as the Windows lookup of the host's own name answers on a machine without a
// network).
QString SystemWorkstation::ipAddress() const {
    QString loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol) {
                continue;
            }
            if (!address.isLoopback()) {
                return address.toString();
            }
            if (loopback.isEmpty()) {
                loopback = address.toString();
            }
        }
    }
    return loopback;
}

QString SystemWorkstation::userName() const {
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name) {
        return QString::fromLocal8Bit(result->pw_name);
    }
    // A user without a password entry (a container started with a bare uid) still has a name to record.
    const QString fromEnvironment = qEnvironmentVariable("USER");
    return fromEnvironment.isEmpty() ? QString::number(uid) : fromEnvironment;
}

QString SystemWorkstation::hostName() const {
    return QHostInfo::localHostName();
}

MemoryStatus SystemWorkstation::memoryStatus() const {
    MemoryStatus status;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return status;
    }
    quint64 totalKb = 0;
    quint64 availableKb = 0;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2) {
            continue;
        }
        if (fields[0] == "MemTotal:") {
            totalKb = fields[1].toULongLong();
        } else if (fields[0] == "MemAvailable:") {
            availableKb = fields[1].toULongLong();
        }
    }
    status.totalPhysicalBytes = totalKb * 1024;
    if (totalKb > 0 && availableKb <= totalKb) {
        status.memoryLoadPercent = static_cast<int>((totalKb - availableKb) * 100 / totalKb);
    }
    return status;
}

qint64 SystemWorkstation::freeDiskBytes(const QString& path) const {
    const QStorageInfo storage(path);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

} // namespace zb
