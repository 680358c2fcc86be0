#include "setup/u_operators.h"

#include "setup/qkinstall.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void SetPerms(acl_entry_t entry, mode_t bits) {
    acl_permset_t perms = nullptr;
    if (acl_get_permset(entry, &perms) != 0)
        return;
    acl_clear_perms(perms);
    if (bits & 4)
        acl_add_perm(perms, ACL_READ);
    if (bits & 2)
        acl_add_perm(perms, ACL_WRITE);
    if (bits & 1)
        acl_add_perm(perms, ACL_EXECUTE);
    acl_set_permset(entry, perms);
}

// The access list of the mode, with an entry of the group's rights for the
// user when there is one (uid 0: none).
acl_t AclOf(mode_t mode, uid_t user) {
    acl_t acl = acl_from_mode(mode);
    if (!acl || user == 0)
        return acl;
    acl_entry_t entry = nullptr;
    if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, ACL_USER) != 0 ||
        acl_set_qualifier(entry, &user) != 0) {
        acl_free(acl);
        return nullptr;
    }
    SetPerms(entry, (mode >> 3) & 7);
    if (acl_calc_mask(&acl) != 0) {
        acl_free(acl);
        return nullptr;
    }
    return acl;
}

bool SetAcl(const QByteArray& name, acl_type_t type, mode_t mode, uid_t user) {
    acl_t acl = AclOf(mode, user);
    if (!acl)
        return false;
    const bool ok = acl_set_file(name.constData(), type, acl) == 0;
    acl_free(acl);
    return ok;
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
    const passwd* pw = ::getpwuid(uid);
    if (pw)
        RunTool(QStringLiteral("usermod"),
                {QStringLiteral("-aG"), groupName, QFile::decodeName(pw->pw_name)});
}

bool ShareWithOperators(const QString& path, mode_t mode, gid_t group) {
    if (!SetMode(path, mode, group))
        return false;
    if (::geteuid() != 0)
        return true;
    uid_t user = 0;
    if (!InvokingUser(&user, nullptr, nullptr))
        user = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // The list goes onto this very file through its /proc name.
    const QByteArray name = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    if (ok && user != 0)
        ok = SetAcl(name, ACL_TYPE_ACCESS, mode, user);
    if (ok && S_ISDIR(st.st_mode))
        ok = SetAcl(name, ACL_TYPE_DEFAULT, mode & 0770, user);
    ::close(fd);
    return ok;
}
