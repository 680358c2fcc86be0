#include "platform/database/guardedfile.h"

#include "platform/database/safefile.h"

#include "platform/operators.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

namespace db {

namespace {

// The engine's files

// The system's file layer of the engine, with the names it acts on checked.
//
// The engine acts only on names it was given or derived itself, never on one
// it read from a file. A journal may end with the name of a super-journal
// (written by a transaction across several databases, which these programs
// never run); any user who can write the journal can put any name there. So,
// whoever runs the program:
// - a super-journal is never opened;
// - the existence check and the delete act only on the names the engine
//   derives from an open database (<db>-journal, <db>-wal, <db>-shm): any
//   other name is reported absent and its delete refused, so a journal naming
//   a super-journal is finished as a committed transaction across databases,
//   touching nothing else;
// - the database's own name is taken as given, a symbolic link there refused,
//   never resolved;
// - a journal that holds something and belongs to neither root nor a member of
//   the folder's group is not played back: someone outside the group wrote it.
//
// A program running as root opens the database, its journal and any other
// named file of the engine only as a regular file of root's with one link, in
// a folder where nobody else can rename root's files (root's own, or sticky).
// In the server's folder, which the operators may write, that name then stays
// the file root checked until root opens it. Whatever else stands at the name
// is put right first or refused:
// - a missing file that the engine creates is made new (O_EXCL, no link
//   followed), so a link planted meanwhile is never written through;
// - a journal of an operator (one their console left, hot or not) becomes
//   root's copy of it with the database's mode and group, renamed over the
//   name: a rollback still finds its pages, and its old owner keeps no way
//   into the new file; an empty journal of someone outside the group gives
//   way to an empty file of root's;
// - a symbolic link at a journal's name is replaced by an empty file;
// - a database file that is not root's, a file with more than one link, or
//   anything but a regular file is refused, naming it.
//
// Every other program opens an existing file without asking to create it. On
// hardened kernels (fs.protected_regular) an open with O_CREAT of another
// user's file in a sticky folder fails even when the file itself may be
// written: the journal one operator's console made stays usable by the next.
sqlite3_vfs* systemVfs = nullptr;

// Why the file layer refused a name, for the error that follows, and
// whether it refused what stands at the name (not the folder's modes, which
// the installer puts right).
thread_local QString refusal;
thread_local bool refusedFile = false;

QString Tr(const char* text) {
    return QCoreApplication::translate("database", text);
}

int Refuse(const QString& text, bool file = true) {
    refusal = text;
    refusedFile = file;
    return SQLITE_CANTOPEN;
}

// The databases open in this process, by the full name the engine uses
// (with the number of connections to each).
QMutex openMutex;
QHash<QByteArray, int> openDatabases;

// True for a name the engine derives from an open database.
bool DerivedName(const char* name) {
    const QByteArray path(name);
    const QMutexLocker lock(&openMutex);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (path.endsWith(suffix) && openDatabases.contains(path.chopped(qsizetype(std::strlen(suffix)))))
            return true;
    }
    return false;
}

// The database whose journal (or log) the name is.
QString DatabaseOf(const QString& name) {
    for (const char* suffix : {"-journal", "-wal"}) {
        if (name.endsWith(QLatin1String(suffix)))
            return name.chopped(qsizetype(std::strlen(suffix)));
    }
    return name;
}

// The group of the file's folder.
gid_t FolderGroup(const QString& name) {
    struct stat st {};
    return ::stat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &st) == 0 ? st.st_gid : 0;
}

// True when the owner is neither root nor a member of the folder's group.
bool OutsideGroup(const QString& name, uid_t owner) {
    return owner != 0 && !operators::IsMember(owner, FolderGroup(name));
}

QString OutsiderText(const QString& name) {
    return operators::RefusedFilesText({name}, FolderGroup(name));
}

int GuardName(const QString& name, bool database, int* flags) {
    const QByteArray path = QFile::encodeName(name);
    if (::geteuid() != 0) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return SQLITE_OK;
        if (S_ISREG(st.st_mode) && st.st_size > 0 && OutsideGroup(name, st.st_uid))
            return Refuse(OutsiderText(name));
        *flags &= ~SQLITE_OPEN_CREATE;
        return SQLITE_OK;
    }
    if (!FolderKeepsRootNames(name))
        return Refuse(Tr("Other users can rename the files in the folder of %1; it is not used").arg(name),
                      false);
    // Root's copies of a journal that a crash cut short.
    RemoveLeftovers(database ? name + QStringLiteral("-journal") : name);
    // A journal gets the database's mode and group.
    struct stat owner {};
    if (::lstat(QFile::encodeName(DatabaseOf(name)).constData(), &owner) != 0)
        owner.st_mode = 0600;
    const mode_t mode = owner.st_mode & 0666;
    // Each round leaves the name in a better state; a name that keeps
    // changing under root is refused.
    for (int round = 0; round < 4; ++round) {
        struct stat st {};
        const FileKind kind = KindOf(name, &st);
        QString why;
        if (kind == FileKind::Regular && st.st_uid == 0) {
            if (!database && (((st.st_mode & 0666) != mode || st.st_gid != owner.st_gid) &&
                              !MakeRootFile(name, mode, owner.st_gid, nullptr, &why)))
                return Refuse(Tr("%1 cannot be made root's: %2").arg(name, why));
            *flags &= ~SQLITE_OPEN_CREATE;
            return SQLITE_OK;
        }
        if (kind == FileKind::Missing && (*flags & SQLITE_OPEN_CREATE) == 0)
            return SQLITE_OK;
        if (database) {
            if (kind == FileKind::Regular)
                return Refuse(Tr("%1 does not belong to root; it is not used").arg(name));
            if (kind != FileKind::Missing)
                return Refuse(RefusedFileText(name, kind));
            const int made =
                ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (made >= 0)
                ::close(made);
            else if (errno != EEXIST)
                return Refuse(RefusedFileText(name, FileKind::Unreadable));
            continue;
        }
        if (kind == FileKind::Regular && OutsideGroup(name, st.st_uid)) {
            // Nothing of it is read: holding something, it is refused;
            // empty, an empty file of root's takes its name.
            if (st.st_size > 0)
                return Refuse(OutsiderText(name));
            if (!ReplaceWithCopy(name, -1, mode, 0, owner.st_gid, &why))
                return Refuse(Tr("%1 cannot be made root's: %2").arg(name, why));
            continue;
        }
        // A member's journal becomes root's copy of it, read whole: it is
        // measured first. A journal holds at most the database's pages, each
        // with its number and sum, and a few headers; a larger file (a sparse
        // one of any size) is no journal of this database.
        if (kind == FileKind::Regular && st.st_size > 2 * std::max<off_t>(owner.st_size, 0) + (1 << 20))
            return Refuse(
                Tr("%1 is larger than a journal of %2 can be; it is not used").arg(name, DatabaseOf(name)));
        FileKind problem = kind;
        if (!MakeRootFile(name, mode, owner.st_gid, &problem, &why))
            return Refuse(why.isEmpty() ? RefusedFileText(name, problem)
                                        : Tr("%1 cannot be made root's: %2").arg(name, why));
    }
    return Refuse(RefusedFileText(name, FileKind::Unreadable));
}

// A journal opened for writing (to be played back, or for a new transaction:
// either way under the database's lock) that ends with the name of a
// super-journal is finished as the engine finishes a committed transaction
// across databases: it is emptied, and the name is never looked at. The
// record is checked as the engine reads it: length, sum and magic number.
void FinishSuperJournal(const QString& name) {
    struct stat st {};
    FileKind kind = FileKind::Missing;
    const int fd = OpenSingleFile(name, O_RDWR, &st, &kind);
    if (fd < 0)
        return;
    unsigned char tail[16];
    if (st.st_size >= 17 && ::pread(fd, tail, sizeof(tail), st.st_size - 16) == 16 &&
        std::memcmp(tail + 8, "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) == 0) {
        const auto read32 = [&](int at) {
            return uint32_t(tail[at]) << 24 | uint32_t(tail[at + 1]) << 16 | uint32_t(tail[at + 2]) << 8 |
                   uint32_t(tail[at + 3]);
        };
        const uint32_t length = read32(0);
        QByteArray record(qsizetype(length), Qt::Uninitialized);
        if (length > 0 && length <= uint32_t(systemVfs->mxPathname) && length <= st.st_size - 16 &&
            ::pread(fd, record.data(), length, st.st_size - 16 - off_t(length)) == ssize_t(length) &&
            record.at(0) != '\0') {
            uint32_t sum = 0;
            for (const char c : std::as_const(record))
                sum += uint32_t(static_cast<signed char>(c));
            if (sum == read32(4) && ::ftruncate(fd, 0) == 0)
                ::fsync(fd);
        }
    }
    ::close(fd);
}

int GuardedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (name && (flags & SQLITE_OPEN_MASTER_JOURNAL) != 0) {
        file->pMethods = nullptr;
        return Refuse(Tr("A journal names %1 as the journal of a transaction across several databases; "
                         "it is not opened")
                          .arg(QFile::decodeName(name)));
    }
    constexpr int named = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL;
    if (name && (flags & named) != 0) {
        // Nothing thrown here may pass through the engine's C code.
        int rc = SQLITE_OK;
        try {
            rc = GuardName(QFile::decodeName(name), (flags & SQLITE_OPEN_MAIN_DB) != 0, &flags);
            if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 &&
                (flags & SQLITE_OPEN_READWRITE) != 0)
                FinishSuperJournal(QFile::decodeName(name));
        } catch (const std::exception& e) {
            rc = Refuse(
                Tr("%1 cannot be made root's: %2").arg(QFile::decodeName(name), QString::fromUtf8(e.what())));
        }
        if (rc != SQLITE_OK) {
            file->pMethods = nullptr;
            return rc;
        }
    }
    return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
}

int GuardedDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    if (!DerivedName(name))
        return SQLITE_IOERR_DELETE;
    return systemVfs->xDelete(systemVfs, name, syncFolder);
}

int GuardedAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    if (!DerivedName(name)) {
        *result = 0;
        return SQLITE_OK;
    }
    return systemVfs->xAccess(systemVfs, name, flags, result);
}

// The full name of the database as given (made absolute), never resolved: a
// symbolic link at the name is refused, whoever opens it.
int GuardedFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    struct stat st {};
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode))
        return Refuse(RefusedFileText(QFile::decodeName(name), FileKind::Link));
    QByteArray full(name);
    if (!full.startsWith('/')) {
        char folder[PATH_MAX];
        if (!::getcwd(folder, sizeof(folder)))
            return SQLITE_CANTOPEN;
        full = QByteArray(folder) + '/' + full;
    }
    if (full.size() >= size)
        return SQLITE_CANTOPEN;
    std::memcpy(out, full.constData(), size_t(full.size()) + 1);
    return SQLITE_OK;
}

} // namespace

const char* GuardedVfs() {
    static const char* const name = [] {
        static sqlite3_vfs guarded{};
        systemVfs = sqlite3_vfs_find(nullptr);
        guarded = *systemVfs;
        guarded.pNext = nullptr;
        guarded.zName = "lumora-guarded";
        guarded.xOpen = GuardedOpen;
        guarded.xDelete = GuardedDelete;
        guarded.xAccess = GuardedAccess;
        guarded.xFullPathname = GuardedFullPathname;
        sqlite3_vfs_register(&guarded, 0);
        return guarded.zName;
    }();
    return name;
}

void ClearRefusal() {
    refusal.clear();
}

QString TakeRefusal(bool* file) {
    *file = refusedFile;
    return std::exchange(refusal, QString());
}

void NoteDatabase(sqlite3* handle, int change) {
    const char* name = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    if (!name || !*name)
        return;
    const QMutexLocker lock(&openMutex);
    const int count = openDatabases.value(name) + change;
    if (count > 0)
        openDatabases.insert(name, count);
    else
        openDatabases.remove(name);
}

} // namespace db
