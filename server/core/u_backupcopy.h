#pragma once

#include <QByteArray>
#include <QString>

// The console's backup copy of the database file. In the server's folder
// (root's, set-group-id and sticky, shared by the operators) an operator
// cannot rename over or remove the backup that root or another operator
// made; it can only be rewritten in place. So the new copy is first written
// whole into a file of its own beside it (the backup's name with "-new"),
// sealed at its end with its length and checksum, and only then copied over
// the backup. Whatever stops the work (a full disk, a write error, a kill),
// the old backup or the sealed new copy is there afterwards; the next backup
// or the next opening of the database finishes a copy that was left sealed.

// The content of the new copy: the data, then its seal.
QByteArray SealedBackupCopy(const QByteArray& data);

// The name of the new copy beside the backup.
QString PendingBackupPath(const QString& backupPath);

// Makes the backup a copy of the database file, as described above. False,
// with the reason in error, when the copy could not be made; the backup is
// then as it was, or its sealed new copy is left to finish the work.
bool WriteBackupCopy(const QString& databasePath, const QString& backupPath, QString* error = nullptr);

// Finishes a copy of the database that an earlier backup sealed but could
// not put in place, and removes (or, when another operator's, empties) an
// unsealed one or one larger than a copy of the database can be (which is
// never read). True when nothing is left to do.
bool FinishPendingBackup(const QString& databasePath, const QString& backupPath, QString* error = nullptr);
