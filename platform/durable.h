#pragma once

// Files that survive a power cut. A file's data, its owner, mode and access
// list reach the disk only when the file is synced; a name made, renamed or
// removed in a folder only when the folder is synced. A cut before that
// brings back what the disk held, whatever the program saw: an earlier
// version of a replaced file, no file at a new name, a file of root's where
// the operators' group was given it.

#include <QString>
#include <QStringList>

class QSaveFile;

namespace durable {

// Syncs the file or folder at path itself (never through a link at its last
// part): its data and its owner, mode and access list. False when it cannot
// be opened or synced.
bool SyncPath(const QString& path);

// Syncs the folder that holds path: a name made, renamed or removed there
// lasts. False when the folder cannot be synced.
bool SyncFolderOf(const QString& path);

// Makes the folder with its missing parents, each new folder synced and
// synced into the folder it was made in; the folders made, outermost first,
// in *made. True when the folder exists afterwards and what was made lasts.
bool MakeFolders(const QString& folder, QStringList* made = nullptr);

// Commits an open QSaveFile so that after a power cut its name holds either
// the file it replaced or the whole new one: the new file is synced, renamed
// over the name and its folder synced (a file written in place, where no
// file could be made beside it, is synced there). False when any step
// fails; the writing is then cancelled when it was not committed yet.
bool Commit(QSaveFile& file);

} // namespace durable
