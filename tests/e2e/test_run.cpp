// The README's start command as a person uses it on a desktop: scripts/run
// on a private X display standing in for the desktop (Xvfb, in a network
// namespace of the test), from a build folder of copied programs, with apt
// replaced by stubs that record every call. The station must get a screen of
// its own nested in the desktop, the console must be free to restart, a
// second start must install nothing and find everything as it was left. The
// machine's login manager is a mock on the test's own system bus: the run
// must never reach it.
#include "tests/e2e/e2esupport.h"
#include "tests/setup/setupfixture.h"
#include "tests/support/mocklogind.h"
#include "tests/support/xscreen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using e2e::boundMs;

const QSize desktopSize(1900, 1000);
const QSize stationSize(1024, 768); // the nested screen scripts/run asks for

// The processes running a program file, found by their executable.
QList<pid_t> ProcessesOf(const QString& program) {
    QList<pid_t> pids;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == target)
            pids << pid;
    }
    return pids;
}

QByteArrayList EnvironmentOf(pid_t pid) {
    return e2e::ReadFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
}

QString Variable(pid_t pid, const QByteArray& name) {
    for (const QByteArray& entry : EnvironmentOf(pid))
        if (entry.startsWith(QByteArray(name + '=')))
            return QString::fromUtf8(entry.mid(name.size() + 1));
    return {};
}

// Every process whose environment carries the run's mark.
QList<pid_t> ProcessesOfRun(const QByteArray& runId) {
    QList<pid_t> pids;
    if (runId.isEmpty())
        return pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric && EnvironmentOf(pid).contains("LUMORA_RUN_ID=" + runId))
            pids << pid;
    }
    return pids;
}

bool WriteScript(const QString& path, const QByteArray& text) {
    return e2e::WriteFile(path, text) &&
           QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Folders with stand-ins for apt-get and sudo that only write down how they
// were called.
class AptStubs {
public:
    AptStubs() {
        const QByteArray record = QFile::encodeName(Record());
        m_ready = WriteScript(m_dir.filePath(QStringLiteral("apt-get")),
                              "#!/bin/sh\necho \"apt-get $*\" >>'" + record + "'\n") &&
                  WriteScript(m_dir.filePath(QStringLiteral("sudo")),
                              "#!/bin/sh\necho \"sudo $*\" >>'" + record + "'\nexec \"$@\"\n");
    }
    bool Ready() const { return m_ready; }
    QString Folder() const { return m_dir.path(); }
    QString Record() const { return m_dir.filePath(QStringLiteral("calls")); }
    QByteArray Calls() const { return e2e::ReadFile(Record()); }
    QString Path() const { return Folder() + QLatin1Char(':') + qEnvironmentVariable("PATH"); }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

int RunInstallDeps(const QString& path) {
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), path);
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(testsupport::SourceDir() + QStringLiteral("/scripts/install-deps"), {});
    if (!script.waitForFinished(boundMs) || script.exitStatus() != QProcess::NormalExit)
        return -1;
    return script.exitCode();
}

TEST(InstallDeps, AsksAptOnlyForWhatIsMissing) {
    AptStubs apt;
    ASSERT_TRUE(apt.Ready());
    // Every package it names is installed here (the tests need them): apt is
    // never called, so a start needs neither root nor a network.
    ASSERT_EQ(RunInstallDeps(apt.Path()), 0);
    EXPECT_EQ(apt.Calls(), QByteArray());

    // One package missing: only that one is installed.
    ASSERT_TRUE(WriteScript(apt.Folder() + QStringLiteral("/dpkg-query"),
                            "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\n"
                            "if [ \"$last\" = xdotool ]; then printf 'unknown ok not-installed'; exit 0; fi\n"
                            "exec /usr/bin/dpkg-query \"$@\"\n"));
    ASSERT_EQ(RunInstallDeps(apt.Path()), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(apt.Calls(), QByteArray("apt-get update -qq\napt-get install -y -qq xdotool\n"));
    } else {
        EXPECT_TRUE(apt.Calls().contains("sudo apt-get install -y -qq xdotool\n"))
            << apt.Calls().toStdString();
    }
}

class RunScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() { logind = new testsupport::MockLogind(); }
    static void TearDownTestSuite() {
        delete logind;
        logind = nullptr;
    }

    void SetUp() override {
        SKIP_UNLESS_ROOT("the demo runs in a network namespace of its own");
        ASSERT_TRUE(logind->Ready()) << logind->Error().toStdString();
        logind->ClearCalls();
        ASSERT_TRUE(m_room.Ready()) << m_room.Error().toStdString();
        m_desktop = std::make_unique<e2e::VirtualDisplay>(m_room.Fd(0), desktopSize);
        ASSERT_TRUE(m_desktop->Ready());
        ASSERT_TRUE(m_apt.Ready());
        // A build folder of its own: the programs copied from the build, the
        // database and settings made there by the script.
        m_bin = m_build.File(QStringLiteral("bin"));
        ASSERT_TRUE(CopyPrograms(m_bin));

        m_environment = e2e::StationEnvironment(m_build, e2e::User{}, MachineBus());
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_environment.insert(QStringLiteral("DISPLAY"), m_desktop->Display());
        m_environment.insert(QStringLiteral("PATH"), m_apt.Path());
        m_environment.insert(QStringLiteral("LUMORA_BUILD_DIR"), m_build.Path());
        m_environment.insert(QStringLiteral("LUMORA_NO_BUILD"), QStringLiteral("1"));
    }
    void TearDown() override {
        // Whatever failed: nothing this test started runs on.
        if (m_run && m_run->state() != QProcess::NotRunning)
            Stop();
        for (pid_t pid : ProcessesOfRun(m_runId))
            ::kill(pid, SIGKILL);
    }

    // The programs scripts/run starts and the tools it uses, copied from the
    // build into a new folder.
    static bool CopyPrograms(const QString& bin) {
        if (!QDir().mkpath(bin))
            return false;
        for (const QString& name :
             {QStringLiteral("lumorasrv"), QStringLiteral("lumorasrv.eng"), QStringLiteral("lumorasrv.csy"),
              QStringLiteral("lumora"), QStringLiteral("lumora.eng"), QStringLiteral("lumora.csy"),
              QStringLiteral("makedb"), QStringLiteral("demologind")})
            if (!QFile::copy(testsupport::BinDir() + QLatin1Char('/') + name, bin + QLatin1Char('/') + name))
                return false;
        return true;
    }

    // A checkout with the scripts and programs of its own, owned by the user
    // (its build folder is build/); the environment of that user's session.
    bool MakeCheckout(e2e::ProgramFolder& checkout, const setuptest::TestUser& user,
                      QProcessEnvironment* environment) const {
        const QString scripts = checkout.File(QStringLiteral("scripts"));
        if (!QDir().mkpath(scripts) || !CopyPrograms(checkout.File(QStringLiteral("build/bin"))))
            return false;
        for (const char* script : {"run", "install-deps", "build"})
            if (!QFile::copy(testsupport::SourceDir() + QStringLiteral("/scripts/") + QLatin1String(script),
                             scripts + QLatin1Char('/') + QLatin1String(script)))
                return false;
        if (!setuptest::RunTool(QStringLiteral("chown"),
                                {QStringLiteral("-R"),
                                 QStringLiteral("%1:%2").arg(user.Uid()).arg(user.Gid()), checkout.Path()}))
            return false;
        *environment = e2e::StationEnvironment(checkout, {user.Uid(), user.Gid()}, MachineBus());
        environment->remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment->insert(QStringLiteral("DISPLAY"), m_desktop->Display());
        environment->insert(QStringLiteral("PATH"), m_apt.Path());
        environment->insert(QStringLiteral("LUMORA_BUILD_DIR"), checkout.File(QStringLiteral("build")));
        environment->insert(QStringLiteral("LUMORA_NO_BUILD"), QStringLiteral("1"));
        return true;
    }

    struct Ended {
        int code = -1;
        QByteArray output;      // standard output and error
        int stationScreens = 0; // the most "Lumora station" screens seen while a box waited
    };
    // Runs a scripts/run to its end in the desktop's network, answering the
    // boxes its console shows on the desktop.
    Ended RunToEnd(const QString& script, const QProcessEnvironment& environment,
                   const e2e::ChildOptions& options) const {
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        e2e::SetUpChild(run, options);
        run.start(script, {});
        Ended ended;
        if (!run.waitForStarted(boundMs))
            return ended;
        testsupport::WaitFor(
            [&] {
                for (const QString& box : {QStringLiteral("^Error$"), QStringLiteral("^Information$")})
                    for (const e2e::XWindow& window : m_desktop->Windows(box)) {
                        ended.stationScreens =
                            std::max(ended.stationScreens,
                                     int(m_desktop->Windows(QStringLiteral("^Lumora station$")).size()));
                        m_desktop->Keys(window.id, {QStringLiteral("Return")});
                    }
                return run.waitForFinished(500);
            },
            2 * boundMs);
        ended.output = run.readAll();
        if (run.state() != QProcess::NotRunning) {
            run.terminate();
            run.waitForFinished(boundMs);
            return ended;
        }
        ended.code = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
        return ended;
    }

    static int Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    QString Program(const QString& name) const { return m_bin + QLatin1Char('/') + name; }
    // The system bus of this machine as the run sees it: the mock's.
    static QString MachineBus() { return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"); }
    // What scripts/run printed on its terminal.
    QByteArray Output() const { return e2e::ReadFile(m_build.File(QStringLiteral("run-output"))); }

    // Starts scripts/run and waits until the station runs on its own
    // display; the console's process id and that display.
    void Start() {
        m_run = m_processes.Start(m_script, {}, m_environment, {m_room.Fd(0), {}, false, {}},
                                  m_build.File(QStringLiteral("run-output")));
        ASSERT_TRUE(m_run->waitForStarted(boundMs));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QList<pid_t> stations = ProcessesOf(Program(QStringLiteral("lumora")));
                if (stations.size() != 1 || Variable(stations[0], "DISPLAY").isEmpty())
                    return false;
                m_station = stations[0];
                m_stationDisplay = Variable(m_station, "DISPLAY");
                m_runId = Variable(m_station, "LUMORA_RUN_ID").toUtf8();
                return true;
            },
            boundMs));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return ProcessesOf(Program(QStringLiteral("lumorasrv"))).size() == 1; }, boundMs));
        m_console = ProcessesOf(Program(QStringLiteral("lumorasrv"))).first();
    }
    // Ends the run as Ctrl+C or the desktop does, and checks that every
    // program it started has ended.
    void Stop() {
        m_run->terminate();
        EXPECT_TRUE(m_run->waitForFinished(boundMs));
        EXPECT_TRUE(ProcessesOfRun(m_runId).isEmpty());
        EXPECT_TRUE(ProcessesOf(Program(QStringLiteral("lumorasrv"))).isEmpty());
        EXPECT_TRUE(ProcessesOf(Program(QStringLiteral("lumora"))).isEmpty());
        EXPECT_TRUE(ProcessesOf(Program(QStringLiteral("demologind"))).isEmpty());
        // Nothing the run did reached the machine's login manager.
        EXPECT_EQ(logind->Calls().size(), 0);
    }

    QList<e2e::XWindow> StationWindows(const QString& pattern) const {
        return e2e::Windows(m_stationDisplay, m_room.Fd(0), pattern);
    }
    bool StationLocked(const QSize& screen = stationSize) const {
        for (const e2e::XWindow& window : StationWindows(QStringLiteral("^Lumora$")))
            if (window.geometry.size() == screen)
                return true;
        return false;
    }
    bool StationInfoShown() const {
        for (const e2e::XWindow& window : StationWindows(QStringLiteral("^Lumora$")))
            if (window.geometry.size() != stationSize && !window.geometry.isEmpty())
                return true;
        return false;
    }
    // The height of a popup menu the console shows, 0 when none.
    int PopupHeight(const QString& consoleWindow) const {
        const QByteArray ids = m_desktop->Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--class"), QStringLiteral("lumorasrv")});
        for (const QByteArray& id : ids.split('\n')) {
            const QString window = QString::fromLatin1(id.trimmed());
            if (window.isEmpty() || window == consoleWindow)
                continue;
            const QByteArray shell =
                m_desktop->Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            for (const QByteArray& line : shell.split('\n'))
                if (line.startsWith("HEIGHT=") && line.mid(7).toInt() < 400)
                    return line.mid(7).toInt();
        }
        return 0;
    }
    QImage Grab(const QString& display) const {
        e2e::EnterNamespace inRoom(m_room.Fd(0));
        return testsupport::GrabXScreen(display);
    }
    // A customer presses Start on the station's screen until the session
    // opens.
    bool OpenSession() const {
        return testsupport::WaitFor(
            [&] {
                e2e::Xdotool(m_stationDisplay, m_room.Fd(0),
                             {QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("66"),
                              QStringLiteral("click"), QStringLiteral("1")});
                return testsupport::WaitFor([&] { return !StationLocked() && StationInfoShown(); }, 1000);
            },
            boundMs);
    }
    // Clicks one of the console's three menu buttons under its tool bar
    // (120 pixels each) and waits for its menu; the menu's height, 0 when
    // none came.
    int OpenConsoleMenu(const e2e::XWindow& console, int button) const {
        // The station's screen opens after the console, over it.
        m_desktop->Xdotool({QStringLiteral("windowraise"), console.id});
        m_desktop->Click(console.geometry.x() + 60 + 120 * button, console.geometry.y() + 61);
        int height = 0;
        testsupport::WaitFor([&] { return (height = PopupHeight(console.id)) > 0; }, 1000);
        return height;
    }

    static testsupport::MockLogind* logind;

    e2e::Namespaces m_room{1};
    std::unique_ptr<e2e::VirtualDisplay> m_desktop;
    AptStubs m_apt;
    e2e::ProgramFolder m_build;
    QString m_bin;
    QString m_script = testsupport::SourceDir() + QStringLiteral("/scripts/run");
    QProcessEnvironment m_environment;
    e2e::Processes m_processes;
    QProcess* m_run = nullptr;
    pid_t m_station = 0;
    pid_t m_console = 0;
    QString m_stationDisplay;
    QByteArray m_runId;
};

testsupport::MockLogind* RunScript::logind = nullptr;

TEST_F(RunScript, StationOnItsOwnScreenConsoleRestartsSecondStartKeepsAll) {
    Start();
    // The demo's database and journal are the user's alone.
    for (const char* file : {"lumorasrv.cdb", "lumorasrv.cdb-journal"})
        EXPECT_EQ(Mode(Program(QLatin1String(file))), 0600) << file;
    ASSERT_NE(m_stationDisplay, m_desktop->Display());
    // The desktop shows the console and the station's screen as two windows;
    // the lock screen covers only the nested screen.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return !m_desktop->Windows(QStringLiteral("^Lumora Server")).isEmpty() &&
                   !m_desktop->Windows(QStringLiteral("^Lumora station$")).isEmpty() && StationLocked();
        },
        boundMs));
    EXPECT_TRUE(m_desktop->Windows(QStringLiteral("^Lumora$")).isEmpty());
    const e2e::XWindow nested = m_desktop->Windows(QStringLiteral("^Lumora station$")).first();
    EXPECT_EQ(nested.geometry.size(), stationSize);
    // Beside the console, as a window manager would place it (this desktop
    // has none).
    m_desktop->Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), nested.id,
                        QStringLiteral("840"), QStringLiteral("120")});
    testsupport::WaitFor([] { return false; }, 500); // the nested screen redrawn
    testsupport::SaveArtifact(Grab(m_desktop->Display()), QStringLiteral("run-desktop.png"));
    testsupport::SaveArtifact(Grab(m_stationDisplay), QStringLiteral("run-station.png"));

    // A customer opens a session on the station's screen.
    ASSERT_TRUE(OpenSession());
    testsupport::SaveArtifact(Grab(m_desktop->Display()), QStringLiteral("run-desktop-session.png"));

    // The console restarts itself (the language menu: English): the station
    // and the run go on with the new console. The menu buttons sit side by
    // side under the tool bar, 120 pixels each; the language menu is the one
    // with two items.
    const e2e::XWindow console = m_desktop->Windows(QStringLiteral("^Lumora Server")).first();
    const pid_t first = m_console;
    const auto restarted = [&] {
        const QList<pid_t> consoles = ProcessesOf(Program(QStringLiteral("lumorasrv")));
        return consoles.size() == 1 && consoles[0] != first;
    };
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            for (int button = 0; button < 3 && !restarted(); ++button) {
                const int height = OpenConsoleMenu(console, button);
                m_desktop->Xdotool(
                    height > 0 && height < 60
                        ? QStringList{QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}
                        : QStringList{QStringLiteral("key"), QStringLiteral("Escape")});
                testsupport::WaitFor(restarted, 1000);
            }
            return restarted();
        },
        boundMs));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !m_desktop->Windows(QStringLiteral("^Lumora Server")).isEmpty(); }, boundMs));
    EXPECT_EQ(m_run->state(), QProcess::Running);
    EXPECT_EQ(ProcessesOf(Program(QStringLiteral("lumora"))), QList<pid_t>{m_station});
    Stop();

    // The second start installs nothing, keeps the database and the
    // station's settings, and the station comes back in its session.
    const QByteArray settings = e2e::ReadFile(Program(QStringLiteral("lumora.ini")));
    ASSERT_TRUE(QFileInfo::exists(Program(QStringLiteral("lumorasrv.cdb"))));
    Start();
    EXPECT_TRUE(testsupport::WaitFor([&] { return !StationLocked() && StationInfoShown(); }, boundMs));
    testsupport::SaveArtifact(Grab(m_stationDisplay), QStringLiteral("run-station-again.png"));
    EXPECT_EQ(e2e::ReadFile(Program(QStringLiteral("lumora.ini"))), settings);
    Stop();
    EXPECT_EQ(m_apt.Calls(), QByteArray());
}

TEST_F(RunScript, WithoutADisplayBothRunUnderXvfb) {
    m_environment.remove(QStringLiteral("DISPLAY"));
    Start();
    // One private screen for both, started by the script (it carries the
    // run's mark, so the end of the run is seen to end it too).
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Variable(m_console, "DISPLAY").isEmpty(); }, boundMs));
    EXPECT_EQ(Variable(m_console, "DISPLAY"), m_stationDisplay);
    EXPECT_NE(m_stationDisplay, m_desktop->Display());
    EXPECT_TRUE(testsupport::WaitFor([&] { return StationLocked(QSize(1280, 800)); }, boundMs));
    EXPECT_FALSE(e2e::Windows(m_stationDisplay, m_room.Fd(0), QStringLiteral("^Lumora Server")).isEmpty());
    Stop();
}

// The console's Shutdown reaches the demo station, and the station's request
// reaches only the login manager's stand-in of the run, which prints it on
// the run's terminal; the station goes on. Each other request prints its
// own line.
TEST_F(RunScript, StationPowerRequestsArePrintedNotDone) {
    Start();
    // The station alone has a bus of the run's own.
    const QString stationBus = Variable(m_station, "DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(stationBus.startsWith(QStringLiteral("unix:path="))) << stationBus.toStdString();
    EXPECT_NE(stationBus, MachineBus());
    EXPECT_EQ(Variable(m_console, "DBUS_SYSTEM_BUS_ADDRESS"), MachineBus());
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !m_desktop->Windows(QStringLiteral("^Lumora Server")).isEmpty() && StationLocked(); },
        boundMs));
    ASSERT_TRUE(OpenSession()); // so the station is connected

    // The operator: Control panel, Shutdown (the second item the computer
    // allows: Shutdown for the selected computer, else Shutdown all), Yes.
    const QByteArray poweredOff = "the demo station asked to power off; nothing was done\n";
    const e2e::XWindow console = m_desktop->Windows(QStringLiteral("^Lumora Server")).first();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QList<e2e::XWindow> questions = m_desktop->Windows(QStringLiteral("^Confirmation$"));
            if (!questions.isEmpty())
                m_desktop->Keys(questions.first().id, {QStringLiteral("y")});
            else if (OpenConsoleMenu(console, 0) > 0)
                m_desktop->Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                                    QStringLiteral("Return")});
            return testsupport::WaitFor([&] { return Output().contains(poweredOff); }, 1000);
        },
        boundMs));
    testsupport::SaveArtifact(Grab(m_desktop->Display()), QStringLiteral("run-desktop-shutdown.png"));
    EXPECT_EQ(logind->Calls().size(), 0);
    EXPECT_EQ(ProcessesOf(Program(QStringLiteral("lumora"))), QList<pid_t>{m_station});

    // The other requests, as the station sends them, each give one line.
    QDBusConnection bus = QDBusConnection::connectToBus(stationBus, QStringLiteral("station-bus"));
    ASSERT_TRUE(bus.isConnected());
    const struct {
        const char* method;
        QVariant argument;
        QByteArray line;
    } requests[] = {
        {"Reboot", false, "the demo station asked to reboot; nothing was done\n"},
        {"Suspend", false, "the demo station asked to suspend; nothing was done\n"},
        {"Hibernate", false, "the demo station asked to hibernate; nothing was done\n"},
        {"TerminateSession", QStringLiteral("auto"), "the demo station asked to log off; nothing was done\n"},
    };
    for (const auto& request : requests) {
        const qsizetype before = Output().count(request.line);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QLatin1String(request.method));
        call << request.argument;
        EXPECT_EQ(bus.call(call).type(), QDBusMessage::ReplyMessage) << request.method;
        EXPECT_TRUE(testsupport::WaitFor([&] { return Output().count(request.line) == before + 1; }, boundMs))
            << request.method << ": " << Output().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("station-bus"));

    // Ending the run ends the bus and its stand-in and leaves no folder.
    Stop();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stationBus.mid(QStringLiteral("unix:path=").size())).path()));
}

// A second scripts/run while one runs: in the same session, in another
// session of the same user, and another user's demo on the same port. Each
// ends with a status other than 0 and says why; none starts a station, and
// the first demo's station stays connected to its console.
TEST_F(RunScript, SecondRunEndsWithItsReasonAndLeavesTheFirstServing) {
    Start();
    ASSERT_TRUE(testsupport::WaitFor([&] { return StationLocked(); }, boundMs));
    const e2e::ChildOptions inRoom{m_room.Fd(0), {}, false, {}};

    Ended again = RunToEnd(m_script, m_environment, inRoom);
    EXPECT_NE(again.code, 0);
    EXPECT_TRUE(again.output.contains("The demo already runs in this session")) << again.output.toStdString();

    QProcessEnvironment otherSession = m_environment;
    otherSession.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_build.MakeOwned(QStringLiteral("session2"), {}));
    again = RunToEnd(m_script, otherSession, inRoom);
    EXPECT_NE(again.code, 0);
    EXPECT_TRUE(again.output.contains("The Lumora Server is already running on this computer."))
        << again.output.toStdString();
    // While its box waits, the refused run shows no station screen of its
    // own: only the first run's.
    EXPECT_EQ(again.stationScreens, 1);

    setuptest::TestUser other;
    ASSERT_TRUE(other.Exists());
    e2e::ProgramFolder checkout;
    QProcessEnvironment otherUser;
    ASSERT_TRUE(MakeCheckout(checkout, other, &otherUser));
    again = RunToEnd(testsupport::SourceDir() + QStringLiteral("/scripts/run"), otherUser,
                     {m_room.Fd(0), {}, true, {other.Uid(), other.Gid()}});
    EXPECT_NE(again.code, 0);
    EXPECT_TRUE(again.output.contains("The port 57577 cannot be used")) << again.output.toStdString();
    // Its own demo database (made by its run) is that user's alone.
    EXPECT_EQ(Mode(checkout.File(QStringLiteral("build/bin/lumorasrv.cdb"))), 0600);

    // The first run's station is the only one, and its console serves it: a
    // customer opens a session.
    EXPECT_EQ(ProcessesOf(Program(QStringLiteral("lumora"))), QList<pid_t>{m_station});
    EXPECT_TRUE(ProcessesOf(checkout.File(QStringLiteral("build/bin/lumora"))).isEmpty());
    EXPECT_EQ(m_run->state(), QProcess::Running);
    EXPECT_TRUE(OpenSession());
    Stop();
}

// Root's scripts/run in a checkout that another user built (sudo
// scripts/run) runs the demo as that user: the console serves, and the
// build's files stay theirs.
TEST_F(RunScript, RootRunsTheDemoAsTheOwnerOfTheCheckout) {
    setuptest::TestUser owner;
    ASSERT_TRUE(owner.Exists());
    e2e::ProgramFolder checkout;
    QProcessEnvironment environment;
    ASSERT_TRUE(MakeCheckout(checkout, owner, &environment));
    // What sudo keeps: the display, the path; the rest is root's.
    for (const QString& name :
         {QStringLiteral("DISPLAY"), QStringLiteral("PATH"), QStringLiteral("LUMORA_BUILD_DIR"),
          QStringLiteral("LUMORA_NO_BUILD"), QStringLiteral("LUMORA_REGISTRY_ROOT"),
          QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
          QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("CUPS_SERVER")})
        m_environment.insert(name, environment.value(name));
    m_environment.insert(QStringLiteral("SUDO_UID"), QString::number(owner.Uid()));
    m_bin = checkout.File(QStringLiteral("build/bin"));
    m_script = checkout.File(QStringLiteral("scripts/run"));
    Start();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1").arg(m_console)).ownerId(), owner.Uid());
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1").arg(m_station)).ownerId(), owner.Uid());
    EXPECT_TRUE(Output().contains(QByteArray(QByteArray("the demo runs as ") + owner.Name().toUtf8())))
        << Output().toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return StationLocked(); }, boundMs));
    EXPECT_TRUE(OpenSession());
    for (const char* file : {"lumorasrv.cdb", "lumorasrv.cdb-journal", "lumora.ini"}) {
        EXPECT_EQ(QFileInfo(Program(QLatin1String(file))).ownerId(), owner.Uid()) << file;
        EXPECT_EQ(Mode(Program(QLatin1String(file))), 0600) << file;
    }
    Stop();
}

} // namespace
