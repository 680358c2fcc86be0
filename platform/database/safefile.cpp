/*
 * Keeps root's database files in a folder other users can write by acting on names only through
 * descriptors it has checked. OpenSingleFile is the gate: it opens a name without following a link
 * at its last part and accepts only a regular file with one link, and KindOf and EmptyFile build
 * on it. Every replacement goes through CreateBeside, a write into that hidden file, and
 * RenameOver, which syncs the file, renames it over the name and syncs the folder. ReplaceWithData
 * and ReplaceWithCopy feed ReplaceWithContent, and MakeRootFile repeats these steps until the name
 * holds a file of root's.
 */
#include "platform/database/safefile.h"

#include "platform/durable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace db {

namespace {

// Looks the text up in the "safefile" translation context, so the refusal messages below can be
// translated.
QString Tr(const char* text) {
    return QCoreApplication::translate("safefile", text);
}

// Copies the bytes of the descriptor from, from its start, into the empty
// file to, a piece at a time, never holding the whole. Only the parts that
// hold data are read; the holes of a sparse file stay holes in the copy (both
// read as zeros there). False, with the reason in errno, on a failure.
bool CopyContent(int from, int to) {
    struct stat st {};
    if (::fstat(from, &st) != 0)
        return false;
    // SEEK_DATA and SEEK_HOLE move the caller's read position, so it is saved here and put back at
    // the end; pread itself leaves it alone.
    const off_t position = ::lseek(from, 0, SEEK_CUR);
    // A 1 MiB buffer bounds the memory used, whatever the size of the file.
    std::vector<char> buffer(1 << 20);
    // end starts as the size fstat saw and shrinks when a read finds the file cut shorter; the
    // copy is truncated to it at the end.
    off_t end = st.st_size;
    for (off_t offset = 0; offset < end;) {
        // SEEK_DATA gives the start of the next data at or after offset, and ENXIO means only a
        // hole remains. Example: for a 3 MiB file with data only in its second MiB, bytes 1 to 2
        // MiB are copied and the final ftruncate gives the copy its 3 MiB length.
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // a hole up to the end
        off_t hole = data < 0 ? -1 : ::lseek(from, data, SEEK_HOLE);
        // EINVAL or EOPNOTSUPP comes from a file system that does not report holes, so the rest is
        // read as one data run; any other error ends the copy.
        if (data < 0 || hole < 0) {
            if (errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            data = offset; // holes not told: all of it is data
            hole = end;
        }
        // A hole reported past end, because the file grew after fstat, is clipped so the copy
        // stops at the size seen at the start.
        hole = std::min(hole, end);
        for (offset = data; offset < hole;) {
            const ssize_t n = ::pread(from, buffer.data(),
                                      size_t(std::min<off_t>(off_t(buffer.size()), hole - offset)), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0) {
                end = offset; // the file is shorter now
                break;
            }
            // Each piece is written at its own offset, so the ranges skipped over are never
            // written in the copy and stay holes there.
            if (!WriteAt(to, buffer.data(), size_t(n), offset))
                return false;
            offset += n;
        }
        // This jumps to the hole after the run. When a short read has lowered end, offset ends up
        // at or past end and the outer loop stops.
        offset = std::max(offset, hole);
    }
    if (position >= 0)
        ::lseek(from, position, SEEK_SET);
    // The truncate sets the copy's length to end, so a trailing hole becomes a hole of the copy
    // too.
    return ::ftruncate(to, end) == 0;
}

} // namespace

// pwrite may write fewer bytes than asked, so the loop carries on from where it stopped. EINTR
// retries, and a write of zero bytes is given ENOSPC, so a false result always has a reason in
// errno.
bool WriteAt(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

int OpenSingleFile(const QString& path, int flags, struct stat* st, FileKind* kind) {
    struct stat own {};
    if (!st)
        st = &own;
    // O_NOFOLLOW makes a symbolic link at the last part fail with ELOOP instead of being opened.
    // O_NONBLOCK keeps the open from waiting for the other end of a pipe.
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *kind = error == ENOENT ? FileKind::Missing : error == ELOOP ? FileKind::Link : FileKind::Unreadable;
        if (*kind == FileKind::Unreadable) {
            // A pipe without a reader refuses a write-only open; a folder any
            // write open. Neither is a file of its own.
            struct stat lst {};
            // lstat only refines the kind for the message and opens nothing. Example: an O_WRONLY
            // open of a folder fails with EISDIR and is reported as Other.
            if (::lstat(QFile::encodeName(path).constData(), &lst) == 0 && !S_ISREG(lst.st_mode))
                *kind = S_ISLNK(lst.st_mode) ? FileKind::Link : FileKind::Other;
        }
        // lstat may overwrite errno, so it is restored for callers who read the reason the open
        // failed.
        errno = error;
        return -1;
    }
    // The checks use the opened descriptor, so they judge the very file that will be used, not
    // whatever the name leads to a moment later.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *kind = FileKind::Other;
        ::close(fd);
        return -1;
    }
    // A second link means the same file also has a name somewhere else, so it is refused.
    if (st->st_nlink != 1) {
        *kind = FileKind::SeveralLinks;
        ::close(fd);
        return -1;
    }
    // Opening blocks on nothing; reading and writing may wait as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *kind = FileKind::Regular;
    return fd;
}

FileKind KindOf(const QString& path, struct stat* st) {
    FileKind kind = FileKind::Missing;
    // The descriptor is opened read-only only to learn the kind, and it is closed at once.
    const int fd = OpenSingleFile(path, O_RDONLY, st, &kind);
    if (fd >= 0)
        ::close(fd);
    return kind;
}

QString RefusedFileText(const QString& path, FileKind kind) {
    switch (kind) {
    case FileKind::Link:
        return Tr("%1 is a symbolic link, not a file of its own; it is not used").arg(path);
    case FileKind::SeveralLinks:
        return Tr("%1 has another name (a hard link), which \"find / -xdev -samefile %1\" finds; it is not "
                  "used")
            .arg(path);
    case FileKind::Other:
        return Tr("%1 is not a regular file; it is not used").arg(path);
    // Missing, Regular and Unreadable all get the general "cannot be opened" text below.
    case FileKind::Missing:
    case FileKind::Regular:
    case FileKind::Unreadable:
        break;
    }
    return Tr("%1 cannot be opened").arg(path);
}

namespace {

// The reason of the last failed call, as the system words it.
void SetError(QString* error, int code) {
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool SyncFolder(const QString& path) {
    return durable::SyncFolderOf(path);
}

int CreateBeside(const QString& path, mode_t mode, uid_t owner, gid_t group, QString* temp) {
    const QFileInfo info(path);
    // Up to 16 random names are tried. Only EEXIST moves on to the next name, and any other open
    // error ends the attempt.
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                QString::number(QRandomGenerator::system()->generate64(), 36);
        // O_EXCL with O_NOFOLLOW requires that nothing stand at the name, so a file or link
        // already there under that name is never opened. The 0600 mode keeps the file private
        // until fchmod sets the final mode.
        const int fd = ::open(QFile::encodeName(*temp).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        // Only root hands the file to owner:group; another user skips fchown and keeps the file as
        // their own. When fchown or fchmod fails, the half-made file is closed and removed.
        if ((::geteuid() != 0 || ::fchown(fd, owner, group) == 0) && ::fchmod(fd, mode) == 0)
            return fd;
        ::close(fd);
        ::unlink(QFile::encodeName(*temp).constData());
        break;
    }
    // temp is cleared so the caller never receives the name of a file that does not exist.
    temp->clear();
    return -1;
}

bool RenameOver(const QString& temp, const QString& path) {
    const QByteArray from = QFile::encodeName(temp);
    // The temporary file is reopened by name to fsync its content before the rename, so the name
    // never comes to point at data not yet on disk.
    const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    // rename replaces whatever stands at path, a symbolic link included, without following it.
    ok = ok && ::rename(from.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(from.constData());
        return false;
    }
    // The rename itself reaches the disk only with its folder.
    SyncFolder(path);
    return true;
}

QStringList RemoveLeftovers(const QString& path) {
    const QFileInfo info(path);
    QDir folder(info.absolutePath());
    QStringList removed;
    // The pattern ".<name>.*" matches the names CreateBeside makes: for main.db, ".main.db."
    // followed by a base-36 number, and names that extend it. Hidden is needed because each of
    // these names starts with a dot.
    const QStringList names = folder.entryList({QStringLiteral(".") + info.fileName() + QStringLiteral(".*")},
                                               QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        // Only the names whose unlink succeeded are reported.
        if (::unlink(QFile::encodeName(folder.filePath(name)).constData()) == 0)
            removed << name;
    }
    return removed;
}

bool EmptyFile(const QString& path, mode_t mode, uid_t owner, gid_t group) {
    FileKind kind = FileKind::Missing;
    const int fd = OpenSingleFile(path, O_WRONLY, nullptr, &kind);
    // A missing name counts as already empty. A link, a file with several links or anything else
    // gets a new empty file renamed over it, since a from of -1 copies nothing.
    if (fd < 0)
        return kind == FileKind::Missing || ReplaceWithCopy(path, -1, mode, owner, group);
    // Truncating through the checked descriptor keeps the file's inode, owner and mode, and fsync
    // makes the empty length durable.
    const bool emptied = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return emptied;
}

bool ReplaceWithContent(const QString& path, mode_t mode, uid_t owner, gid_t group,
                        const std::function<bool(int)>& write, QString* error) {
    QString temp;
    const int fd = CreateBeside(path, mode, owner, group, &temp);
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    const bool written = write(fd);
    // errno is saved before close can change it, so the reason reported is the one from write.
    const int code = errno;
    ::close(fd);
    if (!written) {
        ::unlink(QFile::encodeName(temp).constData());
        SetError(error, code);
        return false;
    }
    if (!RenameOver(temp, path)) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool ReplaceWithData(const QString& path, const QByteArray& data, mode_t mode, uid_t owner, gid_t group,
                     QString* error) {
    return ReplaceWithContent(
        path, mode, owner, group,
        [&](int fd) { return WriteAt(fd, data.constData(), static_cast<size_t>(data.size()), 0); }, error);
}

bool ReplaceWithCopy(const QString& path, int from, mode_t mode, uid_t owner, gid_t group, QString* error) {
    return ReplaceWithContent(
        path, mode, owner, group, [&](int fd) { return from < 0 || CopyContent(from, fd); }, error);
}

bool MakeRootFile(const QString& path, mode_t mode, gid_t group, FileKind* problem, QString* error) {
    const bool root = ::geteuid() == 0;
    // fail reports Regular or Missing as Unreadable, because the name then held a usable file or
    // nothing and the failure lay elsewhere. The text is set only when a code is given, since the
    // replace calls set *error themselves.
    auto fail = [&](FileKind kind, int code) {
        if (problem)
            *problem = kind == FileKind::Regular || kind == FileKind::Missing ? FileKind::Unreadable : kind;
        if (code != 0)
            SetError(error, code);
        return false;
    };
    // Each round looks again at what stands at the name. A copy or a new file is only accepted
    // once a later round opens it as a regular file with one link. Example: round 0 replaces a
    // symbolic link with an empty file, and round 1 finds that file owned by root and sets its
    // group and mode.
    for (int round = 0; round < 4; ++round) {
        struct stat st {};
        FileKind kind = FileKind::Missing;
        const int fd = OpenSingleFile(path, O_RDONLY, &st, &kind);
        if (kind == FileKind::Regular) {
            // A caller that is not root only sets the mode of a file it can open; root keeps the
            // content of a file it owns and sets only the group and mode.
            if (st.st_uid == 0 || !root) {
                // Synced: a power cut must not give the file back its old
                // owner, group or mode.
                const bool ok =
                    (!root || ::fchown(fd, 0, group) == 0) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
                const int code = errno;
                ::close(fd);
                return ok || fail(kind, code);
            }
            // Another user's file: root's copy of it takes its name.
            const bool ok = ReplaceWithCopy(path, fd, mode, 0, group, error);
            ::close(fd);
            // On success the next round opens the name again and finds root's copy there.
            if (!ok)
                return fail(kind, 0);
        } else if (kind == FileKind::Missing) {
            // O_EXCL makes the file only where nothing stands. EEXIST means something appeared at
            // the name in the meantime, and the next round examines it.
            const int made = ::open(QFile::encodeName(path).constData(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (made < 0 && errno != EEXIST)
                return fail(kind, errno);
            if (made >= 0) {
                ::close(made);
                // The folder is synced so the new name survives a crash; the owner and mode are
                // set when the next round finds the file.
                if (!SyncFolder(path))
                    return fail(kind, errno);
            }
        } else if (kind == FileKind::Link) {
            // The link is replaced by an empty file of root's and is never followed.
            if (!ReplaceWithCopy(path, -1, mode, 0, group, error))
                return fail(kind, 0);
        } else {
            // Several links, Other and Unreadable cannot be put right here.
            return fail(kind, 0);
        }
    }
    // This is reached when four rounds pass without settling on a file of root's.
    return fail(FileKind::Unreadable, 0);
}

bool FolderKeepsRootNames(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // The folder is opened and checked through its descriptor.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Root must own the folder, and either its sticky bit is set or neither group nor others may
    // write it. Example: a root folder with 1777 passes, 0755 passes, and 0775 fails.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == 0 &&
                    ((st.st_mode & S_ISVTX) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0);
    ::close(fd);
    return ok;
}

} // namespace db
