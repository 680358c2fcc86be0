#include "platform/lockholder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SQLite's locking bytes (its unix file locking): the pending byte at 1 GiB,
// the reserved byte after it, then the shared range of 510 bytes.
constexpr off_t pendingByte = 0x40000000;
constexpr off_t lockBytes = 1 + 1 + 510;

} // namespace

bool platform::DatabaseLockHolder(const QString& path, pid_t* pid) {
    // Read-only and without waiting: whatever the name is, the probe neither
    // changes it nor blocks on it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // A write lock over all the bytes conflicts with any lock held on them.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = pendingByte;
    lock.l_len = lockBytes;
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_GETLK, &lock) == 0 &&
                      lock.l_type != F_UNLCK;
    ::close(fd);
    if (held)
        *pid = lock.l_pid > 0 ? lock.l_pid : 0;
    return held;
}

bool platform::ProcessUser(pid_t pid, uid_t* uid) {
    if (pid <= 0)
        return false;
    // The line "Uid:" holds the real, effective, saved and file system user.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const uint real = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
        if (ok)
            *uid = real;
        return ok;
    }
    return false;
}
