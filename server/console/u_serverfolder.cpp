#include "server/console/u_serverfolder.h"

#include "platform/operators.h"
#include "platform/sysinfo.h"
#include "server/core/u_console.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The program's own file, as the system started it (no application object
// is needed for it).
QByteArray ProgramFile() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? QByteArray(path, n) : QByteArray();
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

// What is wrong with a file that users outside the group could reach, and
// what an administrator does about it: the remedy that works for that cause
// and that file. The installer puts right a link at a journal's or the
// backup's name, a journal or backup that is empty of changes whoever owns
// it, a settings file others can read and a second name of a file of root's
// and the group's; it refuses what outsiders may have written into the
// database, the settings or a journal's unfinished change. The copy of the
// installer that an installation keeps can only uninstall, so no command of
// it is named.
QString RefusalOf(const QString& path, operators::Exposure exposure, gid_t group) {
    const QString name = QFileInfo(path).fileName();
    const bool settings = name == QLatin1String("lumorasrv.ini");
    const bool database = name == QLatin1String("lumorasrv.cdb");
    const bool unfinished = name.endsWith(QLatin1String("-journal")) && QFileInfo(path).size() > 0;
    const QString groupName = operators::GroupName(group);
    const QString install = Tr("An administrator installs the Lumora Server again with its installer, which "
                               "makes it a file of root's and the group %2, or removes it: sudo rm %1")
                                .arg(path, groupName);
    // What others could have written: the database and the settings an
    // administrator judges; an unfinished change goes; the installer takes
    // over anything else.
    const auto written = [&](const char* judged) {
        return settings || database ? Tr(judged).arg(path, groupName)
               : unfinished         ? Tr("It holds an unfinished change, which is not played back. An "
                                                 "administrator removes it: sudo rm %1")
                                  .arg(path)
                            : install;
    };
    QString cause;
    QString remedy;
    switch (exposure) {
    case operators::Exposure::Link:
        cause = Tr("%1 is a symbolic link, not a file of its own.").arg(path);
        remedy = database ? Tr("An administrator removes the link (sudo rm %1) and puts the database "
                               "there again from a copy, or installs the Lumora Server again, which "
                               "then makes a new empty one.")
                                .arg(path)
                 : settings ? Tr("An administrator removes the link (sudo rm %1); without the file the "
                                 "Lumora Server uses its default settings.")
                                  .arg(path)
                            : install;
        break;
    case operators::Exposure::Outsider: {
        struct stat st {};
        const passwd* owner =
            ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? ::getpwuid(st.st_uid) : nullptr;
        cause = Tr("%1 belongs to %2, who is not an operator.")
                    .arg(path, owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid));
        remedy =
            written(QT_TRANSLATE_NOOP("u_serverfolder", "If its content can be trusted, an administrator "
                                                        "gives it to root: sudo chown root:%2 %1"));
        break;
    }
    case operators::Exposure::OtherName:
        cause = Tr("%1 has another name (a hard link), through which users who are not operators may "
                   "reach it.")
                    .arg(path);
        remedy = Tr("An administrator finds that name with\nsudo find / -xdev -samefile %1\nand removes "
                    "it, or installs the Lumora Server again with its installer while no Lumora Server "
                    "runs, which makes the file one of its own again.")
                     .arg(path);
        break;
    case operators::Exposure::Writable:
        cause = Tr("Users who are not operators can change %1.").arg(path);
        remedy = written(QT_TRANSLATE_NOOP("u_serverfolder",
                                           "If its content can be trusted, an administrator lets only root "
                                           "and the group %2 use it:\nsudo setfacl -b %1; sudo chown "
                                           "root:%2 %1; sudo chmod o-rwx %1"));
        break;
    case operators::Exposure::Readable:
        cause = Tr("Users who are not operators can read %1, which names the key of the database.").arg(path);
        remedy = Tr("An administrator installs the Lumora Server again with its installer, which closes "
                    "it to them, or runs:\nsudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx "
                    "%1")
                     .arg(path, groupName);
        break;
    case operators::Exposure::Unknown:
    case operators::Exposure::None:
        cause = Tr("%1 cannot be examined.").arg(path);
        break;
    }
    return remedy.isEmpty() ? cause : cause + QLatin1Char('\n') + remedy;
}

// The error naming each file that users outside the group could read or
// change, with its cause and remedy.
QString RefusedFilesText(const QList<QPair<QString, operators::Exposure>>& files, gid_t group) {
    QStringList parts{Tr("The Lumora Server does not use files that users who are not operators could read "
                         "or change:")};
    for (const auto& file : files)
        parts << RefusalOf(file.first, file.second, group);
    return parts.join(QStringLiteral("\n\n"));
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

// The started process while the console runs again with the group: sg may
// fork and wait (Debian logs the end of the group session), so the console
// can be a grandchild. It hands the signals that end a console on to the
// console itself (sg would only end itself and leave the console running),
// and ends as the console ends. The console reports its process id through
// the pipe named in its environment. As a subreaper it becomes the console's
// parent should sg end first, and so still learns its status.
volatile sig_atomic_t signalsReceived[3] = {0, 0, 0};
constexpr int forwardedSignals[3] = {SIGTERM, SIGINT, SIGHUP};

void NoteSignal(int signal) {
    for (int i = 0; i < 3; ++i)
        if (forwardedSignals[i] == signal)
            signalsReceived[i] = 1;
}

void NoteChild(int) {}

// Ends the process as the status says: the same exit code, or the same
// signal.
[[noreturn]] void EndAs(int status) {
    std::fflush(nullptr);
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::raise(WTERMSIG(status));
        ::_exit(128 + WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

[[noreturn]] void WaitForConsole(pid_t child, int report, const sigset_t& waitMask) {
    pid_t console = 0;
    QByteArray reported;
    int status = 0;
    for (;;) {
        pollfd fd{report, POLLIN, 0};
        const int ready = ::ppoll(&fd, 1, nullptr, &waitMask);
        if (ready > 0 && report >= 0) {
            char buffer[32];
            const ssize_t n = ::read(report, buffer, sizeof(buffer));
            if (n > 0)
                reported.append(buffer, n);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ::close(report);
                report = -1;
            }
            if (console == 0 && reported.contains('\n'))
                console = reported.left(reported.indexOf('\n')).toInt();
        }
        if (console > 0) {
            for (int i = 0; i < 3; ++i) {
                if (signalsReceived[i]) {
                    signalsReceived[i] = 0;
                    ::kill(console, forwardedSignals[i]);
                }
            }
        }
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
    }
    // sg ended before the console (a signal to the whole process group):
    // the console becomes this process's child once every sg between them
    // has ended.
    int consoleStatus = 0;
    while (console > 0 && console != child) {
        const pid_t ended = ::waitpid(console, &consoleStatus, 0);
        if (ended == console)
            EndAs(consoleStatus);
        if (ended < 0 && errno == ECHILD && ::kill(console, 0) == 0) {
            const timespec pause{0, 20 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        } else if (ended < 0 && errno != EINTR) {
            break;
        }
    }
    EndAs(status);
}

// Runs the program again (same arguments, Qt's own included) with the
// group, as "sg GROUP -c COMMAND" runs a command for a member, with no
// password; the process waits for it and ends with its status. Returns only
// when that cannot be done. sg makes the group the process's own group: a
// second sg back to the user's own group gives the groups of a new login. sg
// is set-user-id, so the C library drops TMPDIR (with LD_* and the like) on
// the way: it is set again. Nothing reads the terminal, so no question can
// hold up the start of a desktop.
void RunAgainWithGroup(gid_t group, int argc, char* argv[]) {
    const passwd* user = ::getpwuid(::geteuid());
    const struct group* operators = ::getgrgid(group);
    if (!user || !operators || !AdmittedBySg(*user, *operators))
        return;
    const QByteArray groupName(operators->gr_name);
    QByteArray command = "exec " + ShellWord(ProgramFile());
    for (int i = 1; i < argc; ++i)
        command += ' ' + ShellWord(QByteArray(argv[i]));
    if (qEnvironmentVariableIsSet("TMPDIR"))
        command = "export TMPDIR=" + ShellWord(qgetenv("TMPDIR")) + "; " + command;
    const struct group* own = ::getgrgid(user->pw_gid);
    if (own && ::getegid() == user->pw_gid)
        command =
            QByteArray("exec ") + sgProgram + ' ' + ShellWord(own->gr_name) + " -c " + ShellWord(command);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return;
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : forwardedSignals)
        sigaddset(&handled, signal);
    sigaddset(&handled, SIGCHLD);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none < 0 || ::dup2(none, STDIN_FILENO) < 0 || ::fcntl(report[1], F_SETFD, 0) != 0)
            ::_exit(127);
        ::setenv(restartedVariable, QByteArray::number(report[1]).constData(), 1);
        ::execl(sgProgram, "sg", groupName.constData(), "-c", command.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = NoteSignal;
    for (int signal : forwardedSignals)
        ::sigaction(signal, &action, nullptr);
    action.sa_handler = NoteChild;
    ::sigaction(SIGCHLD, &action, nullptr);
    sigset_t waitMask = before;
    for (int signal : forwardedSignals)
        sigdelset(&waitMask, signal);
    sigdelset(&waitMask, SIGCHLD);
    WaitForConsole(child, report[0], waitMask);
}

// The console run again says who it is to the process that waits for it.
void ReportToStarter(const QByteArray& channel) {
    bool number = false;
    const int fd = channel.toInt(&number);
    struct stat st {};
    if (!number || fd <= STDERR_FILENO || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
    ::close(fd);
}

} // namespace

void RunWithOperatorsGroup(int argc, char* argv[]) {
    const bool restarted = qEnvironmentVariableIsSet(restartedVariable);
    if (restarted) {
        ReportToStarter(qgetenv(restartedVariable));
        qunsetenv(restartedVariable);
        return;
    }
    gid_t group = 0;
    if (::geteuid() == 0 ||
        !operators::OperatorsFolder(QFileInfo(QFile::decodeName(ProgramFile())).path(), &group))
        return;
    if (operators::IsMember(::geteuid(), group) && !CarriesGroup(group))
        RunAgainWithGroup(group, argc, argv);
}

bool MayRunServerFrom(const QString& folder) {
    gid_t group = 0;
    if (!operators::OperatorsFolder(folder, &group))
        return true;
    if (::geteuid() != 0) {
        // The group database decides: a user taken out of the group is
        // refused also by a session that still carries it. A member whose
        // session started before joining was run again with the group.
        if (!operators::IsMember(::geteuid(), group) || !CarriesGroup(group)) {
            const QString text = Tr("Only operators can use the Lumora Server on this computer.\n\n"
                                    "To make you an operator, an administrator runs:\n%1\n"
                                    "Then start the Lumora Server again.")
                                     .arg(OperatorCommand(operators::GroupName(group), platform::UserName()));
            qWarning("%s", qUtf8Printable(text));
            ShowInformation(text);
            return false;
        }
    }
    const QList<QPair<QString, operators::Exposure>> files = operators::ExposedFiles(folder, group);
    if (!files.isEmpty()) {
        const QString text = RefusedFilesText(files, group);
        qWarning("%s", qUtf8Printable(text));
        ShowError(text);
        return false;
    }
    return true;
}
