/*
 * Mounts a size-limited tmpfs on a numbered folder under TempRoot for each SmallDisk, and lets a
 * test use up its room with one filler file. A construction failure leaves m_mounted false and the
 * reason in m_error. Destruction detaches the mount and removes the folder.
 */
#include "tests/support/smalldisk.h"

#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {

namespace {
const QString FillerName = QStringLiteral(".filler");
}

SmallDisk::SmallDisk(int kib) {
    // Numbers the folders within the program so that two disks never share a mount point.
    static int made = 0;
    m_path = TempRoot() + QStringLiteral("/smalldisk-%1").arg(++made);
    if (!QDir().mkpath(m_path)) {
        m_error = QStringLiteral("cannot make ") + m_path;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_error = QStringLiteral("cannot mount a tmpfs on %1: %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH lets the unmount succeed even while files on it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    QDir().rmdir(m_path);
}

bool SmallDisk::Fill(qint64 leave) {
    const int fd = ::open(QFile::encodeName(File(FillerName)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0) {
        ::close(fd);
        return false;
    }
    const qint64 page = qint64(fs.f_frsize);
    // Free bytes minus leave rounded up to whole pages. For example, with 4096-byte pages, 100
    // free pages and leave 5000, the reserve is 8192 and take is 401408.
    qint64 take = qint64(fs.f_bavail) * page - (leave + page - 1) / page * page;
    static const QByteArray chunk(65536, 'x');
    bool full = false;
    // With nothing to leave: big pieces first, then ever smaller ones up to
    // the last byte.
    for (qsizetype size = chunk.size(); size > 0 && (leave == 0 || take > 0);) {
        const size_t piece = size_t(leave == 0 ? size : std::min<qint64>(size, take));
        const ssize_t n = ::write(fd, chunk.constData(), piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOSPC) {
            full = true;
            // On ENOSPC the piece is halved, down to one byte, so the last scraps of room are
            // taken too.
            size /= 2;
            continue;
        }
        if (n <= 0)
            break;
        take -= n;
    }
    ::close(fd);
    return leave == 0 ? full : take <= 0;
}

void SmallDisk::Free() {
    QFile::remove(File(FillerName));
}

} // namespace testsupport
