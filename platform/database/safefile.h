#pragma once

// Files that root keeps in a folder other users can write (the server's
// folder belongs to its operators: set-group-id and sticky). There a name
// may hold whatever an operator put there: a symbolic link to a system file,
// a hard link, a file of their own. Root never follows such a name and acts
// on a file only through a descriptor it has checked. A regular file with one
// link owned by root cannot be renamed, removed or replaced by anyone else in
// a sticky folder, so once root made or checked it, the name stays its own.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace db {

// What stands at a name.
enum class FileKind {
    Missing,
    Regular,      // a regular file with exactly one link
    Link,         // a symbolic link
    SeveralLinks, // a regular file with more than one link
    Other,        // a folder, a pipe, a socket, a device
    Unreadable,   // open failed for another reason (errno is kept)
};

// Opens path without following a link at its last part (and never blocking
// on a pipe): the descriptor when a regular file with exactly one link stands
// there, else -1. *kind tells what stands there; *st is filled whenever the
// name was opened.
int OpenSingleFile(const QString& path, int flags, struct stat* st, FileKind* kind);

// What stands at the name (as OpenSingleFile finds it), the file left closed.
FileKind KindOf(const QString& path, struct stat* st = nullptr);

// The error text for a name that cannot be used as a file of its own.
QString RefusedFileText(const QString& path, FileKind kind);

// Makes the entries of path's folder durable: a file made or renamed there
// survives a crash. False when the folder cannot be synced.
bool SyncFolder(const QString& path);

// Makes a new, empty file beside path under a hidden name of its own
// (".<name>.<random>", made with O_CREAT|O_EXCL|O_NOFOLLOW), owned by
// owner:group (as root) with the mode: its descriptor, its name in *temp; -1
// (and nothing made) on failure.
int CreateBeside(const QString& path, mode_t mode, uid_t owner, gid_t group, QString* temp);
// Puts the file at temp in place of path: syncs it, renames it over the name
// and syncs the folder, so that after a crash the name holds either the old
// file or the whole new one. True once the name holds the new file; on
// failure temp is removed and path left as it was.
bool RenameOver(const QString& temp, const QString& path);
// Removes what an interrupted replacement of path left in its folder (the
// names CreateBeside makes for path, with their journals); the names removed.
QStringList RemoveLeftovers(const QString& path);
// Empties the regular file at path in place; anything else standing there
// (a link) gives way to an empty file (see ReplaceWithData). True when
// nothing is there or it was emptied.
bool EmptyFile(const QString& path, mode_t mode, uid_t owner, gid_t group);

// Writes all size bytes of data into the file at offset; false, with the
// reason in errno (ENOSPC when the file takes no more), when it cannot.
bool WriteAt(int fd, const char* data, size_t size, off_t offset);

// Puts at path a new file made as ReplaceWithData makes it, whose content
// write gives it through the new file's descriptor; false, with the reason in
// errno, when write cannot.
bool ReplaceWithContent(const QString& path, mode_t mode, uid_t owner, gid_t group,
                        const std::function<bool(int)>& write, QString* error = nullptr);
// Puts at path a new file owned by owner:group (as root) with the mode,
// holding the data: it is written beside the name (CreateBeside), synced and
// renamed over whatever stands there (RenameOver), so a link at the name is
// replaced, never followed. False (nothing changed) on any failure, with the
// reason in *error.
bool ReplaceWithData(const QString& path, const QByteArray& data, mode_t mode, uid_t owner, gid_t group,
                     QString* error = nullptr);
// The same with the bytes of the descriptor from, read from its start (-1:
// an empty file) and copied a piece at a time, never held whole; the holes of
// a sparse file stay holes.
bool ReplaceWithCopy(const QString& path, int from, mode_t mode, uid_t owner, gid_t group,
                     QString* error = nullptr);

// Makes the name a regular file of root's and the group's with one link and
// the mode (as root; another user only sets the mode of a file of their
// own): a file of root's keeps its content; another user's file is replaced
// by root's copy of it, so its old owner keeps no descriptor of the file root
// now answers for; a symbolic link by an empty file; a missing file is made
// empty. Nothing is followed, and what is made or renamed into the folder is
// synced there. False, with what stood there in *problem and the reason in
// *error, when the name cannot be put right (another name of the same file, a
// folder, a pipe, a failing copy). The owner and mode are synced to the disk.
bool MakeRootFile(const QString& path, mode_t mode, gid_t group, FileKind* problem = nullptr,
                  QString* error = nullptr);

// True when nobody but root can rename or replace the names in the folder of
// path: the folder is root's and, when others may write it, sticky.
bool FolderKeepsRootNames(const QString& path);

} // namespace db
