#include "platform/core/FileAccess.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zb {

namespace {

// An exclusive lock of each kind, taken and let go at once; either one refused means another holder.
bool lockedElsewhere(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return true;
    flock(fd, LOCK_UN);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return false;
    return probe.l_type != F_UNLCK;
}

} // namespace

bool fileInUse(const QString& fileName) {
    if (!QFile::exists(fileName))
        return false;
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool locked = lockedElsewhere(fd);
    ::close(fd);
    return locked;
}

bool canOpenForWriting(const QString& fileName) {
    QFile file(fileName);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly);
    file.close();
    return opened;
}

} // namespace zb
