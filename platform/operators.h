#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// The operators of an installed server: the members of the group that owns
// the server's folder. Only they may read or change the files that hold the
// server's data and name its database key.
namespace operators {

// The files of the server folder that only operators may change: the
// settings file (it names the database key), the database, its backup,
// their journals and the backup's new copy.
QStringList ServerDataFiles();

// True when the user is a member of the group (as primary or supplementary
// group in the group database).
bool IsMember(uid_t user, gid_t group);

// How users outside the group could reach a file, the first that holds.
enum class Exposure {
    None,      // only root and the group's members (or the file is missing)
    Unknown,   // the file cannot be examined
    Link,      // a symbolic link stands at the name
    Outsider,  // the file belongs to a user outside the group
    OtherName, // the file has another name (a hard link), maybe where others reach it
    Writable,  // its mode or access list lets others, another group or a user outside write it
    Readable,  // the same for reading (asked only of the settings file)
};

// Why someone other than root and the group's members can change the file
// (also read it when read is true), or Exposure::None.
Exposure ExposureOf(const QString& path, gid_t group, bool read);

// True when someone other than root and the members of the group can change
// the file: it is a link, a file with more than one name (a hard link
// elsewhere is another way in), owned by a user outside the group, or its
// mode or access list lets others, another group, or a named user or group
// outside the group write it. A missing file is not.
bool WritableByOutsiders(const QString& path, gid_t group);

// The server data files of the folder ("/" ended or not) that users outside
// the group can change, and the settings file when they can read it (it
// names the database key): what the console refuses to use, as full paths
// with the reason of each.
QList<QPair<QString, Exposure>> ExposedFiles(const QString& folder, gid_t group);

// The error naming the files that users outside the group can change, which
// are therefore not used.
QString RefusedFilesText(const QStringList& files, gid_t group);

// The group of a server folder that belongs to the operators (set-group-id,
// and a group other than root's): true and the group in *group; false for
// any other folder (a developer's build, a test folder).
bool OperatorsFolder(const QString& folder, gid_t* group);

// The name of a group, or its number when it has none.
QString GroupName(gid_t group);

} // namespace operators
