#include "setup/u_setupdb.h"

#include "common/qkutils.h"
#include "common/u_dbpassword.h"
#include "common/u_dbreason.h"
#include "platform/database/database.h"
#include "platform/database/safefile.h"
#include "platform/operators.h"
#include "setup/qkinstall.h"
#include "setup/u_messages.h"
#include "setup/u_operators.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString databaseName = QStringLiteral("lumorasrv.cdb");
const QString backupName = QStringLiteral("lumorabak.cdb");
const QString settingsName = QStringLiteral("lumorasrv.ini");

// The database files are the operators' to read and write: the console
// writes the database and its journal and refreshes the backup in place. The
// settings file, which names the database key, they only read.
constexpr mode_t databaseMode = 0660;
constexpr mode_t settingsMode = 0640;

// Copies the open database's file to the backup through the engine's own
// file handle, so that the exclusive lock the connection holds stays in
// force (closing any other handle of the file would drop it).
bool BackUpOpenDatabase(db::Database& database, const QString& target, gid_t group, QString* error) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(database.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return false;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 0)
        return false;
    // Copied a piece at a time, never held whole; a piece of zeros (a hole
    // of a sparse file) is left a hole.
    const auto copy = [&](int fd) {
        constexpr sqlite3_int64 chunk = 65536;
        QByteArray piece(chunk, Qt::Uninitialized);
        for (sqlite3_int64 offset = 0; offset < size; offset += chunk) {
            const int n = static_cast<int>(std::min(chunk, size - offset));
            if (file->pMethods->xRead(file, piece.data(), n, offset) != SQLITE_OK) {
                errno = EIO;
                return false;
            }
            if (std::all_of(piece.constData(), piece.constData() + n, [](char c) { return c == '\0'; }))
                continue;
            if (!db::WriteAt(fd, piece.constData(), size_t(n), off_t(offset)))
                return false;
        }
        return ::ftruncate(fd, off_t(size)) == 0;
    };
    return db::ReplaceWithContent(target, databaseMode, 0, group, copy, error);
}

// Puts the backup back in place of the database, both connections closed and
// the database's journal emptied (it would be played onto the backup). The
// copy is written beside the database and renamed over it: a crash leaves
// the one or the other, whole. False when the backup could not be put back.
bool RestoreBackup(const QString& databaseFile, const QString& backupFile, gid_t group) {
    db::FileKind kind = db::FileKind::Missing;
    const int in = db::OpenSingleFile(backupFile, O_RDONLY, nullptr, &kind);
    if (in < 0)
        return false;
    const bool restored = db::EmptyFile(databaseFile + QStringLiteral("-journal"), databaseMode, 0, group) &&
                          db::ReplaceWithCopy(databaseFile, in, databaseMode, 0, group);
    ::close(in);
    return restored;
}

// The program's tables: those the schema script makes.
QStringList ScriptTables(const QString& script) {
    static const QRegularExpression create(QStringLiteral("CREATE\\s+TABLE\\s+'?(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (auto match = create.globalMatch(script); match.hasNext();)
        tables << match.next().captured(1);
    return tables;
}

// The number of rows of each table in the open database (none for a table
// it lacks).
QVector<qint64> RowCounts(db::Database& database, const QStringList& tables) {
    const QStringList present = database.TableNames();
    QVector<qint64> counts;
    for (const QString& table : tables) {
        if (!present.contains(table, Qt::CaseInsensitive)) {
            counts << 0;
            continue;
        }
        db::Query sql(database, QStringLiteral("select count(*) as N from %1").arg(table));
        sql.Open();
        counts << sql.Int(QStringLiteral("N"));
    }
    return counts;
}

// What the engine's integrity check finds wrong in the open database, or ""
// when nothing. A check that fails or does not end in time is a finding too.
QString IntegrityProblem(db::Database& database) {
    QStringList found;
    try {
        found = database.CheckIntegrity();
    } catch (const db::Error& e) {
        return e.message();
    }
    return found == QStringList{QStringLiteral("ok")} ? QString() : found.join(QStringLiteral("; "));
}

// Why the open database must not be copied over the backup, or "" when it
// may: the backup is the operators' (a file users outside the group could
// change holds nothing to keep), opens, passes its integrity check and holds
// rows in the program's tables, while the database fails its integrity check
// or holds fewer rows than the backup in one of those tables.
QString WhyBackupIsKept(db::Database& database, db::Database& databasebak, const QString& backupFile,
                        gid_t group, const QStringList& tables) {
    QVector<qint64> kept;
    try {
        // A backup an operator's console made becomes root's first, as every
        // data file does at the end, so that root opens it.
        if (db::KindOf(backupFile) != db::FileKind::Regular ||
            operators::WritableByOutsiders(backupFile, group) ||
            !MakeRootFile(backupFile, databaseMode, group, nullptr))
            return {};
        databasebak.SetFile(backupFile);
        databasebak.Open();
        if (IntegrityProblem(databasebak).isEmpty())
            kept = RowCounts(databasebak, tables);
        databasebak.Close();
    } catch (const db::Error&) {
        // A backup that cannot be read holds nothing to keep.
        databasebak.Close();
        return {};
    }
    if (std::accumulate(kept.cbegin(), kept.cend(), qint64(0)) == 0)
        return {};
    QString problem;
    QVector<qint64> now;
    try {
        problem = IntegrityProblem(database);
        if (problem.isEmpty())
            now = RowCounts(database, tables);
    } catch (const db::Error& e) {
        problem = e.message();
    }
    if (!problem.isEmpty())
        return QCoreApplication::translate("u_setupdb",
                                           "The backup %1 was kept, not replaced: %2 fails its integrity "
                                           "check (%3). The backup holds the rows.")
            .arg(backupFile, database.File(), problem);
    QStringList fewer;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (now.at(i) < kept.at(i))
            fewer << QCoreApplication::translate("u_setupdb", "%1: %2 rows, the backup %3")
                         .arg(tables.at(i))
                         .arg(now.at(i))
                         .arg(kept.at(i));
    }
    if (fewer.isEmpty())
        return {};
    return QCoreApplication::translate("u_setupdb",
                                       "The backup %1 was kept, not replaced: %2 holds fewer rows than the "
                                       "backup (%3). The backup holds those rows.")
        .arg(backupFile, database.File(), fewer.join(QStringLiteral(", ")));
}

// The modes of the server's data files.
struct DataFile {
    QString name;
    mode_t mode;
    bool replaceable; // a link or another user's file here is put right
};

const DataFile dataFiles[] = {
    {settingsName, settingsMode, false},
    {databaseName, databaseMode, false},
    {databaseName + QStringLiteral("-journal"), databaseMode, true},
    {backupName, databaseMode, true},
    {backupName + QStringLiteral("-journal"), databaseMode, true},
};

} // namespace

QByteArray SetupDatabasePassword(const QString& installDir) {
    // Read only as a file of its own, never through a link.
    db::FileKind kind = db::FileKind::Missing;
    QByteArray text;
    const int fd = db::OpenSingleFile(installDir + settingsName, O_RDONLY, nullptr, &kind);
    QFile file;
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        text = file.readAll();
    else if (fd >= 0)
        ::close(fd);
    return DatabasePasswordOf(ParseDatabaseKeySettings(text));
}

QString ServerDataProblem(const QString& installDir, gid_t group) {
    for (const DataFile& file : dataFiles) {
        const QString path = installDir + file.name;
        struct stat st {};
        const db::FileKind kind = db::KindOf(path, &st);
        if (kind == db::FileKind::Missing || (kind == db::FileKind::Link && file.replaceable))
            continue;
        if (kind != db::FileKind::Regular)
            return db::RefusedFileText(path, kind);
        if (file.name == databaseName && ::geteuid() == 0 && st.st_uid != 0)
            return QCoreApplication::translate("u_setupdb", "%1 does not belong to root; it is not used")
                .arg(path);
        // What users outside the group could have written is not trusted:
        // neither the key the settings name nor the data. An empty journal or
        // a backup of theirs holds nothing to trust; it is taken over.
        if (operators::WritableByOutsiders(path, group) &&
            (!file.replaceable || (file.name != backupName && st.st_size > 0)))
            return operators::RefusedFilesText({path}, group);
    }
    return {};
}

QString ReadSetupConfig(db::Database& database, const QString& key) {
    db::Query sql(database, QStringLiteral("select CVALUE from CONFIG where CKEY=:CKEY"));
    sql.BindText(QStringLiteral("CKEY"), key);
    sql.Open();
    QString value;
    if (!sql.Eof()) {
        value = QString::fromUtf8(sql.Bytes(QStringLiteral("CVALUE")));
        if (value.endsWith(QChar(0)))
            value.chop(1);
    }
    sql.Close();
    return value;
}

void WriteSetupConfig(db::Database& database, const QString& key, const QString& value) {
    db::Query sql(database, QStringLiteral("select CKEY from CONFIG where CKEY=:CKEY"));
    sql.BindText(QStringLiteral("CKEY"), key);
    sql.Open();
    const bool found = !sql.Eof();
    sql.SetSql(found ? QStringLiteral("update CONFIG set CVALUE=:CVALUE where CKEY=:CKEY")
                     : QStringLiteral("insert into CONFIG (CKEY, CVALUE) values (:CKEY, :CVALUE)"));
    sql.BindText(QStringLiteral("CKEY"), key);
    sql.BindText(QStringLiteral("CVALUE"), value);
    sql.Execute();
    sql.Close();
}

bool PrepareDatabase(SetupDatabases connections, const QString& installDir, const QString& company,
                     const QString& password) {
    db::Database& database = *connections.database;
    db::Database& databasebak = *connections.databasebak;
    const WaitCursor cursor;
    const QString databaseFile = installDir + databaseName;
    const QString backupFile = installDir + backupName;
    bool backedUp = false;
    bool replaced = false; // the database at its name is a new file
    QStringList skipped;
    QStringList leftOut; // tables of the old database the new one leaves out
    QStringList notes;
    // The operators' group of the folder (root's for any other folder).
    gid_t group = 0;
    operators::OperatorsFolder(installDir, &group);
    try {
        const QString problem = ServerDataProblem(installDir, group);
        if (!problem.isEmpty())
            throw db::Error(problem);
        const QString script = ResourceToString(QStringLiteral("SQL"), QStringLiteral("LUMORASRV"));
        if (script.trimmed().isEmpty())
            throw db::Error(
                QCoreApplication::translate("u_setupdb", "The database schema script is missing"));
        const QByteArray databasePassword = SetupDatabasePassword(installDir);
        database.SetFile(databaseFile);
        database.SetPassword(databasePassword);
        databasebak.SetPassword(databasePassword);
        const bool exists = database.FileExists();
        // The lock first: a database in use is neither copied nor
        // restored over, and what a killed run left is not taken for a file
        // another run is still writing.
        if (exists)
            database.Open();
        QStringList leftovers;
        for (const DataFile& file : dataFiles)
            leftovers << db::RemoveLeftovers(installDir + file.name);
        if (!leftovers.isEmpty())
            notes << QCoreApplication::translate(
                         "u_setupdb", "Files that an interrupted installation left were removed: %1")
                         .arg(leftovers.join(QStringLiteral(", ")));
        // A console's backup copy left half way is never the only copy of its
        // rows (the console deletes nothing until its backup is whole); the
        // backup is judged and made here, so that copy must not replace it
        // later, not even after a power cut.
        if (::unlink(QFile::encodeName(backupFile + QStringLiteral("-new")).constData()) == 0)
            db::SyncFolder(backupFile);

        // The new database is built beside the old one, which stays untouched
        // and locked, and only then renamed over it: at any moment the name
        // holds one whole database. Its rows come from the old database; the
        // company and the password are written in the same transaction.
        const auto rebuild = [&](const QStringList& tables, bool keepRefused) {
            db::Database rebuilt;
            rebuilt.SetPassword(databasePassword);
            rebuilt.CreateBeside(databaseFile, databaseMode, group);
            try {
                db::Transaction transaction(rebuilt);
                rebuilt.ExecuteScript(script);
                for (const QString& table : tables) {
                    // A table the programs did not make (an operator's, with
                    // an untyped column or an expression index) is left out:
                    // its definition is not the schema script's to run.
                    if (!database.MadeByScript(table)) {
                        leftOut << table;
                        continue;
                    }
                    const db::CopyStats stats = rebuilt.CopyRowsFrom(database, table);
                    if (stats.skipped > 0)
                        skipped << QStringLiteral("%1: %2").arg(table).arg(stats.skipped);
                }
                if (keepRefused && !skipped.isEmpty())
                    throw db::Error(QCoreApplication::translate(
                                        "u_setupdb", "The new database refuses rows that only %1 holds (%2); "
                                                     "it was left as it was")
                                        .arg(databaseFile, skipped.join(QStringLiteral(", "))));
                WriteSetupConfig(rebuilt, QStringLiteral("Company"), company);
                WriteSetupConfig(rebuilt, QStringLiteral("Password"), password);
                transaction.Commit();
                rebuilt.MoveOver(databaseFile);
            } catch (...) {
                rebuilt.Close();
                if (rebuilt.File() != databaseFile) {
                    ::unlink(QFile::encodeName(rebuilt.File()).constData());
                    ::unlink(QFile::encodeName(rebuilt.File() + QStringLiteral("-journal")).constData());
                }
                throw;
            }
            replaced = true;
        };

        if (exists) {
            const QStringList tables = database.TableNames();
            QString exported;
            for (qsizetype i = tables.size() - 1; i >= 0; --i)
                exported += database.ExportDefinition(tables.at(i));
            // A backup that holds more than the database is never replaced
            // by it.
            const QString kept =
                WhyBackupIsKept(database, databasebak, backupFile, group, ScriptTables(script));
            QString backupError;
            if (kept.isEmpty())
                backedUp = BackUpOpenDatabase(database, backupFile, group, &backupError);
            else
                notes << kept;
            if (db::SqlSignature(exported) != db::SqlSignature(script)) {
                if (!backedUp && kept.isEmpty())
                    throw EInOutError(
                        QCoreApplication::translate("u_setupdb", "Could not create a database backup") +
                        (backupError.isEmpty() ? QString() : QStringLiteral(": ") + backupError));
                rebuild(tables, !kept.isEmpty());
            } else {
                db::Transaction transaction(database);
                WriteSetupConfig(database, QStringLiteral("Company"), company);
                WriteSetupConfig(database, QStringLiteral("Password"), password);
                transaction.Commit();
            }
        } else {
            rebuild({}, false);
        }
        database.Close();
        // Every data file is root's and the group's, with its mode; a link
        // or another user's file left at one of the names is put right.
        for (const DataFile& file : dataFiles) {
            const QString path = installDir + file.name;
            db::FileKind kind = db::KindOf(path);
            if (kind == db::FileKind::Missing)
                continue;
            if (kind == db::FileKind::Link && !file.replaceable)
                throw db::Error(db::RefusedFileText(path, kind));
            if (!MakeRootFile(path, file.mode, group, &kind) || !ShareWithOperators(path, file.mode, group))
                throw db::Error(db::RefusedFileText(path, kind));
        }
    } catch (const std::exception& e) {
        database.Close();
        databasebak.Close();
        const auto* engine = dynamic_cast<const db::Error*>(&e);
        QString text = engine ? DatabaseReasonText(engine->code(), QString::fromUtf8(e.what()))
                              : QString::fromUtf8(e.what());
        if (engine && engine->IsRefusal())
            qWarning("%s", qUtf8Printable(text));
        if (backedUp && !RestoreBackup(databaseFile, backupFile, group) && replaced)
            text += QStringLiteral("\n\n") +
                    QCoreApplication::translate("u_setupdb", "The backup %1 could not be copied back; it "
                                                             "holds the database as it was before")
                        .arg(backupFile);
        if (!notes.isEmpty())
            text += QStringLiteral("\n\n") + notes.join(QStringLiteral("\n\n"));
        ShowExceptionBox(text);
        return false;
    }
    if (!leftOut.isEmpty())
        notes.prepend(QCoreApplication::translate("u_setupdb",
                                                  "Tables that Lumora did not make were left out of the new "
                                                  "database %1: %2")
                          .arg(databaseFile, leftOut.join(QStringLiteral(", "))) +
                      (backedUp ? QStringLiteral("\n\n") + QCoreApplication::translate(
                                                               "u_setupdb", "The old database is kept as %1")
                                                               .arg(backupFile)
                                : QString()));
    if (!skipped.isEmpty())
        notes.prepend(
            QCoreApplication::translate("u_setupdb", "Rows that the new database refused were left out:") +
            QStringLiteral("\n") + skipped.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
            QCoreApplication::translate("u_setupdb", "The old database is kept as %1").arg(backupFile));
    if (!notes.isEmpty())
        InfoBox(notes.join(QStringLiteral("\n\n")));
    return true;
}
