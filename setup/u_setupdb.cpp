#include "setup/u_setupdb.h"

#include "common/qkutils.h"
#include "common/u_dbpassword.h"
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
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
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
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    constexpr sqlite3_int64 chunk = 65536;
    for (sqlite3_int64 offset = 0; offset < size; offset += chunk) {
        const int n = static_cast<int>(std::min(chunk, size - offset));
        if (file->pMethods->xRead(file, data.data() + offset, n, offset) != SQLITE_OK)
            return false;
    }
    return db::ReplaceWithData(target, data, databaseMode, 0, group, error);
}

// Puts the backup back in place of the database, both connections closed and
// the database's journal emptied (it would be played onto the backup).
void RestoreBackup(const QString& databaseFile, const QString& backupFile, gid_t group) {
    db::FileKind kind = db::FileKind::Missing;
    const int in = db::OpenSingleFile(backupFile, O_RDONLY, nullptr, &kind);
    if (in < 0)
        return;
    QFile backup;
    if (!backup.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in);
        return;
    }
    const QByteArray data = backup.readAll();
    // The journal, whoever left it, becomes root's and is emptied.
    const QString journal = databaseFile + QStringLiteral("-journal");
    if (db::KindOf(journal) != db::FileKind::Missing) {
        if (!MakeRootFile(journal, databaseMode, group))
            return;
        const int fd = db::OpenSingleFile(journal, O_WRONLY, nullptr, &kind);
        const bool emptied = fd >= 0 && ::ftruncate(fd, 0) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!emptied)
            return;
    }
    db::ReplaceWithData(databaseFile, data, databaseMode, 0, group);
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
    QStringList skipped;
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
        if (database.FileExists()) {
            // The lock first: a database in use is neither copied nor
            // restored over.
            database.Open();
            QString backupError;
            backedUp = BackUpOpenDatabase(database, backupFile, group, &backupError);
            const QStringList tables = database.TableNames();
            QString exported;
            for (qsizetype i = tables.size() - 1; i >= 0; --i)
                exported += database.ExportDefinition(tables.at(i));
            if (db::SqlSignature(exported) != db::SqlSignature(script)) {
                if (!backedUp)
                    throw EInOutError(
                        QCoreApplication::translate("u_setupdb", "Could not create a database backup") +
                        (backupError.isEmpty() ? QString() : QStringLiteral(": ") + backupError));
                database.Close();
                database.CreateEmpty();
                database.ExecuteScript(script);
                databasebak.SetFile(backupFile);
                databasebak.SetPassword(databasePassword);
                databasebak.Open();
                const QStringList backupTables = databasebak.TableNames();
                for (const QString& table : tables) {
                    if (!backupTables.contains(table))
                        continue;
                    const db::CopyStats stats = database.CopyRowsFrom(databasebak, table);
                    if (stats.skipped > 0)
                        skipped << QStringLiteral("%1: %2").arg(table).arg(stats.skipped);
                }
                databasebak.Close();
            }
        } else {
            database.CreateEmpty();
            database.ExecuteScript(script);
        }
        try {
            WriteSetupConfig(database, QStringLiteral("Company"), company);
            WriteSetupConfig(database, QStringLiteral("Password"), password);
        } catch (...) {
            database.Close();
            throw;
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
        ShowExceptionBox(QString::fromUtf8(e.what()));
        if (backedUp)
            RestoreBackup(databaseFile, backupFile, group);
        return false;
    }
    if (!skipped.isEmpty())
        InfoBox(
            QCoreApplication::translate("u_setupdb", "Rows that the new database refused were left out:") +
            QStringLiteral("\n") + skipped.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
            QCoreApplication::translate("u_setupdb", "The old database is kept as %1").arg(backupFile));
    return true;
}
