#include "platform/process.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The Windows caller asked for the normal priority class, here nice 0.
// Lowering a positive nice value needs rights the caller may lack; the child
// then keeps the caller's value. Runs in the child between fork and exec.
void NormalPriority() {
    setpriority(PRIO_PROCESS, 0, 0);
}

// Starts the program in a new session, not as our child, and returns once it
// runs (its exec succeeded). QProcess::startDetached would do the same, but
// it does not run a child modifier in this Qt version, so the priority could
// not be set.
bool StartDetached(const QString& program, const QStringList& arguments) {
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    QString path = program;
    if (!program.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(path));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec), so the parent reads end of file.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        close(status[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            const int error = errno;
            (void)!write(status[1], &error, sizeof(error));
            _exit(1);
        }
        if (grandchild > 0)
            _exit(0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        NormalPriority();
        execv(argv[0], argv.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof(error));
        _exit(127);
    }
    close(status[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(status[0], &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    close(status[0]);
    return got == 0;
}

} // namespace

bool platform::StartProgram(const QString& program, const QStringList& arguments, bool wait, int* exitCode) {
    if (exitCode)
        *exitCode = -1;
    if (program.isEmpty())
        return false;
    if (!wait)
        return StartDetached(program, arguments);

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setChildProcessModifier(&NormalPriority);
    // The child shares our standard channels, as an inherited console would;
    // nothing is buffered here however long it runs.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    if (exitCode && process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit)
        *exitCode = process.exitCode();
    return true;
}
