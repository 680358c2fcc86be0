#include "setup/u_operators.h"

#include "platform/operators.h"
#include "setup/qkinstall.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <acl/libacl.h>
#include <cerrno>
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
    ::close(fd);
    return ok;
}
