#include "client/NTSecurity.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

uint32_t EveryoneModeBits(uint32_t mask) {
    uint32_t bits = 0;
    if (mask & GENERIC_READ)
        bits |= S_IROTH;
    if (mask & GENERIC_WRITE)
        bits |= S_IWOTH;
    if (mask & GENERIC_EXECUTE)
        bits |= S_IROTH | S_IXOTH;
    if (mask & GENERIC_ALL)
        bits |= S_IROTH | S_IWOTH | S_IXOTH;
    return bits;
}

bool SetEveryoneAccess(const QString& name, uint32_t mask) {
    if (name.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(name);
    // O_PATH opens without reading anything (no side effects on devices, no
    // read right needed), and O_NOFOLLOW makes a final symlink the object
    // itself, which the type test below then refuses.
    const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        const mode_t mode = (st.st_mode & 07777) | EveryoneModeBits(mask);
        if (mode == (st.st_mode & 07777)) {
            ok = true;
        } else {
            // fchmod does not take an O_PATH descriptor; its /proc link names
            // exactly the inode opened above, so no rename in between can
            // redirect the change.
            const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
            ok = ::chmod(link.constData(), mode) == 0;
        }
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}
