#include "common/qklang.h"
#include "common/u_shared.h"
#include "platform/process.h"
#include "platform/qtpaths.h"
#include "platform/winmsg.h"
#include "server/admin/f_review.h"
#include "server/console/f_lumoraserver.h"
#include "server/console/u_serverfolder.h"
#include "server/console/u_serverlock.h"
#include "server/core/dm_lumorasrv.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The end of the desktop session or of the system (SIGTERM, SIGHUP) and an
// interrupt close the server as the close request does, so every computer
// is saved. The handler only writes a byte; the main loop does the rest.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void WatchSignals(Tflumorasrv* window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof(buffer)) > 0) {
        }
        window->CloseUnattended();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// The console's exit status: 0 once it has served; NotServing when it ends
// without serving (its reason said in a box and on the error output);
// RunningHere for the silent end of a second start in the same session.
constexpr int NotServing = 1;
constexpr int RunningHere = 3;

} // namespace

int main(int argc, char* argv[]) {
    // A member whose session lacks the operators' group runs the console
    // again with it; this process then only waits and ends with it.
    RunWithOperatorsGroup(argc, argv);
    // The command line as started: the application object takes Qt's own
    // options out of it, and a restart passes them on.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    UseOnlyQtsOwnFolders();
    QApplication app(argc, argv);

    // The server answers its stations promptly even on a busy machine; a
    // user without the right keeps the normal priority.
    ::setpriority(PRIO_PROCESS, 0, -10);

    // The language comes first: the module of the stored choice, then the
    // user's value brought in line with the machine's when the user has none.
    LoadStartLanguage();
    ApplyOwnLanguage(false);
    // The settings' defaults (receipt words, item names) are texts of the
    // module: taken again now that it is loaded.
    ResetServerConfig();

    // An installed console runs only for its operators, on settings and data
    // that nobody else can change.
    if (!MayRunServerFrom(QCoreApplication::applicationDirPath()))
        return NotServing;

    // One console per user: a running one ends this start at once, before
    // any window exists, unless ADMIN asks for another.
    if (!FindCmdLineSwitch(QCoreApplication::arguments(), QStringLiteral("ADMIN")) &&
        winmsg::FindWindow(ServerWindowClass))
        return RunningHere;

    data = new Tdata();
    // The database opens before the window: while another user's console
    // holds it, or when it cannot be opened, this start says so and ends.
    if (!OpenServerDatabase(*data)) {
        delete data;
        data = nullptr;
        return NotServing;
    }
    auto* window = new Tflumorasrv();
    // A start-up that failed (the port taken) has said why: no empty window
    // is left waiting.
    if (!window->Serving()) {
        delete window;
        delete data;
        data = nullptr;
        return NotServing;
    }
    // The review window lives as long as the console (freed with it).
    CreateReviewWindow(window);
    WatchSignals(window);
    window->show();
    // A close request handled during the start-up (while its error box was
    // open) has ended the server already.
    const int result = window->IsClosed() ? 0 : window->RunEventLoop();

    // The window (and with it the single-instance endpoint) and the database
    // are released before a restart, so the new process finds both free.
    delete window;
    delete data;
    data = nullptr;
    if (RestartFlag)
        platform::StartProgram(QCoreApplication::applicationFilePath(), arguments, false);
    return result;
}
