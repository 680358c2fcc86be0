#pragma once

#include <QString>
#include <sys/types.h>

namespace db {
class Database;
}

// The server's database at installation: created when missing, kept when it
// matches the schema script, rebuilt keeping its rows when it is outdated,
// with lumorabak.cdb as the backup that every failure restores.

// The two connections of the installer.
struct SetupDatabases {
    db::Database* database;
    db::Database* databasebak;
};

// Makes installDir + "lumorasrv.cdb" ready and writes Company and Password
// to its CONFIG table. The password of the database comes from lumorasrv.ini
// in installDir (DBKEY, CIPHERKEY; the built-in values when absent). Shows
// the failure's message in the exception box and returns false on any
// failure, after putting the backup back; rows that the new schema refused
// are counted and shown per table.
bool PrepareDatabase(SetupDatabases connections, const QString& installDir, const QString& company,
                     const QString& password);

// The value of a CONFIG setting in the open database, without one trailing
// NUL; empty when there is no such row.
QString ReadSetupConfig(db::Database& database, const QString& key);
// Inserts or updates a CONFIG setting; errors propagate.
void WriteSetupConfig(db::Database& database, const QString& key, const QString& value);

// The database password for the installation folder (from its
// lumorasrv.ini, read only as a file of its own, never through a link).
QByteArray SetupDatabasePassword(const QString& installDir);

// Why the server's data files in the installation folder cannot be used, or
// "" when they can: a link at the database's or the settings' name, another
// name of the same file, anything but a regular file, a database that is not
// root's, or what users outside the group could change (an empty journal or
// a backup of theirs excepted: those are taken over). A link at a journal's
// or the backup's name is put right, not refused.
QString ServerDataProblem(const QString& installDir, gid_t group);
