#include "platform/operators.h"

#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace operators {

namespace {

const int readRight = 4;
const int writeRight = 2;

// The rights of an access list entry (4 read, 2 write, 1 execute).
int Rights(acl_entry_t entry) {
    acl_permset_t perms = nullptr;
    if (acl_get_permset(entry, &perms) != 0)
        return 7;
    return (acl_get_perm(perms, ACL_READ) == 1 ? readRight : 0) |
           (acl_get_perm(perms, ACL_WRITE) == 1 ? writeRight : 0) |
           (acl_get_perm(perms, ACL_EXECUTE) == 1 ? 1 : 0);
}

// The user or group an entry names.
unsigned Qualifier(acl_entry_t entry) {
    void* qualifier = acl_get_qualifier(entry);
    if (!qualifier)
        return 0;
    const unsigned id = *static_cast<const id_t*>(qualifier);
    acl_free(qualifier);
    return id;
}

bool OutsideUser(uid_t user, gid_t group) {
    return user != 0 && !IsMember(user, group);
}

bool OutsideGroup(gid_t other, gid_t group) {
    return other != group && other != 0;
}

// True when the access list of a file (owner and group in st) gives someone
// outside the group one of the rights: others, the file's group or a named
// group other than the operators' and root's, a named user outside the
// group. Named entries and the file's group count as the mask limits them.
bool ListOpensTo(acl_t acl, const struct stat& st, gid_t group, int rights) {
    int mask = 7;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK)
            mask = Rights(entry);
    }
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0)
            return true;
        const int granted = Rights(entry) & rights;
        if (granted == 0)
            continue;
        if ((tag == ACL_OTHER) ||
            (tag == ACL_GROUP_OBJ && (granted & mask) && OutsideGroup(st.st_gid, group)) ||
            (tag == ACL_GROUP && (granted & mask) && OutsideGroup(Qualifier(entry), group)) ||
            (tag == ACL_USER && (granted & mask) && OutsideUser(Qualifier(entry), group)))
            return true;
    }
    return false;
}

// Why someone other than root and the group's members has one of the rights
// on the file, or can change it some other way (WritableByOutsiders).
Exposure ExposureWith(const QString& path, gid_t group, int rights) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Exposure::None : Exposure::Unknown;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    // The list of this very file, through its /proc name.
    const QByteArray name = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    acl_t acl = known && !S_ISLNK(st.st_mode) ? acl_get_file(name.constData(), ACL_TYPE_ACCESS) : nullptr;
    ::close(fd);
    Exposure exposure = !known                                   ? Exposure::Unknown
                        : S_ISLNK(st.st_mode)                    ? Exposure::Link
                        : OutsideUser(st.st_uid, group)          ? Exposure::Outsider
                        : S_ISREG(st.st_mode) && st.st_nlink > 1 ? Exposure::OtherName
                                                                 : Exposure::None;
    if (exposure == Exposure::None) {
        // A file system without access lists: the mode is the whole list.
        if (!acl)
            acl = acl_from_mode(st.st_mode);
        if (!acl || ListOpensTo(acl, st, group, writeRight & rights))
            exposure = Exposure::Writable;
        else if (ListOpensTo(acl, st, group, readRight & rights))
            exposure = Exposure::Readable;
    }
    if (acl)
        acl_free(acl);
    return exposure;
}

} // namespace

QStringList ServerDataFiles() {
    return {QStringLiteral("lumorasrv.ini"),         QStringLiteral("lumorasrv.cdb"),
            QStringLiteral("lumorasrv.cdb-journal"), QStringLiteral("lumorabak.cdb"),
            QStringLiteral("lumorabak.cdb-journal"), QStringLiteral("lumorabak.cdb-new")};
}

bool IsMember(uid_t user, gid_t group) {
    const std::vector<gid_t> groups = platform::UserGroups(user);
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

Exposure ExposureOf(const QString& path, gid_t group, bool read) {
    return ExposureWith(path, group, read ? writeRight | readRight : writeRight);
}

bool WritableByOutsiders(const QString& path, gid_t group) {
    return ExposureOf(path, group, false) != Exposure::None;
}

QList<QPair<QString, Exposure>> ExposedFiles(const QString& folder, gid_t group) {
    QList<QPair<QString, Exposure>> files;
    for (const QString& name : ServerDataFiles()) {
        const QString path = QDir(folder).filePath(name);
        const Exposure exposure = ExposureOf(path, group, name == QLatin1String("lumorasrv.ini"));
        if (exposure != Exposure::None)
            files.append({path, exposure});
    }
    return files;
}

QString RefusedFilesText(const QStringList& files, gid_t group) {
    return QCoreApplication::translate("operators",
                                       "Users who are not operators can change these files:\n%1\n\n"
                                       "They are not used until you remove them or let only root and the "
                                       "group %2 change them.")
        .arg(files.join(QLatin1Char('\n')), GroupName(group));
}

bool OperatorsFolder(const QString& folder, gid_t* group) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_mode & S_ISGID) == 0 || st.st_gid == 0)
        return false;
    if (group)
        *group = st.st_gid;
    return true;
}

QString GroupName(gid_t group) {
    const struct group* gr = ::getgrgid(group);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(group);
}

} // namespace operators
