#include "server/console/u_serverfolder.h"

#include "platform/operators.h"
#include "platform/sysinfo.h"
#include "server/core/u_console.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Set for the console started again with the operators' group, so that it
// is started again only once.
const char restartedVariable[] = "LUMORA_OPERATOR_RESTART";
const char sgProgram[] = "/usr/bin/sg";

QString Tr(const char* text) {
    return QCoreApplication::translate("u_serverfolder", text);
}

// The command that makes the user a member of the operators' group.
QString OperatorCommand(const QString& group, const QString& user) {
    return QStringLiteral("sudo usermod -aG %1 %2").arg(group, user);
}

// The word as the shell reads it literally: as it is when it holds nothing
// the shell reads otherwise, else in single quotes (a quote as '\'').
QByteArray ShellWord(const QByteArray& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,-]+$"));
    if (plain.match(QString::fromLatin1(word)).hasMatch())
        return word;
    QByteArray quoted = word;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// The error naming the files that users outside the group can read or
// change, for an operator, who cannot put it right: an administrator
// installs the server again (its installer takes over what a former
// operator's console left there and closes the settings file to others), or
// removes the files or closes them. The copy of the installer that an
// installation keeps can only uninstall, so no command of it is named.
QString RefusedFilesText(const QStringList& files, gid_t group) {
    return Tr("Users who are not operators can read or change these files:\n%1\n\n"
              "They are not used until an administrator installs the Lumora Server again with its "
              "installer, or removes them or lets only root and the group %2 use them.")
        .arg(files.join(QLatin1Char('\n')), operators::GroupName(group));
}

// True when the process has the group, as its own or among the others.
bool CarriesGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// True when sg lets the user into the group without a password: the group
// lists the user as a member, or it is the user's own group.
bool AdmittedBySg(const passwd& user, const group& operators) {
    if (user.pw_gid == operators.gr_gid)
        return true;
    for (char** member = operators.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user.pw_name) == 0)
            return true;
    }
    return false;
}

// Runs the program again (same process, same arguments) with the group, as
// "sg GROUP -c COMMAND" runs a command for a member, with no password;
// returns only when that cannot be done. sg makes the group the process's
// own group: a second sg back to the user's own group gives the groups of a
// new login. sg is set-user-id, so the C library drops TMPDIR (with LD_* and
// the like) on the way: it is set again. Nothing reads the terminal, so no
// question can hold up the start of a desktop.
void RestartWithGroup(gid_t group) {
    const passwd* user = ::getpwuid(::geteuid());
    const struct group* operators = ::getgrgid(group);
    if (!user || !operators || !AdmittedBySg(*user, *operators))
        return;
    const QByteArray groupName(operators->gr_name);
    QByteArray command = "exec " + ShellWord(QFile::encodeName(QCoreApplication::applicationFilePath()));
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        command += ' ' + ShellWord(argument.toLocal8Bit());
    if (qEnvironmentVariableIsSet("TMPDIR"))
        command = "export TMPDIR=" + ShellWord(qgetenv("TMPDIR")) + "; " + command;
    const struct group* own = ::getgrgid(user->pw_gid);
    if (own && ::getegid() == user->pw_gid)
        command =
            QByteArray("exec ") + sgProgram + ' ' + ShellWord(own->gr_name) + " -c " + ShellWord(command);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (none < 0 || ::dup2(none, STDIN_FILENO) < 0)
        return;
    ::close(none);
    qputenv(restartedVariable, "1");
    ::execl(sgProgram, "sg", groupName.constData(), "-c", command.constData(), static_cast<char*>(nullptr));
    qunsetenv(restartedVariable);
}

} // namespace

bool MayRunServerFrom(const QString& folder) {
    gid_t group = 0;
    if (!operators::OperatorsFolder(folder, &group))
        return true;
    if (::geteuid() != 0) {
        // The group database decides: a user taken out of the group is
        // refused also by a session that still carries it. A member whose
        // session started before joining gets the group by starting again.
        const bool restarted = qEnvironmentVariableIsSet(restartedVariable);
        qunsetenv(restartedVariable);
        const bool member = operators::IsMember(::geteuid(), group);
        if (member && !restarted && !CarriesGroup(group))
            RestartWithGroup(group);
        if (!member || !CarriesGroup(group)) {
            const QString text = Tr("Only operators can use the Lumora Server on this computer.\n\n"
                                    "To make you an operator, an administrator runs:\n%1\n"
                                    "Then start the Lumora Server again.")
                                     .arg(OperatorCommand(operators::GroupName(group), platform::UserName()));
            qWarning("%s", qUtf8Printable(text));
            ShowInformation(text);
            return false;
        }
    }
    const QStringList files = operators::FilesOpenToOutsiders(folder, group);
    if (!files.isEmpty()) {
        const QString text = RefusedFilesText(files, group);
        qWarning("%s", qUtf8Printable(text));
        ShowError(text);
        return false;
    }
    return true;
}
