#include "platform/database/database.h"

#include "platform/database/safefile.h"

#include "platform/operators.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace db {

Error::Error(const QString& message, int code, bool refusal)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_refusal(refusal) {}

bool Error::IsConstraint() const {
    return (m_code & 0xff) == SQLITE_CONSTRAINT;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// A function of its own, built for AVX: the vector registers are not kept
// across a call, so clearing their upper halves here disturbs no caller.
__attribute__((target("avx"), noinline)) void ZeroUpper() {
    _mm256_zeroupper();
}
#endif

// ---------------------------------------------------------------------------
// Small helpers over the C API

// Why the file layer below refused a name, for the error that follows, and
// whether it refused what stands at the name (not the folder's modes, which
// the installer puts right).
thread_local QString refusal;
thread_local bool refusedFile = false;

// The engine's error, or the refusal when the engine could not open a file
// because the file layer refused its name.
Error EngineError(sqlite3* handle) {
    const int code = sqlite3_extended_errcode(handle);
    if ((code & 0xff) == SQLITE_CANTOPEN && !refusal.isEmpty())
        return Error(std::exchange(refusal, QString()), code, refusedFile);
    return Error(QString::fromUtf8(sqlite3_errmsg(handle)), code);
}

[[noreturn]] void ThrowEngine(sqlite3* handle) {
    throw EngineError(handle);
}

// ---------------------------------------------------------------------------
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
        const int rc = GuardName(QFile::decodeName(name), (flags & SQLITE_OPEN_MAIN_DB) != 0, &flags);
        if (rc != SQLITE_OK) {
            file->pMethods = nullptr;
            return rc;
        }
        if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && (flags & SQLITE_OPEN_READWRITE) != 0)
            FinishSuperJournal(QFile::decodeName(name));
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

// The name of the guarded file layer, registered at the first use.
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

// The program's own tables.
const QStringList& ProgramTables() {
    static const QStringList names{
        QStringLiteral("TRANSACTION"),      QStringLiteral("PRICELIST"),     QStringLiteral("GENERATOR"),
        QStringLiteral("DISCOUNT"),         QStringLiteral("CONFIG"),        QStringLiteral("COMPUTER"),
        QStringLiteral("CARDTYPE"),         QStringLiteral("CARDHISTORY"),   QStringLiteral("CARD"),
        QStringLiteral("CANCELLEDPAYMENT"), QStringLiteral("CANCELLEDITEM"), QStringLiteral("CANCELLED"),
        QStringLiteral("BILLPAYMENT"),      QStringLiteral("BILLITEM"),      QStringLiteral("BILL"),
    };
    return names;
}

// What a CREATE statement of the catalog makes, as the engine reads it
// (blanks and comments skipped, TEMP and UNIQUE passed over): TABLE, INDEX,
// VIEW, TRIGGER, VIRTUAL, or empty for anything else.
QString CreatedKind(const QString& sql) {
    QStringList words;
    qsizetype pos = 0;
    const qsizetype n = sql.size();
    while (pos < n && words.size() < 4) {
        const QChar c = sql.at(pos);
        if (c.unicode() <= 32) {
            ++pos;
        } else if (sql.mid(pos, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), pos);
            pos = end < 0 ? n : end + 1;
        } else if (sql.mid(pos, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), pos + 2);
            pos = end < 0 ? n : end + 2;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype end = pos;
            while (end < n && (sql.at(end).isLetterOrNumber() || sql.at(end) == QLatin1Char('_')))
                ++end;
            const QString word = sql.mid(pos, end - pos).toUpper();
            pos = end;
            if (word != QLatin1String("TEMP") && word != QLatin1String("TEMPORARY") &&
                word != QLatin1String("UNIQUE"))
                words << word;
        } else {
            break;
        }
    }
    if (words.size() < 2 || words.at(0) != QLatin1String("CREATE"))
        return {};
    static const QStringList kinds{QStringLiteral("TABLE"), QStringLiteral("INDEX"), QStringLiteral("VIEW"),
                                   QStringLiteral("TRIGGER"), QStringLiteral("VIRTUAL")};
    return kinds.contains(words.at(1)) ? words.at(1) : QString();
}

// Why the database's schema is not the program's to run, or "": the programs
// run only their own statements, so the catalog may hold plain tables and
// indexes, nothing that runs SQL of its own (a view, a trigger) or code of a
// module (a virtual table), and each of the program's table names only as a
// plain table. Only the catalog's rows are read: nothing they define runs.
// False when the engine failed (its error stays on the handle).
bool CheckSchema(sqlite3* handle, QString* problem) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, "select name, sql from sqlite_master", -1, &st, nullptr) != SQLITE_OK)
        return false;
    int rc = SQLITE_DONE;
    while (problem->isEmpty() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                               sqlite3_column_bytes(st, 0));
        if (sqlite3_column_type(st, 1) == SQLITE_NULL)
            continue; // an index the engine made for a key
        const QString kind = CreatedKind(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1)));
        if (kind == QLatin1String("VIEW"))
            *problem = Tr("The database holds the view %1; it is not used");
        else if (kind == QLatin1String("TRIGGER"))
            *problem = Tr("The database holds the trigger %1; it is not used");
        else if (kind == QLatin1String("VIRTUAL"))
            *problem = Tr("The database holds the virtual table %1; it is not used");
        else if (kind.isEmpty())
            *problem = Tr("The database holds %1, which is neither a table nor an index; it is not used");
        else if (kind != QLatin1String("TABLE") && ProgramTables().contains(name, Qt::CaseInsensitive))
            *problem = Tr("In the database, %1 is not a plain table; it is not used");
        if (!problem->isEmpty())
            *problem = problem->arg(name);
    }
    sqlite3_finalize(st);
    return !problem->isEmpty() || rc == SQLITE_DONE;
}

// A prepared statement that is finalized on every path.
class Statement {
public:
    Statement(sqlite3* handle, const QString& sql)
        : m_handle(handle) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            ThrowEngine(handle);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    // True on a row, false when done; raises on an error.
    bool Step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        ThrowEngine(m_handle);
    }
    void BindText(int index, const QString& value) {
        const QByteArray bytes = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    QString Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    int Int(int column) const { return sqlite3_column_int(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3* m_handle;
    sqlite3_stmt* m_stmt = nullptr;
};

QString Quote(const QString& identifier) {
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The table's name as the catalog holds it, or empty when there is none.
QString CatalogTableName(sqlite3* handle, const QString& table) {
    Statement st(handle, QStringLiteral("select name from sqlite_master where type='table' and "
                                        "name=?1 collate nocase"));
    st.BindText(1, table);
    return st.Step() ? st.Text(0) : QString();
}

// ---------------------------------------------------------------------------
// The schema dialect: a table definition, its parser, its text form and its
// SQLite DDL.

struct ColumnDef {
    QString name;
    QString type;
    QString defaultValue;
    QString minValue;
    QString maxValue;
    bool notNull = false;
};

struct KeyDef {
    bool primary = false;
    QString name;
    QStringList columns;
};

struct TableDef {
    QString name;
    QVector<ColumnDef> columns;
    QVector<KeyDef> keys;
};

// Names the definition export writes in apostrophes besides those with a
// blank or a hyphen: the reserved words of SQL-92.
const QSet<QString>& ReservedWords() {
    static const QSet<QString> words = [] {
        const QString list = QStringLiteral(
            "ABSOLUTE ACTION ADD ALL ALLOCATE ALTER AND ANY ARE AS ASC ASSERTION AT AUTHORIZATION AVG "
            "BEGIN BETWEEN BIT BIT_LENGTH BOTH BY CASCADE CASCADED CASE CAST CATALOG CHAR CHARACTER "
            "CHAR_LENGTH CHARACTER_LENGTH CHECK CLOSE COALESCE COLLATE COLLATION COLUMN COMMIT CONNECT "
            "CONNECTION CONSTRAINT CONSTRAINTS CONTINUE CONVERT CORRESPONDING COUNT CREATE CROSS "
            "CURRENT CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATE DAY "
            "DEALLOCATE DEC DECIMAL DECLARE DEFAULT DEFERRABLE DEFERRED DELETE DESC DESCRIBE "
            "DESCRIPTOR DIAGNOSTICS DISCONNECT DISTINCT DOMAIN DOUBLE DROP ELSE END END-EXEC ESCAPE "
            "EXCEPT EXCEPTION EXEC EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FIRST FLOAT FOR FOREIGN "
            "FOUND FROM FULL GET GLOBAL GO GOTO GRANT GROUP HAVING HOUR IDENTITY IMMEDIATE IN "
            "INDICATOR INITIALLY INNER INPUT INSENSITIVE INSERT INT INTEGER INTERSECT INTERVAL INTO IS "
            "ISOLATION JOIN KEY LANGUAGE LAST LEADING LEFT LEVEL LIKE LOCAL LOWER MATCH MAX MIN MINUTE "
            "MODULE MONTH NAMES NATIONAL NATURAL NCHAR NEXT NO NOT NULL NULLIF NUMERIC OCTET_LENGTH OF "
            "ON ONLY OPEN OPTION OR ORDER OUTER OUTPUT OVERLAPS PAD PARTIAL POSITION PRECISION PREPARE "
            "PRESERVE PRIMARY PRIOR PRIVILEGES PROCEDURE PUBLIC READ REAL REFERENCES RELATIVE RESTRICT "
            "REVOKE RIGHT ROLLBACK ROWS SCHEMA SCROLL SECOND SECTION SELECT SESSION SESSION_USER SET "
            "SIZE SMALLINT SOME SPACE SQL SQLCODE SQLERROR SQLSTATE SUBSTRING SUM SYSTEM_USER TABLE "
            "TEMPORARY THEN TIME TIMESTAMP TIMEZONE_HOUR TIMEZONE_MINUTE TO TRAILING TRANSACTION "
            "TRANSLATE TRANSLATION TRIM TRUE UNION UNIQUE UNKNOWN UPDATE UPPER USAGE USER USING VALUE "
            "VALUES VARCHAR VARYING VIEW WHEN WHENEVER WHERE WITH WORK WRITE YEAR ZONE");
        const QStringList split = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return QSet<QString>(split.begin(), split.end());
    }();
    return words;
}

QString ScriptName(const QString& name) {
    if (ReservedWords().contains(name.toUpper()) || name.contains(QLatin1Char(' ')) ||
        name.contains(QLatin1Char('-')))
        return QLatin1Char('\'') + name + QLatin1Char('\'');
    return name;
}

// The text form of a definition: the script's own layout, CR LF line ends,
// one empty line after the statement.
QString FormatDefinition(const TableDef& table) {
    const QString crlf = QStringLiteral("\r\n");
    QStringList columns;
    for (const ColumnDef& column : table.columns) {
        QString line = QStringLiteral("  ") + ScriptName(column.name);
        if (!column.type.isEmpty())
            line += QLatin1Char(' ') + column.type;
        if (!column.defaultValue.isEmpty())
            line += QStringLiteral(" DEFAULT ") + column.defaultValue;
        if (column.notNull)
            line += QStringLiteral(" NOT NULL");
        if (!column.minValue.isEmpty())
            line += QStringLiteral(" MINVALUE ") + column.minValue;
        if (!column.maxValue.isEmpty())
            line += QStringLiteral(" MAXVALUE ") + column.maxValue;
        columns << line;
    }
    QStringList keys;
    for (const KeyDef& key : table.keys) {
        QStringList names;
        for (const QString& name : key.columns)
            names << ScriptName(name);
        keys << (key.primary ? QStringLiteral("  PRIMARY KEY ") : QStringLiteral("  INDEX ")) + key.name +
                    QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    QString text = QStringLiteral("CREATE TABLE ") + ScriptName(table.name) + QStringLiteral(" (") + crlf;
    text += columns.join(QLatin1Char(',') + crlf);
    if (!keys.isEmpty())
        text += QStringLiteral(", ") + crlf + keys.join(QStringLiteral(", ") + crlf);
    return text + crlf + QStringLiteral(");") + crlf + crlf;
}

// SQLite DDL for a definition. No SQLite PRIMARY KEY: on an INTEGER column it
// would become the rowid and let NOT NULL pass. The keys are unique indexes,
// the indexes plain ones, both named "<table>.<name>" because SQLite's index
// names are global. A range is a named check whose name keeps the literal,
// so that the export can read it back.
QStringList SqliteDdl(const TableDef& table) {
    QStringList parts;
    for (const ColumnDef& column : table.columns) {
        QString part = Quote(column.name) + QLatin1Char(' ') + column.type;
        if (!column.defaultValue.isEmpty())
            part += QStringLiteral(" DEFAULT ") + column.defaultValue;
        if (column.notNull)
            part += QStringLiteral(" NOT NULL");
        parts << part;
    }
    for (const ColumnDef& column : table.columns) {
        if (!column.minValue.isEmpty())
            parts << QStringLiteral("CONSTRAINT ") +
                         Quote(column.name + QStringLiteral(" MINVALUE ") + column.minValue) +
                         QStringLiteral(" CHECK (") + Quote(column.name) + QStringLiteral(" >= ") +
                         column.minValue + QLatin1Char(')');
        if (!column.maxValue.isEmpty())
            parts << QStringLiteral("CONSTRAINT ") +
                         Quote(column.name + QStringLiteral(" MAXVALUE ") + column.maxValue) +
                         QStringLiteral(" CHECK (") + Quote(column.name) + QStringLiteral(" <= ") +
                         column.maxValue + QLatin1Char(')');
    }
    QStringList ddl;
    ddl << QStringLiteral("CREATE TABLE ") + Quote(table.name) + QStringLiteral(" (") +
               parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (const KeyDef& key : table.keys) {
        QStringList names;
        for (const QString& name : key.columns)
            names << Quote(name);
        ddl << (key.primary ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ")) +
                   Quote(table.name + QLatin1Char('.') + key.name) + QStringLiteral(" ON ") +
                   Quote(table.name) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                   QLatin1Char(')');
    }
    return ddl;
}

// Reads the dialect's CREATE TABLE statements:
//   CREATE TABLE name ( column {, column} {, key} ) ;
//   column: name type[(n)] [DEFAULT v] [NOT NULL] [MINVALUE v] [MAXVALUE v]
//   key:    PRIMARY KEY name (names) | INDEX name (names)
// A name stands bare or in apostrophes (or double quotes); keywords are
// bare words in any case; values are numbers.
class ScriptParser {
public:
    explicit ScriptParser(const QString& text)
        : m_text(text) {}

    QVector<TableDef> Parse() {
        QVector<TableDef> tables;
        for (Next(); m_kind != End; Next()) {
            if (m_kind == Punct && m_token == QLatin1String(";"))
                continue;
            tables << Table();
        }
        return tables;
    }

private:
    enum Kind { End, Word, Quoted, Punct };

    [[noreturn]] void Fail(const QString& what) const {
        const QString near =
            m_kind == End ? QStringLiteral("the end") : QLatin1Char('"') + m_token + QLatin1Char('"');
        throw Error(QStringLiteral("Schema script: %1 expected near %2").arg(what, near));
    }

    static bool IsWordChar(QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
               c == QLatin1Char('.');
    }

    void Next() {
        const qsizetype n = m_text.size();
        while (m_pos < n && m_text.at(m_pos).unicode() <= 32)
            ++m_pos;
        m_token.clear();
        if (m_pos >= n) {
            m_kind = End;
            return;
        }
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = m_text.indexOf(c, m_pos + 1);
            if (close < 0)
                throw Error(QStringLiteral("Schema script: unterminated name"));
            m_token = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            m_kind = Quoted;
            return;
        }
        const bool sign = (c == QLatin1Char('-') || c == QLatin1Char('+')) && m_pos + 1 < n &&
                          (m_text.at(m_pos + 1).isDigit() || m_text.at(m_pos + 1) == QLatin1Char('.'));
        if (IsWordChar(c) || sign) {
            qsizetype end = m_pos + 1;
            while (end < n && IsWordChar(m_text.at(end)))
                ++end;
            m_token = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
            m_kind = Word;
            return;
        }
        m_token = QString(c);
        ++m_pos;
        m_kind = Punct;
    }

    bool IsKeyword(const char* word) const {
        return m_kind == Word && m_token.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool IsPunct(char p) const { return m_kind == Punct && m_token == QLatin1Char(p); }

    void Expect(const char* word) {
        if (!IsKeyword(word))
            Fail(QString::fromLatin1(word));
        Next();
    }
    void ExpectPunct(char p) {
        if (!IsPunct(p))
            Fail(QLatin1Char('"') + QLatin1Char(p) + QLatin1Char('"'));
        Next();
    }

    QString Name() {
        if ((m_kind != Word && m_kind != Quoted) || m_token.isEmpty() || m_token.contains(QLatin1Char('"')))
            Fail(QStringLiteral("a name"));
        const QString name = m_token;
        Next();
        return name;
    }

    QString Number() {
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
        if (m_kind != Word || !number.match(m_token).hasMatch())
            Fail(QStringLiteral("a number"));
        const QString value = m_token;
        Next();
        return value;
    }

    QStringList NameList(const TableDef& table) {
        ExpectPunct('(');
        QStringList names;
        for (;;) {
            const QString name = Name();
            const auto column =
                std::find_if(table.columns.begin(), table.columns.end(), [&](const ColumnDef& c) {
                    return c.name.compare(name, Qt::CaseInsensitive) == 0;
                });
            if (column == table.columns.end())
                throw Error(
                    QStringLiteral("Schema script: unknown column %1 in a key of %2").arg(name, table.name));
            names << column->name;
            if (IsPunct(')'))
                break;
            ExpectPunct(',');
        }
        Next();
        return names;
    }

    ColumnDef Column() {
        ColumnDef column;
        column.name = Name();
        if (m_kind != Word)
            Fail(QStringLiteral("a type"));
        column.type = m_token;
        Next();
        if (IsPunct('(')) {
            Next();
            static const QRegularExpression digits(QStringLiteral("^\\d+$"));
            if (m_kind != Word || !digits.match(m_token).hasMatch())
                Fail(QStringLiteral("a length"));
            column.type += QLatin1Char('(') + m_token + QLatin1Char(')');
            Next();
            ExpectPunct(')');
        }
        bool seenDefault = false;
        for (;;) {
            if (IsKeyword("DEFAULT") && !seenDefault) {
                Next();
                column.defaultValue = Number();
                seenDefault = true;
            } else if (IsKeyword("NOT") && !column.notNull) {
                Next();
                Expect("NULL");
                column.notNull = true;
            } else if (IsKeyword("MINVALUE") && column.minValue.isEmpty()) {
                Next();
                column.minValue = Number();
            } else if (IsKeyword("MAXVALUE") && column.maxValue.isEmpty()) {
                Next();
                column.maxValue = Number();
            } else {
                return column;
            }
        }
    }

    TableDef Table() {
        TableDef table;
        Expect("CREATE");
        Expect("TABLE");
        table.name = Name();
        ExpectPunct('(');
        for (;;) {
            if (IsKeyword("PRIMARY")) {
                Next();
                Expect("KEY");
                if (std::any_of(table.keys.begin(), table.keys.end(),
                                [](const KeyDef& k) { return k.primary; }))
                    throw Error(QStringLiteral("Schema script: a second primary key in %1").arg(table.name));
                KeyDef key{true, Name(), {}};
                key.columns = NameList(table);
                table.keys << key;
            } else if (IsKeyword("INDEX")) {
                Next();
                KeyDef key{false, Name(), {}};
                key.columns = NameList(table);
                table.keys << key;
            } else {
                if (!table.keys.isEmpty())
                    Fail(QStringLiteral("a key"));
                table.columns << Column();
            }
            if (IsPunct(')'))
                break;
            ExpectPunct(',');
        }
        Next();
        if (table.columns.isEmpty())
            throw Error(QStringLiteral("Schema script: table %1 has no columns").arg(table.name));
        if (m_kind != End && !IsPunct(';'))
            Fail(QStringLiteral("\";\""));
        return table;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    Kind m_kind = End;
    QString m_token;
};

// Reads a table's definition back from the live catalog.
TableDef CatalogDefinition(sqlite3* handle, const QString& table) {
    TableDef def;
    QString sql;
    {
        Statement st(handle, QStringLiteral("select name, sql from sqlite_master where type='table' and "
                                            "name=?1 collate nocase"));
        st.BindText(1, table);
        if (!st.Step())
            throw Error(QStringLiteral("Table %1 does not exist").arg(table));
        def.name = st.Text(0);
        sql = st.Text(1);
    }

    // Ranges from the names of the checks: "<column> MINVALUE <value>".
    QHash<QString, QPair<QString, QString>> ranges; // upper-cased column -> min, max
    static const QRegularExpression check(
        QStringLiteral("CONSTRAINT \"([^\"]*) (MINVALUE|MAXVALUE) ([^\" ]+)\""),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = check.globalMatch(sql); it.hasNext();) {
        const auto match = it.next();
        auto& range = ranges[match.captured(1).toUpper()];
        (match.captured(2).toUpper() == QLatin1String("MINVALUE") ? range.first : range.second) =
            match.captured(3);
    }

    {
        Statement st(handle, QStringLiteral("PRAGMA table_info(%1)").arg(Quote(def.name)));
        while (st.Step()) {
            ColumnDef column;
            column.name = st.Text(1);
            column.type = st.Text(2);
            column.notNull = st.Int(3) != 0;
            column.defaultValue = st.IsNull(4) ? QString() : st.Text(4);
            const auto range = ranges.value(column.name.toUpper());
            column.minValue = range.first;
            column.maxValue = range.second;
            def.columns << column;
        }
    }

    QHash<QString, bool> unique;
    {
        Statement st(handle, QStringLiteral("PRAGMA index_list(%1)").arg(Quote(def.name)));
        while (st.Step())
            unique.insert(st.Text(1), st.Int(2) != 0);
    }
    // Creation order; the pragma lists the newest index first.
    QVector<KeyDef> primary, plain;
    Statement indexes(handle, QStringLiteral("select name from sqlite_master where type='index' and "
                                             "tbl_name=?1 collate nocase order by rowid"));
    indexes.BindText(1, def.name);
    const QString prefix = def.name + QLatin1Char('.');
    while (indexes.Step()) {
        const QString index = indexes.Text(0);
        KeyDef key;
        key.primary = unique.value(index);
        key.name = index.startsWith(prefix, Qt::CaseInsensitive) ? index.mid(prefix.size()) : index;
        Statement info(handle, QStringLiteral("PRAGMA index_info(%1)").arg(Quote(index)));
        while (info.Step()) {
            if (!info.IsNull(2))
                key.columns << info.Text(2);
        }
        (key.primary ? primary : plain) << key;
    }
    def.keys = primary + plain;
    return def;
}

QStringList ColumnNames(sqlite3* handle, const QString& table) {
    QStringList names;
    Statement st(handle, QStringLiteral("PRAGMA table_info(%1)").arg(Quote(table)));
    while (st.Step())
        names << st.Text(1);
    return names;
}

} // namespace

// ---------------------------------------------------------------------------
// Statement rewrite and signature

void ClearVectorState() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpper();
#endif
}

QString AdaptSql(const QString& sql) {
    static const QString keywordsBefore[] = {QStringLiteral("BEGIN"), QStringLiteral("COMMIT"),
                                             QStringLiteral("END"), QStringLiteral("ROLLBACK")};
    auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
    };
    QString out;
    out.reserve(sql.size() + 16);
    QString previousWord;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
            c == QLatin1Char('[')) {
            // A literal or a quoted name, left as it is ('' and "" stay inside).
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            while (end < n) {
                if (sql.at(end) == close) {
                    if (close != QLatin1Char(']') && end + 1 < n && sql.at(end + 1) == close) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            previousWord.clear();
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            end = sql.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
        } else if (isWordChar(c)) {
            while (end < n && isWordChar(sql.at(end)))
                ++end;
            const QString word = sql.mid(i, end - i);
            const bool parameter = i > 0 && sql.at(i - 1) == QLatin1Char(':');
            const bool keyword =
                std::any_of(std::begin(keywordsBefore), std::end(keywordsBefore), [&](const QString& k) {
                    return previousWord.compare(k, Qt::CaseInsensitive) == 0;
                });
            previousWord = word;
            if (!parameter && !keyword &&
                word.compare(QLatin1String("TRANSACTION"), Qt::CaseInsensitive) == 0) {
                out += QLatin1String("\"TRANSACTION\"");
                i = end;
                continue;
            }
        } else if (c.unicode() > 32) {
            previousWord.clear();
        }
        out += QStringView(sql).mid(i, end - i);
        i = end;
    }
    return out;
}

QString SqlSignature(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (c.unicode() < 33 || c == QLatin1Char('\'')) {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += QLatin1Char(' ');
        pendingBlank = false;
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Query

Query::Query(Database& database, const QString& sql)
    : m_db(&database)
    , m_sql(sql) {
    m_db->m_queries.append(this);
}

Query::~Query() {
    Release();
    if (m_db)
        m_db->m_queries.removeOne(this);
}

void Query::Release() {
    Close();
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_columns.clear();
    m_names.clear();
}

void Query::SetSql(const QString& sql) {
    Release();
    m_sql = sql;
}

void Query::Prepare() {
    if (m_stmt)
        return;
    if (!m_db)
        throw Error(QStringLiteral("The query's database no longer exists"));
    sqlite3* handle = m_db->Require();
    const QByteArray text = AdaptSql(m_sql).toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
        ThrowEngine(handle);
    if (!m_stmt)
        throw Error(QStringLiteral("The query has no statement"));
    for (const char* p = tail; p && *p; ++p) {
        if (static_cast<unsigned char>(*p) > 32 && *p != ';') {
            Release();
            throw Error(QStringLiteral("A query runs one statement only"));
        }
    }
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        m_names << name;
        if (!m_columns.contains(name.toUpper()))
            m_columns.insert(name.toUpper(), i);
    }
}

QVector<int> Query::Parameter(const QString& name) {
    Prepare();
    QStringView wanted(name);
    if (wanted.startsWith(QLatin1Char(':')))
        wanted = wanted.mid(1);
    QVector<int> indexes;
    const int count = sqlite3_bind_parameter_count(m_stmt);
    for (int i = 1; i <= count; ++i) {
        const char* parameter = sqlite3_bind_parameter_name(m_stmt, i);
        if (parameter && *parameter &&
            QString::fromUtf8(parameter + 1).compare(wanted, Qt::CaseInsensitive) == 0)
            indexes << i;
    }
    if (indexes.isEmpty())
        throw Error(QStringLiteral("Parameter %1 not found").arg(name));
    return indexes;
}

void Query::BindText(const QString& name, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    for (int index : Parameter(name))
        sqlite3_bind_text(m_stmt, index, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()),
                          SQLITE_TRANSIENT);
}

void Query::BindInt(const QString& name, int64_t value) {
    for (int index : Parameter(name))
        sqlite3_bind_int64(m_stmt, index, value);
}

void Query::BindMoney(const QString& name, int64_t tenThousandths) {
    BindDouble(name, double(tenThousandths) / 10000.0);
}

void Query::BindDateTime(const QString& name, double timestamp) {
    BindDouble(name, timestamp);
}

void Query::BindBool(const QString& name, bool value) {
    BindInt(name, value ? 1 : 0);
}

void Query::BindDouble(const QString& name, double value) {
    for (int index : Parameter(name))
        sqlite3_bind_double(m_stmt, index, value);
}

void Query::BindNull(const QString& name) {
    for (int index : Parameter(name))
        sqlite3_bind_null(m_stmt, index);
}

void Query::Open() {
    Close();
    Prepare();
    sqlite3* handle = m_db->Require();
    QVector<QVector<Cell>> rows;
    const int count = sqlite3_column_count(m_stmt);
    ClearVectorState();
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        QVector<Cell> row(count);
        for (int i = 0; i < count; ++i) {
            Cell& cell = row[i];
            cell.type = sqlite3_column_type(m_stmt, i);
            switch (cell.type) {
            case SQLITE_INTEGER:
                cell.integer = sqlite3_column_int64(m_stmt, i);
                break;
            case SQLITE_FLOAT:
                cell.real = sqlite3_column_double(m_stmt, i);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void* data = cell.type == SQLITE_TEXT
                                       ? static_cast<const void*>(sqlite3_column_text(m_stmt, i))
                                       : sqlite3_column_blob(m_stmt, i);
                const int size = sqlite3_column_bytes(m_stmt, i);
                cell.bytes = QByteArray(static_cast<const char*>(data), size);
                break;
            }
            default:
                break;
            }
        }
        rows << row;
    }
    if (rc != SQLITE_DONE) {
        Error error(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
        sqlite3_reset(m_stmt);
        throw error;
    }
    sqlite3_reset(m_stmt);
    m_rows = std::move(rows);
    m_row = 0;
    m_open = true;
}

void Query::Next() {
    if (m_row < m_rows.size())
        ++m_row;
}

void Query::Close() {
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_rows.clear();
    m_row = 0;
    m_open = false;
}

int64_t Query::Execute() {
    Close();
    Prepare();
    sqlite3* handle = m_db->Require();
    ClearVectorState();
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        Error error(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
        sqlite3_reset(m_stmt);
        throw error;
    }
    const int64_t changes = sqlite3_stmt_readonly(m_stmt) ? 0 : sqlite3_changes(handle);
    sqlite3_reset(m_stmt);
    return changes;
}

int Query::Column(const QString& name) const {
    return m_columns.value(name.toUpper(), -1);
}

const Query::Cell& Query::Field(const QString& name) const {
    const int column = Column(name);
    if (column < 0)
        throw Error(QStringLiteral("Field %1 not found").arg(name));
    if (Eof())
        throw Error(QStringLiteral("No current row for field %1").arg(name));
    return m_rows.at(m_row).at(column);
}

bool Query::HasField(const QString& name) const {
    return Column(name) >= 0;
}

bool Query::IsNull(const QString& name) const {
    return Field(name).type == SQLITE_NULL;
}

QString Query::Text(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return QString::number(cell.integer);
    case SQLITE_FLOAT:
        return QString::number(cell.real, 'g', 15);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return QString::fromUtf8(cell.bytes);
    default:
        return {};
    }
}

QByteArray Query::Bytes(const QString& name) const {
    const Cell& cell = Field(name);
    if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB)
        return cell.bytes;
    return Text(name).toUtf8();
}

int64_t Query::Int(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return cell.integer;
    case SQLITE_FLOAT:
        return std::isfinite(cell.real) ? int64_t(cell.real) : 0;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        bool ok = false;
        const int64_t value = cell.bytes.trimmed().toLongLong(&ok);
        if (ok)
            return value;
        const double real = cell.bytes.trimmed().toDouble(&ok);
        return ok && std::isfinite(real) ? int64_t(real) : 0;
    }
    default:
        return 0;
    }
}

double Query::Double(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return double(cell.integer);
    case SQLITE_FLOAT:
        return cell.real;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return cell.bytes.trimmed().toDouble();
    default:
        return 0;
    }
}

int64_t Query::Money(const QString& name) const {
    return std::llrint(Double(name) * 10000.0);
}

double Query::DateTime(const QString& name) const {
    return Double(name);
}

bool Query::Bool(const QString& name) const {
    const Cell& cell = Field(name);
    return cell.type == SQLITE_INTEGER ? cell.integer != 0 : Double(name) != 0;
}

QVariant Query::Value(const QString& name) const {
    const Cell& cell = Field(name);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(cell.integer));
    case SQLITE_FLOAT:
        return QVariant(cell.real);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return QVariant(QString::fromUtf8(cell.bytes));
    default:
        return {};
    }
}

QStringList Query::FieldNames() const {
    return m_names;
}

int Query::RecordCount() {
    return int(m_rows.size());
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& database)
    : m_db(database) {
    m_db.Begin();
}

Transaction::~Transaction() {
    if (m_done)
        return;
    try {
        m_db.Rollback();
    } catch (...) {
        // The connection is gone or broken; nothing is left to undo.
    }
}

void Transaction::Commit() {
    m_db.Commit();
    m_done = true;
}

// ---------------------------------------------------------------------------
// Database

Database::Database() = default;

Database::~Database() {
    Close();
    for (Query* query : std::as_const(m_queries))
        query->m_db = nullptr;
}

void Database::SetFile(const QString& fileName) {
    m_file = fileName;
}

void Database::SetPassword(const QByteArray& password) {
    m_password = password;
}

bool Database::FileExists() const {
    return !m_file.isEmpty() && QFileInfo(m_file).isFile();
}

sqlite3* Database::Require() const {
    if (!m_handle)
        throw Error(QStringLiteral("The database is not open"));
    return m_handle;
}

void Database::Exec(const char* sql) {
    ClearVectorState();
    if (sqlite3_exec(Require(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        ThrowEngine(m_handle);
}

void Database::Fail(sqlite3* handle) const {
    const Error error = EngineError(handle);
    NoteDatabase(handle, -1);
    sqlite3_close_v2(handle);
    throw error;
}

void Database::OpenHandle(bool create) {
    if (m_handle)
        throw Error(QStringLiteral("The database is already open"));
    if (m_file.isEmpty())
        throw Error(QStringLiteral("No database file is set"));
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    refusal.clear();
    const int rc = sqlite3_open_v2(QFile::encodeName(m_file).constData(), &handle, flags, GuardedVfs());
    if (!handle)
        throw Error(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    NoteDatabase(handle, 1);
    if (rc != SQLITE_OK)
        Fail(handle);
    sqlite3_extended_result_codes(handle, 1);
    // The password goes to the engine only through its key call, never as
    // statement text.
    if (!m_password.isEmpty() &&
        sqlite3_key(handle, m_password.constData(), int(m_password.size())) != SQLITE_OK)
        Fail(handle);
    // Exclusive locking mode keeps every lock once taken; the empty
    // exclusive transaction takes it now, so a second program fails here.
    // The journal is truncated, never deleted: in the server's folder (sticky,
    // shared by the operators) a journal one operator left behind could not
    // be deleted by another, but it can be reset.
    if (sqlite3_exec(handle,
                     "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=TRUNCATE; BEGIN EXCLUSIVE; COMMIT;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(handle);
    // Reads the catalog (a wrong password or a foreign file fails here) and
    // refuses what the programs would run without having written it.
    QString problem;
    if (!CheckSchema(handle, &problem))
        Fail(handle);
    if (!problem.isEmpty()) {
        NoteDatabase(handle, -1);
        sqlite3_close_v2(handle);
        throw Error(problem, 0, true);
    }
    sqlite3_busy_timeout(handle, 5000);
    m_handle = handle;
    m_inTransaction = false;
}

void Database::Open() {
    OpenHandle(false);
}

void Database::Close() {
    for (Query* query : std::as_const(m_queries))
        query->Release();
    if (m_handle) {
        NoteDatabase(m_handle, -1);
        sqlite3_close_v2(m_handle); // an open transaction is rolled back
    }
    m_handle = nullptr;
    m_inTransaction = false;
}

void Database::CreateEmpty() {
    if (m_password.isEmpty())
        throw Error(QStringLiteral("The database password is empty"));
    Close();
    // An existing file is replaced by one with its mode and group; anything
    // but a file of its own at the name is refused.
    struct stat st {};
    const FileKind kind = KindOf(m_file, &st);
    const bool exists = kind == FileKind::Regular;
    if (kind != FileKind::Missing && !exists)
        throw Error(RefusedFileText(m_file, kind));
    if (exists && ::geteuid() == 0 && st.st_uid != 0)
        throw Error(Tr("%1 does not belong to root; it is not used").arg(m_file));
    const QString target = m_file;
    CreateBeside(target, exists ? st.st_mode & 0777 : 0644, exists ? st.st_gid : ::getegid());
    MoveOver(target);
    OpenHandle(false);
}

void Database::CreateBeside(const QString& path, mode_t mode, gid_t group) {
    if (m_password.isEmpty())
        throw Error(QStringLiteral("The database password is empty"));
    Close();
    QString temp;
    const int fd = db::CreateBeside(path, mode, 0, group, &temp);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot create a file beside %1: %2")
                        .arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    m_file = temp;
    try {
        OpenHandle(true);
        // Writes the first page, so that the new file is keyed from the start.
        Exec("PRAGMA user_version=0");
    } catch (...) {
        Close();
        ::unlink(QFile::encodeName(temp).constData());
        ::unlink(QFile::encodeName(temp + QStringLiteral("-journal")).constData());
        throw;
    }
}

void Database::MoveOver(const QString& path) {
    Close();
    // The new file's journal is empty once its last transaction ended; an
    // empty journal of root's takes the place of whatever stood at the
    // journal's name, so that nothing is played onto the new file.
    ::unlink(QFile::encodeName(m_file + QStringLiteral("-journal")).constData());
    if (!ReplaceWithCopy(path + QStringLiteral("-journal"), -1, 0600, 0, 0) || !RenameOver(m_file, path))
        throw Error(
            QStringLiteral("Cannot replace %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    m_file = path;
}

void Database::ChangePassword(const QByteArray& password) {
    if (password.isEmpty())
        throw Error(QStringLiteral("The database password is empty"));
    if (m_inTransaction)
        throw Error(QStringLiteral("The password cannot change inside a transaction"));
    if (sqlite3_rekey(Require(), password.constData(), int(password.size())) != SQLITE_OK)
        ThrowEngine(m_handle);
    m_password = password;
}

QStringList Database::TableNames() {
    QStringList names;
    Statement st(Require(), QStringLiteral("select name from sqlite_master where type='table' and "
                                           "name not like 'sqlite\\_%' escape '\\'"));
    while (st.Step())
        names << st.Text(0);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString Database::ExportDefinition(const QString& table) {
    return FormatDefinition(CatalogDefinition(Require(), table));
}

void Database::ExecuteScript(const QString& script) {
    Require();
    const QVector<TableDef> tables = ScriptParser(script).Parse();
    if (tables.isEmpty())
        throw Error(QStringLiteral("The schema script holds no table"));
    QStringList ddl;
    for (const TableDef& table : tables)
        ddl << SqliteDdl(table);
    std::unique_ptr<Transaction> own;
    if (!m_inTransaction)
        own = std::make_unique<Transaction>(*this);
    for (const QString& statement : std::as_const(ddl))
        Exec(statement.toUtf8().constData());
    if (own)
        own->Commit();
}

CopyStats Database::CopyRowsFrom(Database& source, const QString& table) {
    sqlite3* handle = Require();
    sqlite3* from = source.Require();
    const QString sourceName = CatalogTableName(from, table);
    if (sourceName.isEmpty())
        throw Error(QStringLiteral("Table %1 does not exist").arg(table));

    std::unique_ptr<Transaction> own;
    if (!m_inTransaction)
        own = std::make_unique<Transaction>(*this);
    QString name = CatalogTableName(handle, table);
    if (name.isEmpty()) {
        ExecuteScript(source.ExportDefinition(sourceName));
        name = CatalogTableName(handle, table);
    }

    // The destination columns that have a source column of the same name,
    // each with the index of that source column; the parameter of a column
    // in both statements is its position here.
    Statement rows(from, QStringLiteral("select * from %1").arg(Quote(sourceName)));
    QHash<QString, int> sourceColumns;
    for (int i = 0; i < sqlite3_column_count(rows.get()); ++i)
        sourceColumns.insert(QString::fromUtf8(sqlite3_column_name(rows.get(), i)).toUpper(), i);
    QStringList common;
    QVector<int> sourceIndex;
    for (const QString& column : ColumnNames(handle, name)) {
        if (sourceColumns.contains(column.toUpper())) {
            common << column;
            sourceIndex << sourceColumns.value(column.toUpper());
        }
    }

    // The destination's key, when the source gives every key column.
    QStringList key;
    for (const KeyDef& k : CatalogDefinition(handle, name).keys) {
        if (k.primary) {
            key = k.columns;
            break;
        }
    }
    for (const QString& column : std::as_const(key)) {
        if (!common.contains(column, Qt::CaseInsensitive)) {
            key.clear();
            break;
        }
    }

    QStringList names, values, sets, where;
    for (int i = 0; i < common.size(); ++i) {
        const QString parameter = QLatin1Char('?') + QString::number(i + 1);
        names << Quote(common.at(i));
        values << parameter;
        sets << Quote(common.at(i)) + QLatin1Char('=') + parameter;
    }
    for (const QString& column : std::as_const(key)) {
        const int i = int(common.indexOf(column));
        where << Quote(column) + QStringLiteral("=?") + QString::number(i + 1);
    }
    const QString insertSql =
        common.isEmpty()
            ? QStringLiteral("insert into %1 default values").arg(Quote(name))
            : QStringLiteral("insert into %1 (%2) values (%3)")
                  .arg(Quote(name), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    Statement insert(handle, insertSql);
    std::unique_ptr<Statement> update;
    if (!key.isEmpty())
        update = std::make_unique<Statement>(handle, QStringLiteral("update %1 set %2 where %3")
                                                         .arg(Quote(name), sets.join(QStringLiteral(", ")),
                                                              where.join(QStringLiteral(" and "))));

    // Runs one write: true when done, false when a constraint refused it.
    auto write = [&](sqlite3_stmt* st) {
        for (int i = 0; i < sourceIndex.size(); ++i)
            sqlite3_bind_value(st, i + 1, sqlite3_column_value(rows.get(), sourceIndex.at(i)));
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc == SQLITE_DONE)
            return true;
        if ((rc & 0xff) == SQLITE_CONSTRAINT)
            return false;
        ThrowEngine(handle);
    };

    CopyStats stats;
    while (rows.Step()) {
        if (update) {
            if (!write(update->get())) {
                ++stats.skipped;
                continue;
            }
            if (sqlite3_changes(handle) > 0) {
                ++stats.copied;
                continue;
            }
        }
        if (write(insert.get()))
            ++stats.copied;
        else
            ++stats.skipped;
    }
    if (own)
        own->Commit();
    return stats;
}

void Database::Begin() {
    Require();
    if (m_inTransaction)
        throw Error(QStringLiteral("A transaction is already active; transactions do not nest"));
    Exec("BEGIN");
    m_inTransaction = true;
}

void Database::Commit() {
    if (!m_inTransaction)
        throw Error(QStringLiteral("No transaction is active"));
    if (sqlite3_exec(Require(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error(QString::fromUtf8(sqlite3_errmsg(m_handle)), sqlite3_extended_errcode(m_handle));
        m_inTransaction = !sqlite3_get_autocommit(m_handle);
        throw error;
    }
    m_inTransaction = false;
}

void Database::Rollback() {
    m_inTransaction = false;
    if (m_handle && !sqlite3_get_autocommit(m_handle))
        Exec("ROLLBACK");
}

} // namespace db
