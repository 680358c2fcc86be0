#include "server/core/u_backupcopy.h"

#include "platform/database/safefile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The seal after the copy: a mark, the copy's length (64 bits, little
// endian) and its SHA-256.
const QByteArray SealMark = QByteArrayLiteral("LUMBAK01");
constexpr qsizetype SealSize = 8 + 8 + 32;
// Files are copied and hashed this much at a time, never held whole.
constexpr qint64 Chunk = 1 << 20;

QString Tr(const char* text) {
    return QCoreApplication::translate("u_backupcopy", text);
}

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString SystemError(const QString& path, int code) {
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// A file of its own at path opened for reading (st its state), or -1 with
// the reason in error.
int OpenToRead(const QString& path, struct stat* st, QString* error) {
    db::FileKind kind = db::FileKind::Missing;
    const int fd = db::OpenSingleFile(path, O_RDONLY, st, &kind);
    if (fd < 0)
        SetError(error, kind == db::FileKind::Missing || kind == db::FileKind::Unreadable
                            ? SystemError(path, errno)
                            : db::RefusedFileText(path, kind));
    return fd;
}

// Reads size bytes of the descriptor at offset into buffer; false (errno 0
// at an early end) when they cannot all be read.
bool ReadAt(int fd, char* buffer, qsizetype size, qint64 offset) {
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::pread(fd, buffer + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        done += n;
    }
    return true;
}

// The seal of a copy of the length with the checksum.
QByteArray Seal(qint64 length, const QByteArray& checksum) {
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint64>(quint64(length), bytes.data());
    return SealMark + bytes + checksum;
}

// Opens the new copy at path, measured first: the sealed copy of a database
// of at most largest bytes. Its seal is read before anything else, and the
// copy only when the seal gives the length the file has; the copy is hashed
// a piece at a time, never held whole. *copy is the open file with the copy's
// length in *size when the seal matches, else -1: a file too large to be
// such a copy is never read. False, with the reason in error, when the file
// cannot be read.
bool OpenSealedCopy(const QString& path, qint64 largest, int* copy, qint64* size, mode_t* mode,
                    QString* error) {
    *copy = -1;
    struct stat st {};
    const int fd = OpenToRead(path, &st, error);
    if (fd < 0)
        return false;
    *mode = st.st_mode & 0666;
    *size = st.st_size - SealSize;
    char seal[SealSize];
    bool ok = true;
    if (*size >= 0 && *size <= largest && ::pread(fd, seal, SealSize, off_t(*size)) == SealSize &&
        QByteArray(seal, 8) == SealMark && qFromLittleEndian<quint64>(seal + 8) == quint64(*size)) {
        QByteArray buffer(qsizetype(std::min<qint64>(*size, Chunk)), Qt::Uninitialized);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 done = 0; ok && done < *size; done += buffer.size()) {
            buffer.truncate(qsizetype(std::min<qint64>(*size - done, Chunk)));
            ok = ReadAt(fd, buffer.data(), buffer.size(), done);
            hash.addData(buffer);
        }
        if (ok && hash.result() == QByteArray(seal + 16, 32))
            *copy = fd;
    }
    if (*copy < 0)
        ::close(fd);
    if (!ok)
        SetError(error, Tr("%1 could not be read").arg(path));
    return ok;
}

// A file of its own at path opened for writing as it is (never truncated
// here), or made with the mode when nothing stands there.
int OpenForRewrite(const QString& path, mode_t mode, QString* error) {
    db::FileKind kind = db::FileKind::Missing;
    int fd = db::OpenSingleFile(path, O_WRONLY, nullptr, &kind);
    if (fd < 0 && kind == db::FileKind::Missing) {
        // An existing file is opened without O_CREAT above: a hardened
        // kernel refuses that on another user's file in a sticky folder.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
        if (fd >= 0 && ::fchmod(fd, mode) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        SetError(error, kind == db::FileKind::Link || kind == db::FileKind::SeveralLinks ||
                                kind == db::FileKind::Other
                            ? db::RefusedFileText(path, kind)
                            : SystemError(path, errno));
    return fd;
}

// Writes the first size bytes of the descriptor from (the file at fromPath)
// over the file at path in place, a piece at a time, followed by their seal
// when sealed. The room is reserved first, so a full disk leaves the old
// content as it was; then the copy is written, the file cut to its length
// and flushed to the disk. *touched tells whether any of the old content may
// have been overwritten.
bool RewriteInPlace(const QString& path, int from, const QString& fromPath, qint64 size, bool sealed,
                    mode_t mode, QString* error, bool* touched = nullptr) {
    if (touched)
        *touched = false;
    const int fd = OpenForRewrite(path, mode, error);
    if (fd < 0)
        return false;
    const qint64 length = size + (sealed ? SealSize : 0);
    int failure = 0;
    bool unread = false;
    if (length > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        failure = errno;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer;
    if (failure == 0)
        buffer.resize(qsizetype(std::min<qint64>(size, Chunk)));
    for (qint64 done = 0; failure == 0 && done < size; done += buffer.size()) {
        buffer.truncate(qsizetype(std::min<qint64>(size - done, Chunk)));
        if (!ReadAt(from, buffer.data(), buffer.size(), done)) {
            unread = true;
            failure = errno != 0 ? errno : EIO;
            break;
        }
        if (sealed)
            hash.addData(buffer);
        if (touched)
            *touched = true;
        failure = db::WriteAt(fd, buffer.constData(), size_t(buffer.size()), off_t(done)) ? 0 : errno;
    }
    if (failure == 0 && sealed) {
        const QByteArray seal = Seal(size, hash.result());
        failure = db::WriteAt(fd, seal.constData(), size_t(seal.size()), off_t(size)) ? 0 : errno;
    }
    if (failure == 0 && touched)
        *touched = true; // cut to the new length
    if (failure == 0 && ::ftruncate(fd, off_t(length)) != 0)
        failure = errno;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (unread)
        SetError(error, Tr("%1 could not be read").arg(fromPath));
    else if (failure != 0)
        SetError(error, SystemError(path, failure));
    return failure == 0;
}

// Removes the new copy, the removal synced with the folder; another
// operator's, which cannot be removed in the sticky folder, is emptied
// instead (an empty file is no copy).
void Discard(const QString& pending) {
    if (::unlink(QFile::encodeName(pending).constData()) == 0) {
        db::SyncFolder(pending);
        return;
    }
    if (errno == ENOENT)
        return;
    db::FileKind kind = db::FileKind::Missing;
    const int fd = db::OpenSingleFile(pending, O_WRONLY, nullptr, &kind);
    if (fd >= 0) {
        if (::ftruncate(fd, 0) == 0)
            ::fsync(fd);
        ::close(fd);
    }
}

// Writes the backup in place from the first size bytes of the descriptor
// from; one made here (the first backup) lasts only once its name is synced
// with the folder, before its sealed copy goes.
bool WriteBackup(const QString& path, int from, const QString& fromPath, qint64 size, mode_t mode,
                 QString* error, bool* touched = nullptr) {
    if (!RewriteInPlace(path, from, fromPath, size, false, mode, error, touched))
        return false;
    if (db::SyncFolder(path))
        return true;
    SetError(error, SystemError(QFileInfo(path).absolutePath(), errno));
    return false;
}

} // namespace

QByteArray SealedBackupCopy(const QByteArray& data) {
    return data + Seal(data.size(), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

QString PendingBackupPath(const QString& backupPath) {
    return backupPath + QStringLiteral("-new");
}

bool FinishPendingBackup(const QString& databasePath, const QString& backupPath, QString* error) {
    const QString pending = PendingBackupPath(backupPath);
    if (db::KindOf(pending) == db::FileKind::Missing)
        return true;
    // A copy of the database is no larger than the database is now: it never
    // shrinks.
    struct stat database {};
    if (db::KindOf(databasePath, &database) != db::FileKind::Regular)
        database.st_size = 0;
    int copy = -1;
    qint64 size = 0;
    mode_t mode = 0;
    if (!OpenSealedCopy(pending, database.st_size, &copy, &size, &mode, error))
        return false;
    if (copy >= 0) {
        const bool written = WriteBackup(backupPath, copy, pending, size, mode, error);
        ::close(copy);
        if (!written)
            return false; // the sealed copy stays for the next attempt
    }
    // Put in place, or never sealed: then the backup was not touched.
    Discard(pending);
    return true;
}

bool WriteBackupCopy(const QString& databasePath, const QString& backupPath, QString* error) {
    if (!FinishPendingBackup(databasePath, backupPath, error))
        return false;
    // The database is opened first, so a missing database leaves the backup
    // as it was.
    struct stat st {};
    const int database = OpenToRead(databasePath, &st, error);
    if (database < 0)
        return false;
    const mode_t mode = st.st_mode & 0666;
    const qint64 size = st.st_size;
    const QString pending = PendingBackupPath(backupPath);
    if (!RewriteInPlace(pending, database, databasePath, size, true, mode, error)) {
        ::close(database);
        Discard(pending);
        return false;
    }
    ::close(database);
    db::SyncFolder(pending); // the new name lasts through a power cut
    // The backup is copied from the sealed copy, which holds what was sealed
    // even when the database changed since.
    const int copy = OpenToRead(pending, &st, error);
    if (copy < 0)
        return false;
    bool touched = false;
    // A backup that was not touched (no room for the new copy in its place)
    // is whole: the sealed copy goes, and with it the room it takes. One
    // written half way is finished from the sealed copy by the next backup
    // or opening.
    const bool written = WriteBackup(backupPath, copy, pending, size, mode, error, &touched);
    ::close(copy);
    if (written || !touched)
        Discard(pending);
    return written;
}
