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
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The seal after the copy: a mark, the copy's length (64 bits, little
// endian) and its SHA-256.
const QByteArray SealMark = QByteArrayLiteral("LUMBAK01");
constexpr qsizetype SealSize = 8 + 8 + 32;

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

// Reads the new copy at path, measured first: the sealed copy of a database
// of at most largest bytes. Its seal is read before anything else, and the
// copy only when the seal gives the length the file has; the copy is hashed
// as it is read. *data is the copy when the seal matches, else left null: a
// file too large to be such a copy is never read. False, with the reason in
// error, when the file cannot be read.
bool ReadSealedCopy(const QString& path, qint64 largest, QByteArray* data, mode_t* mode, QString* error) {
    struct stat st {};
    const int fd = OpenToRead(path, &st, error);
    if (fd < 0)
        return false;
    *mode = st.st_mode & 0666;
    *data = QByteArray();
    const qint64 size = st.st_size - SealSize;
    char seal[SealSize];
    bool ok = true;
    if (size >= 0 && size <= largest && ::pread(fd, seal, SealSize, off_t(size)) == SealSize &&
        QByteArray(seal, 8) == SealMark && qFromLittleEndian<quint64>(seal + 8) == quint64(size)) {
        try {
            QByteArray copy(qsizetype(size), Qt::Uninitialized);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            for (qint64 done = 0; ok && done < size;) {
                const ssize_t n = ::pread(fd, copy.data() + done,
                                          size_t(std::min<qint64>(size - done, 1 << 20)), off_t(done));
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n > 0;
                if (ok) {
                    hash.addData(QByteArrayView(copy.constData() + done, n));
                    done += n;
                }
            }
            if (ok && hash.result() == QByteArray(seal + 16, 32))
                *data = copy;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        SetError(error, Tr("%1 could not be read").arg(path));
    return ok;
}

// The whole content of a file of its own at path, and its permissions.
bool ReadWhole(const QString& path, QByteArray* data, mode_t* mode, QString* error) {
    struct stat st {};
    const int fd = OpenToRead(path, &st, error);
    if (fd < 0)
        return false;
    QFile file;
    bool ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (ok) {
        *data = file.readAll();
        ok = file.error() == QFileDevice::NoError && data->size() == st.st_size;
    } else {
        ::close(fd);
    }
    if (!ok)
        SetError(error, Tr("%1 could not be read").arg(path));
    *mode = st.st_mode & 0666;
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

// Writes data over the file in place. The room is reserved first, so a full
// disk leaves the old content as it was; then the data is written, the file
// cut to its length and flushed to the disk. *touched tells whether any of
// the old content may have been overwritten.
bool RewriteInPlace(const QString& path, const QByteArray& data, mode_t mode, QString* error,
                    bool* touched = nullptr) {
    if (touched)
        *touched = false;
    const int fd = OpenForRewrite(path, mode, error);
    if (fd < 0)
        return false;
    int failure = 0;
    if (!data.isEmpty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(data.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        failure = errno;
    for (qsizetype done = 0; failure == 0 && done < data.size();) {
        if (touched)
            *touched = true;
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? errno : ENOSPC;
        else
            done += n;
    }
    if (failure == 0 && touched)
        *touched = true; // cut to the new length
    if (failure == 0 && ::ftruncate(fd, off_t(data.size())) != 0)
        failure = errno;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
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

// Writes the backup in place; one made here (the first backup) lasts only
// once its name is synced with the folder, before its sealed copy goes.
bool WriteBackup(const QString& path, const QByteArray& data, mode_t mode, QString* error,
                 bool* touched = nullptr) {
    if (!RewriteInPlace(path, data, mode, error, touched))
        return false;
    if (db::SyncFolder(path))
        return true;
    SetError(error, SystemError(QFileInfo(path).absolutePath(), errno));
    return false;
}

} // namespace

QByteArray SealedBackupCopy(const QByteArray& data) {
    QByteArray length(8, '\0');
    qToLittleEndian<quint64>(quint64(data.size()), length.data());
    return data + SealMark + length + QCryptographicHash::hash(data, QCryptographicHash::Sha256);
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
    QByteArray data;
    mode_t mode = 0;
    if (!ReadSealedCopy(pending, database.st_size, &data, &mode, error))
        return false;
    if (!data.isNull() && !WriteBackup(backupPath, data, mode, error))
        return false; // the sealed copy stays for the next attempt
    // Put in place, or never sealed: then the backup was not touched.
    Discard(pending);
    return true;
}

bool WriteBackupCopy(const QString& databasePath, const QString& backupPath, QString* error) {
    if (!FinishPendingBackup(databasePath, backupPath, error))
        return false;
    // The database is read whole first, so a missing database leaves the
    // backup as it was.
    QByteArray data;
    mode_t mode = 0;
    if (!ReadWhole(databasePath, &data, &mode, error))
        return false;
    const QString pending = PendingBackupPath(backupPath);
    if (!RewriteInPlace(pending, SealedBackupCopy(data), mode, error)) {
        Discard(pending);
        return false;
    }
    db::SyncFolder(pending); // the new name lasts through a power cut
    bool touched = false;
    // A backup that was not touched (no room for the new copy in its place)
    // is whole: the sealed copy goes, and with it the room it takes. One
    // written half way is finished from the sealed copy by the next backup
    // or opening.
    const bool written = WriteBackup(backupPath, data, mode, error, &touched);
    if (written || !touched)
        Discard(pending);
    return written;
}
