#pragma once

// The installed server console run as a user of the machine, for the tests
// of the installer's operators.
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "tests/e2e/e2esupport.h"
#include "tests/setup/setupfixture.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>

namespace setuptest {

// The installed console of the user, with the groups of a new login, with
// the user's own group only (a session started before the user became an
// operator) or with groups given, on the display or offscreen in a network
// of its own. It runs in a process group of its own, which goes with it: a
// console started again through sg is a child of sg.
class Console {
public:
    Console(const TestUser& user, e2e::ProgramFolder& homes, const QString& program)
        : m_user(user)
        , m_program(program) {
        m_home = homes.MakeOwned(user.Name(), {user.Uid(), user.Gid()});
        for (const char* sub : {"run", "config", "registry"}) {
            const QByteArray path = QFile::encodeName(m_home + QLatin1Char('/') + QLatin1String(sub));
            ::mkdir(path.constData(), 0700);
            [[maybe_unused]] const int owned = ::chown(path.constData(), user.Uid(), user.Gid());
        }
    }
    ~Console() {
        if (m_process) {
            if (m_group > 0)
                ::kill(-m_group, SIGKILL);
            e2e::Processes::Kill(*m_process);
            if (m_group > 0)
                WaitGroupGone(m_group);
        }
    }

    // Waits until no process of the group is left but zombies whose threads
    // have all ended: one still dying keeps the program's file busy, and an
    // installation right after could not replace it. A thread group's leader
    // shows as a zombie as soon as it has ended itself, while its other
    // threads may still be ending and holding the program's memory.
    static void WaitGroupGone(pid_t group) {
        testsupport::WaitFor(
            [group] {
                const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
                for (const QString& entry : entries) {
                    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
                    if (!stat.open(QIODevice::ReadOnly))
                        continue;
                    // pid (comm) state ppid pgrp ...: read after the comm's ")".
                    const QByteArray text = stat.readAll();
                    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                    if (fields.size() <= 2 || fields[2].toInt() != group)
                        continue;
                    const QString tasks = QStringLiteral("/proc/") + entry + QStringLiteral("/task");
                    if (fields[0] != "Z" ||
                        QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1)
                        return false;
                }
                return true;
            },
            e2e::boundMs);
    }

    // Waits (a few seconds at most) until no process runs the program, so
    // that it can be replaced.
    static void WaitProgramFree(const QString& program) {
        const QByteArray path = QFile::encodeName(program);
        testsupport::WaitFor(
            [&] {
                const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                return fd >= 0 || errno != ETXTBSY;
            },
            5000);
    }

    // The groups a new login of the user gets from the group database.
    static std::vector<gid_t> LoginGroups(const TestUser& user) {
        std::vector<gid_t> groups(64);
        int count = 64;
        ::getgrouplist(QFile::encodeName(user.Name()).constData(), user.Gid(), groups.data(), &count);
        groups.resize(static_cast<size_t>(std::max(count, 1)));
        return groups;
    }

    QString Home() const { return m_home; }

    // Qt's own options among the arguments stand in for the environment's:
    // with -platform, no QT_QPA_PLATFORM is set.
    void Start(bool newLogin, const QString& display, int netFd, const QStringList& arguments = {}) {
        Start(newLogin ? LoginGroups(m_user) : std::vector<gid_t>{m_user.Gid()}, display, netFd, arguments);
    }

    void Start(const std::vector<gid_t>& groups, const QString& display, int netFd,
               const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LUMORA_SYSROOT", "LUMORA_OPERATOR_GROUP"})
            environment.remove(QLatin1String(name));
        // No desktop bus or print server of the machine.
        for (const char* name : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
            environment.insert(QLatin1String(name),
                               QStringLiteral("unix:path=") + m_home + QStringLiteral("/none"));
        environment.insert(QStringLiteral("CUPS_SERVER"), m_home + QStringLiteral("/none"));
        environment.insert(QStringLiteral("HOME"), m_home);
        environment.insert(QStringLiteral("USER"), m_user.Name());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/run"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("LUMORA_REGISTRY_ROOT"), m_home + QStringLiteral("/registry"));
        if (arguments.contains(QStringLiteral("-platform"))) {
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.remove(QStringLiteral("DISPLAY"));
        } else if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        const uid_t uid = m_user.Uid();
        const gid_t gid = m_user.Gid();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setWorkingDirectory(m_home);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setChildProcessModifier([groups, uid, gid, netFd] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::setpgid(0, 0) != 0 || (netFd >= 0 && ::setns(netFd, CLONE_NEWNET) != 0) ||
                ::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
        m_process->start(m_program, arguments);
        ASSERT_TRUE(m_process->waitForStarted(e2e::boundMs));
        m_group = static_cast<pid_t>(m_process->processId()); // it leads a group of its own
    }

    // True once the console's window has come up.
    bool Running() const {
        return testsupport::WaitFor(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(m_home + QStringLiteral("/run/lumora/") + ServerWindowClass);
                return probe.waitForConnected(1000);
            },
            e2e::boundMs);
    }

    // The console's exit code once it has ended, asked to close as the
    // installer asks it (close) or by itself.
    int Ended(bool close) {
        if (close) {
            QLocalSocket endpoint;
            endpoint.connectToServer(m_home + QStringLiteral("/run/lumora/") + ServerWindowClass);
            const int32_t w = 77;
            if (!endpoint.waitForConnected(e2e::boundMs) ||
                endpoint.write(winmsg::EncodeMessage(
                    WM_QUITREQUEST, w, int32_t(uint32_t(CloseCheckValue(w))))) != winmsg::messageSize ||
                !endpoint.waitForBytesWritten(e2e::boundMs))
                return -1;
        }
        if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(e2e::boundMs))
            return -1;
        WaitGroupGone(m_group);
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }

    // True once the console has ended, waiting up to ms for it.
    bool Finished(int ms) const {
        return m_process->state() == QProcess::NotRunning || m_process->waitForFinished(ms);
    }

    // Sends the signal to the console (SIGTERM: the end of the session), or
    // to its whole process group (as a terminal's Ctrl+C does).
    bool Signal(int signal, bool group = false) const {
        const pid_t pid = m_process ? pid_t(m_process->processId()) : 0;
        return pid > 0 && ::kill(group ? -pid : pid, signal) == 0;
    }

    QString ErrorOutput() const { return QString::fromUtf8(m_process->readAllStandardError()); }
    // True once the console has said the text on its error output, which
    // stays there to be read.
    bool Says(const QString& text) const {
        return testsupport::WaitFor(
            [&] {
                m_process->setReadChannel(QProcess::StandardError);
                m_process->waitForReadyRead(100);
                return QString::fromUtf8(m_process->peek(1 << 16)).contains(text);
            },
            e2e::boundMs);
    }

private:
    const TestUser& m_user;
    QString m_program;
    QString m_home;
    std::unique_ptr<QProcess> m_process;
    pid_t m_group = 0;
};

} // namespace setuptest
