#include "setup/u_operators.h"

#include "platform/database/safefile.h"
#include "platform/operators.h"
#include "setup/qkinstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs a system tool (from the system's own folders, never from PATH).
bool RunTool(const QString& tool, const QStringList& arguments) {
    const QString program =
        QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

std::optional<gid_t> GroupId(const QString& name) {
    const group* gr = ::getgrnam(QFile::encodeName(name).constData());
    if (!gr)
        return std::nullopt;
    return gr->gr_gid;
}

// Puts the list of the mode on the file of the descriptor (the default list
// of a folder through its /proc name, which names this very folder). A file
// system without access lists has nothing to put right.
bool SetAcl(int fd, acl_type_t type, mode_t mode) {
    acl_t acl = acl_from_mode(mode);
    if (!acl)
        return false;
    const QByteArray name = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    const bool ok =
        (type == ACL_TYPE_ACCESS ? acl_set_fd(fd, acl) : acl_set_file(name.constData(), type, acl)) == 0 ||
        errno == EOPNOTSUPP;
    acl_free(acl);
    return ok;
}

// The name of the file of a descriptor (one opened with O_PATH too), through
// which the file itself is reached whatever now stands at its name.
QByteArray DescriptorName(int fd) {
    return QByteArray("/proc/self/fd/") + QByteArray::number(fd);
}

// Takes the bits from the regular file of fd (st its state).
void TidyFile(int fd, const struct stat& st, gid_t formerGroup, gid_t group, bool keepOthersWrite) {
    mode_t mode = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    if (!keepOthersWrite)
        mode &= ~mode_t(S_IWOTH);
    // A change of owner clears the set-group-id bit; the mode goes on after.
    const bool regroup = formerGroup != 0 && formerGroup != group && st.st_gid == formerGroup &&
                         st.st_nlink == 1 && ::fchownat(fd, "", uid_t(-1), group, AT_EMPTY_PATH) == 0;
    if (!regroup && mode == (st.st_mode & 07777))
        return;
    ::chmod(DescriptorName(fd).constData(), mode);
    // Synced through a descriptor that can be synced (the one given cannot).
    const int changed = ::open(DescriptorName(fd).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (changed >= 0) {
        ::fsync(changed);
        ::close(changed);
    }
}

// The names in the folder of the descriptor (without "." and ".."); the
// descriptor itself stays open.
std::vector<QByteArray> FolderNames(int dir) {
    std::vector<QByteArray> names;
    const int listed = ::dup(dir);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    return names;
}

// Walks the folder of top and every folder below it, however deep, and
// takes the bits from each regular file. Every name is opened below the
// descriptor of its folder without following a link. A folder on another file
// system is not entered: a mount there is not the folder's (a user's mount
// runs nothing with its special bits), and one could be endless. Only the
// folder being walked is open: the walk climbs back through "..", which must
// be the folder it came from (the same device and inode); when a folder was
// moved meanwhile, the walk starts again from the top (a few times at most).
void TidyFolder(int top, gid_t formerGroup, gid_t group, bool keepOthersWrite) {
    struct Level {
        dev_t device;
        ino_t inode;
        std::vector<QByteArray> names;
        size_t next = 0;
    };
    const auto enter = [](int dir, std::vector<Level>* levels) {
        struct stat st {};
        if (::fstat(dir, &st) != 0)
            return false;
        levels->push_back({st.st_dev, st.st_ino, FolderNames(dir)});
        return true;
    };
    for (int start = 0; start < 4; ++start) {
        int dir = ::dup(top);
        std::vector<Level> levels;
        if (dir < 0 || !enter(dir, &levels)) {
            if (dir >= 0)
                ::close(dir);
            return;
        }
        bool moved = false;
        while (!levels.empty() && !moved) {
            Level& level = levels.back();
            if (level.next == level.names.size()) {
                levels.pop_back();
                if (levels.empty())
                    break;
                const int up = ::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                ::close(dir);
                dir = up;
                struct stat st {};
                moved = up < 0 || ::fstat(up, &st) != 0 || st.st_dev != levels.back().device ||
                        st.st_ino != levels.back().inode;
                continue;
            }
            const QByteArray name = level.names.at(level.next++);
            const bool topLevel = levels.size() == 1;
            const int fd = ::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0) {
                if (S_ISDIR(st.st_mode) && st.st_dev == levels.front().device) {
                    const int sub = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (sub >= 0 && enter(sub, &levels)) {
                        ::close(dir);
                        dir = sub;
                    } else if (sub >= 0) {
                        ::close(sub);
                    }
                } else if (S_ISREG(st.st_mode) && (st.st_uid != 0 || st.st_nlink == 1)) {
                    // What others could write into the server's data is
                    // judged by the installation, which refuses it: closing
                    // it here would hide that.
                    const bool data =
                        topLevel && operators::ServerDataFiles().contains(QFile::decodeName(name));
                    TidyFile(fd, st, formerGroup, group, keepOthersWrite || data);
                }
            }
            ::close(fd);
        }
        if (dir >= 0)
            ::close(dir);
        if (!moved)
            return;
    }
}

// Takes a write lock where the database engine locks the file: it fails
// while a console has the database open. The lock lasts while *lock stays
// open (its own open file, so no other descriptor of this program drops it).
bool LockDatabase(const QString& path, int* lock) {
    *lock =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*lock < 0)
        return true; // no database a console could use
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0x40000000; // the engine's pending, reserved and shared bytes
    range.l_len = 512;
    return ::fcntl(*lock, F_OFD_SETLK, &range) == 0;
}

} // namespace

QString OperatorGroupName() {
    const QString name = qEnvironmentVariable("LUMORA_OPERATOR_GROUP");
    return name.isEmpty() ? QStringLiteral("lumora") : name;
}

bool EnsureOperatorGroup(gid_t* group) {
    *group = 0;
    if (::geteuid() != 0)
        return true;
    const QString name = OperatorGroupName();
    std::optional<gid_t> id = GroupId(name);
    if (!id && RunTool(QStringLiteral("groupadd"), {QStringLiteral("--system"), name}))
        id = GroupId(name);
    if (!id)
        return false;
    *group = *id;
    return true;
}

void AddInvokingOperator(const QString& groupName) {
    uid_t uid = 0;
    if (::geteuid() != 0 || !InvokingUser(&uid, nullptr, nullptr) || uid == 0)
        return;
    // A member already (the folder's check made them one) is left as is.
    const std::optional<gid_t> group = GroupId(groupName);
    if (group && operators::IsMember(uid, *group))
        return;
    const passwd* pw = ::getpwuid(uid);
    if (pw)
        RunTool(QStringLiteral("usermod"),
                {QStringLiteral("-aG"), groupName, QFile::decodeName(pw->pw_name)});
}

bool ShareWithOperators(const QString& path, mode_t mode, gid_t group) {
    // One descriptor for the check and every change: a name an operator
    // replaces meanwhile is never followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1));
    // The owner first: changing it clears the set-group-id bit. The access
    // list of the mode drops every named entry, also those that earlier
    // versions gave the user who started the installer; the mode then sets
    // the special bits again.
    ok = ok && (::geteuid() != 0 || ::fchown(fd, 0, group) == 0) && SetAcl(fd, ACL_TYPE_ACCESS, mode) &&
         ::fchmod(fd, mode) == 0;
    // What is made in a folder later belongs to the group alone.
    if (ok && S_ISDIR(st.st_mode))
        ok = SetAcl(fd, ACL_TYPE_DEFAULT, mode & 0770);
    // Synced: after a power cut the operators still reach their data.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void TidyFolderFiles(const QString& folder, gid_t formerGroup, gid_t group, bool keepOthersWrite) {
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    TidyFolder(dir, formerGroup, group, keepOthersWrite);
    ::close(dir);
}

QString SeparateDataFiles(const QString& folder, gid_t formerGroup, gid_t group) {
    const QDir files(folder);
    int lock = -1;
    QString problem;
    for (const QString& name : operators::ServerDataFiles()) {
        const QString path = files.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Only what the group could read already is copied to a file the
        // group reads: a second name of another file (one of root's own,
        // linked here while the name was free) is refused later, untouched.
        struct stat st {};
        const bool separate = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1 &&
                              (st.st_gid == group || (formerGroup != 0 && st.st_gid == formerGroup)) &&
                              (st.st_mode & S_IRGRP) != 0 &&
                              (st.st_uid == 0 || operators::IsMember(st.st_uid, group));
        if (separate && lock < 0 && !LockDatabase(files.filePath(QStringLiteral("lumorasrv.cdb")), &lock)) {
            problem = QCoreApplication::translate("u_operators",
                                                  "%1 has another name (a hard link), which is put right "
                                                  "only while no Lumora Server uses the database. Close "
                                                  "the Lumora Server and install again.")
                          .arg(path);
        } else if (separate &&
                   !db::ReplaceWithCopy(path, fd, name == QLatin1String("lumorasrv.ini") ? 0640 : 0660, 0,
                                        group)) {
            problem = QCoreApplication::translate("u_operators",
                                                  "%1 has another name (a hard link) and cannot be made "
                                                  "a file of its own: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        ::close(fd);
        if (!problem.isEmpty())
            break;
    }
    if (lock >= 0)
        ::close(lock);
    return problem;
}
