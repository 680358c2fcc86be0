// A whole customer session between the server and the real station program,
// each in a network namespace of its own joined by a veth pair; the station
// also has a host name of its own and a private X display. The server runs
// in this test program (entered into its namespace first), so the bill can
// be paid through the payment code as the operator's Pay does. The lines on
// the wire are read by a tap between the two; the station's windows are read
// from its display; its power requests go to a mock login manager.
#include "common/messagebox.h"
#include "common/u_dbpassword.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_pay.h"
#include "server/console/f_lumoraserver.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_stationlink.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/mocklogind.h"

#include <gtest/gtest.h>

namespace {

using e2e::boundMs;
using e2e::WireTap;

constexpr uint16_t serverPort = 57577; // the server's own namespace: the default port is free
constexpr uint16_t tapPort = 57578;    // where the station dials: the tap

tcomputer* Computer(const QString& name) {
    for (tcomputer* computer : ComputerList)
        if (computer->ComputerName == name)
            return computer;
    return nullptr;
}

// The server of the room, started and ended as its program does.
class Server {
public:
    explicit Server(const e2e::ProgramFolder& folder)
        : m_folder(folder) {}
    ~Server() { Stop(); }
    bool Start() {
        const QString ini = m_folder.File(QStringLiteral("lumorasrv.ini"));
        data = new Tdata(m_folder.File(QStringLiteral("lumorasrv.cdb")),
                         m_folder.File(QStringLiteral("lumorabak.cdb")), DatabasePasswordFor(ini));
        m_window = std::make_unique<Tflumorasrv>(ini);
        m_window->show();
        return m_window->tcpserver->IsActive() && msgbox::TakeShown().isEmpty();
    }
    // The close request's path: every computer saved, the stations cut off,
    // the window and the data module freed.
    void Stop() {
        if (!m_window)
            return;
        m_window->CloseApplication(false);
        m_window.reset();
        BillList.Clear();
        ComputerList.Clear();
        delete data;
        data = nullptr;
    }

private:
    const e2e::ProgramFolder& m_folder;
    std::unique_ptr<Tflumorasrv> m_window;
};

// What the station's display shows: the full-screen lock screen and the
// small info window (both are titled after the program).
struct Screen {
    bool locked = false;
    bool info = false;
    bool operator==(const Screen&) const = default;
};

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A receipt finds no printer; the machine's print server is never
        // asked.
        qputenv("CUPS_SERVER", (testsupport::TempRoot() + QStringLiteral("/no-cupsd")).toUtf8());
        logind = new testsupport::MockLogind();
    }
    static void TearDownTestSuite() {
        delete logind;
        logind = nullptr;
    }

    Screen Look() const {
        Screen screen;
        for (const e2e::XWindow& window : m_display->Windows(QStringLiteral("^Lumora$"))) {
            if (window.geometry.size() == m_display->ScreenSize())
                screen.locked = true;
            else if (!window.geometry.isEmpty())
                screen.info = true;
        }
        return screen;
    }
    bool WaitForScreen(const Screen& expected) const {
        return testsupport::WaitFor([&] { return Look() == expected; }, boundMs);
    }

    // The customer presses Start on the lock screen until the station asks
    // for a session: a click before the station has shown the button finds
    // only the picture.
    bool PressStart(const WireTap& tap) const {
        const int asked = WireTap::Count(tap.fromStation, "LOGINREQ ");
        return testsupport::WaitFor(
            [&] {
                m_display->Click(40, 66); // inside the Start button at (16, 56)
                return testsupport::WaitFor(
                    [&] { return WireTap::Count(tap.fromStation, "LOGINREQ ") > asked; }, 1000);
            },
            boundMs);
    }

    // The customer presses Logout in the info window and confirms, until the
    // station has sent its LOGOUT.
    bool LogOut(const WireTap& tap) const {
        return LogOut([&] { return WireTap::Count(tap.fromStation, "LOGOUT ") > 0; });
    }
    bool LogOut(const std::function<bool()>& done) const {
        return testsupport::WaitFor(
            [&] {
                const QList<e2e::XWindow> questions = m_display->Windows(QStringLiteral("Confirmation"));
                if (!questions.isEmpty())
                    m_display->Keys(questions.first().id, {QStringLiteral("Return")});
                else
                    for (const e2e::XWindow& window : m_display->Windows(QStringLiteral("^Lumora$")))
                        if (window.geometry.size() != m_display->ScreenSize())
                            m_display->Keys(window.id, {QStringLiteral("space")});
                return testsupport::WaitFor(done, 1000);
            },
            boundMs);
    }

    // The server in its namespace (this thread stays there), the tap, and
    // the station program on its own display, locked and registered as PC07
    // and offered Start.
    void OpenRoom() {
        ASSERT_TRUE(logind->Ready()) << logind->Error().toStdString();
        m_room = std::make_unique<e2e::Namespaces>(2); // the server's and the station's
        ASSERT_TRUE(m_room->Ready()) << m_room->Error().toStdString();
        m_serverFolder = std::make_unique<e2e::ProgramFolder>();
        ASSERT_TRUE(e2e::MakeServerFiles(*m_serverFolder, serverPort));
        m_inServerNamespace = std::make_unique<e2e::EnterNamespace>(m_room->Fd(0));
        ASSERT_TRUE(m_inServerNamespace->Entered());
        m_server = std::make_unique<Server>(*m_serverFolder);
        ASSERT_TRUE(m_server->Start());
        m_tap = std::make_unique<WireTap>(QHostAddress(QStringLiteral("10.77.0.1")), tapPort,
                                          QHostAddress::LocalHost, serverPort);
        ASSERT_TRUE(m_tap->Listening());

        m_display = std::make_unique<e2e::VirtualDisplay>(m_room->Fd(1));
        ASSERT_TRUE(m_display->Ready());
        m_stationFolder = std::make_unique<e2e::ProgramFolder>();
        ASSERT_TRUE(m_stationFolder->CopyProgram(QStringLiteral("lumora")));
        ASSERT_TRUE(e2e::WriteFile(m_stationFolder->File(QStringLiteral("lumora.ini")),
                                   "server=10.77.0.1\r\nport=" + QByteArray::number(tapPort) +
                                       "\r\nlogin=enable\r\nshutdown=disable\r\n"));
        m_processes = std::make_unique<e2e::Processes>();
        StartStation();
        ASSERT_TRUE(WaitForScreen({true, false}));
        ASSERT_TRUE(
            testsupport::WaitFor([&] { return WireTap::Count(m_tap->toStation, "PAY ") == 1; }, boundMs))
            << m_tap->toStation.join('|').toStdString();
    }

    // The station program (again), with the same home and settings.
    void StartStation() {
        QProcessEnvironment environment = e2e::StationEnvironment(
            *m_stationFolder, e2e::User{}, qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display->Display());
        // Run by root, so with ADMIN: one station, its single-instance test
        // is not what is looked at here.
        m_station =
            m_processes->Start(m_stationFolder->File(QStringLiteral("lumora")), {QStringLiteral("-admin")},
                               environment, {m_room->Fd(1), "pc07", false, {}});
        ASSERT_TRUE(m_station->waitForStarted(boundMs));
    }

    static testsupport::MockLogind* logind;
    // Ended in the reverse order: the station first, the namespaces last.
    std::unique_ptr<e2e::Namespaces> m_room;
    std::unique_ptr<e2e::ProgramFolder> m_serverFolder;
    std::unique_ptr<e2e::EnterNamespace> m_inServerNamespace;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<WireTap> m_tap;
    std::unique_ptr<e2e::VirtualDisplay> m_display;
    std::unique_ptr<e2e::ProgramFolder> m_stationFolder;
    std::unique_ptr<e2e::Processes> m_processes;
    QProcess* m_station = nullptr;
};

testsupport::MockLogind* SessionTest::logind = nullptr;

TEST_F(SessionTest, StartToPaymentThroughARestartThenPowerAndKill) {
    SKIP_UNLESS_ROOT("server and station run in network namespaces of their own");
    // Locked, connected and registered by its own name; ready for a
    // customer, so Start is offered. The SHUTDOWN setting is off: the station
    // blocks the system's shutdown while it runs.
    OpenRoom();
    if (HasFatalFailure())
        return;
    WireTap& tap = *m_tap;
    Server& server = *m_server;
    QProcess* station = m_station;
    ASSERT_GE(tap.fromStation.size(), 2);
    EXPECT_TRUE(tap.fromStation[0].startsWith("XHKEY "));
    EXPECT_EQ(tap.fromStation[1], QByteArray("NAME PC07"));
    EXPECT_EQ(WireTap::Words(tap.toStation),
              QList<QByteArray>({"XHKEY", "TAKEN", "PASSWORD", "TIME", "PRICE", "LIMIT", "LOGOUT", "PAY"}));
    tcomputer* pc = Computer(QStringLiteral("PC07"));
    ASSERT_NE(pc, nullptr);
    EXPECT_NE(pc->PeerThread, nullptr);
    EXPECT_EQ(pc->Login, 0);
    bool blocked = false;
    for (const auto& [method, arguments] : logind->Calls())
        blocked = blocked ||
                  (method == QStringLiteral("Inhibit") && arguments.size() == 4 &&
                   arguments[0] == QStringLiteral("shutdown") && arguments[3] == QStringLiteral("block"));
    EXPECT_TRUE(blocked);

    // The customer's Start opens a session: the station unlocks and shows
    // its time, price and limit.
    qsizetype mark = tap.toStation.size();
    ASSERT_TRUE(PressStart(tap));
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return WireTap::Words(tap.toStation).count("LOGIN") == 1; }, boundMs));
    EXPECT_TRUE(IsInSession(*pc));
    const timestamp login = pc->Login;
    EXPECT_NE(login, 0);
    ASSERT_TRUE(WaitForScreen({false, true}));
    const QList<QByteArray> pushed = WireTap::Words(tap.toStation, mark);
    EXPECT_EQ(pushed.mid(0, 11), QList<QByteArray>({"TIME", "PRICE", "LIMIT", "TIME", "PRICE", "LIMIT",
                                                    "TIME", "PRICE", "LIMIT", "LOGIN", "ONLOGIN"}));

    // The server goes away mid-session and comes back: the station stays
    // unlocked all along, registers again and is given its running session.
    const int connectionsBefore = tap.connections;
    server.Stop();
    ASSERT_TRUE(server.Start());
    pc = nullptr;
    bool steady = true;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            steady = steady && Look() == Screen{false, true};
            tcomputer* again = Computer(QStringLiteral("PC07"));
            return again && again->PeerThread && WireTap::Words(tap.toStation).count("LOGIN") == 2;
        },
        boundMs));
    EXPECT_TRUE(steady);
    EXPECT_EQ(tap.connections, connectionsBefore + 1);
    EXPECT_EQ(WireTap::Count(tap.fromStation, "NAME PC07"), 2);
    EXPECT_EQ(WireTap::Count(tap.fromStation, "LOGINREQ "), 1);
    pc = Computer(QStringLiteral("PC07"));
    EXPECT_TRUE(IsInSession(*pc));
    EXPECT_EQ(lumoraclock::ToMs(pc->Login), lumoraclock::ToMs(login));
    EXPECT_EQ(Look(), (Screen{false, true}));

    // The customer logs out: locked again, the bill waits for the operator,
    // no Start while it is unpaid.
    mark = tap.toStation.size();
    ASSERT_TRUE(LogOut(tap));
    ASSERT_TRUE(WaitForScreen({true, false}));
    // The station locks as soon as the customer confirms; the server's
    // answer follows.
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return WireTap::Count(tap.toStation, "ONLOGOUT ") == 1; }, boundMs));
    EXPECT_FALSE(IsInSession(*pc));
    EXPECT_NE(pc->Logout, 0);
    Tfbill* bill = FindBillByComputer(pc);
    ASSERT_NE(bill, nullptr);
    EXPECT_LT(bill->BillNo, 0);
    const QList<QByteArray> ended = WireTap::Words(tap.toStation, mark);
    const qsizetype at = ended.indexOf("LOGOUT");
    ASSERT_GE(at, 0);
    EXPECT_EQ(ended.value(at + 1), QByteArray("ONLOGOUT"));
    EXPECT_EQ(WireTap::Count(tap.toStation, "PAY "), 1);

    // Paid: the station hears of it and offers Start again, which opens the
    // next session.
    mark = tap.toStation.size();
    EXPECT_GT(CloseBill(bill, false), 0);
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    ASSERT_TRUE(testsupport::WaitFor([&] { return WireTap::Count(tap.toStation, "ONPAY ") == 1; }, boundMs));
    EXPECT_EQ(WireTap::Words(tap.toStation, mark), QList<QByteArray>({"PAY", "ONPAY"}));
    EXPECT_EQ(FindBillByComputer(pc), nullptr);
    ASSERT_TRUE(PressStart(tap));
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return WireTap::Words(tap.toStation).count("LOGIN") == 3; }, boundMs));
    ASSERT_TRUE(WaitForScreen({false, true}));
    EXPECT_GT(pc->Login, login);

    // The operator's power commands reach the login manager as the
    // station's requests; the station goes on running.
    logind->ClearCalls();
    ASSERT_TRUE(SendShutdown(*pc));
    ASSERT_TRUE(SendReboot(*pc));
    ASSERT_TRUE(SendSuspend(*pc));
    QStringList methods;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            methods.clear();
            for (const auto& call : logind->Calls())
                methods << call.first;
            return methods.size() >= 3;
        },
        boundMs));
    EXPECT_EQ(methods, QStringList({QStringLiteral("PowerOff"), QStringLiteral("Reboot"),
                                    QStringLiteral("Hibernate")}));
    EXPECT_EQ(station->state(), QProcess::Running);

    // KILL ends the station program.
    ASSERT_TRUE(SendKill(*pc));
    // (The tap passes the line on from this thread's loop: no blocking wait.)
    ASSERT_TRUE(testsupport::WaitFor([&] { return station->state() == QProcess::NotRunning; }, boundMs));
    EXPECT_EQ(station->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station->exitCode(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return pc->PeerThread == nullptr; }, boundMs));
    EXPECT_TRUE(IsInSession(*pc)); // the session runs on without its station
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(SessionTest, NetworkCutWhileTheCustomerLogsOut) {
    SKIP_UNLESS_ROOT("server and station run in network namespaces of their own");
    OpenRoom();
    if (HasFatalFailure())
        return;
    WireTap& tap = *m_tap;
    ASSERT_TRUE(PressStart(tap));
    ASSERT_TRUE(WaitForScreen({false, true}));
    tcomputer* pc = Computer(QStringLiteral("PC07"));
    ASSERT_TRUE(pc && IsInSession(*pc) && pc->PeerThread);

    // The network goes away without a word to either end; meanwhile the
    // customer confirms his logout. The station locks at once.
    const QString link = QStringLiteral("e2e%1a").arg(::getpid()); // the server's end of the pair
    QString error;
    ASSERT_TRUE(
        e2e::RunIp({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("down")}, &error))
        << error.toStdString();
    ASSERT_TRUE(LogOut([&] { return Look() == Screen{true, false}; }));
    EXPECT_EQ(WireTap::Count(tap.fromStation, "LOGOUT "), 0);

    // The console sees the station offline within seconds, the session
    // still running.
    ASSERT_TRUE(testsupport::WaitFor([&] { return pc->PeerThread == nullptr; }, 2 * boundMs));
    EXPECT_EQ(GetComputerState(*pc), csOffline);
    EXPECT_TRUE(IsInSession(*pc));

    // The network returns: the station dials again by itself, sends its
    // logout, numbered, once the server has answered its name, and the
    // session ends.
    ASSERT_TRUE(
        e2e::RunIp({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")}, &error))
        << error.toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !IsInSession(*pc); }, 3 * boundMs));
    EXPECT_NE(pc->PeerThread, nullptr);
    const qsizetype name = tap.fromStation.lastIndexOf("NAME PC07");
    ASSERT_GT(name, 0);
    EXPECT_EQ(WireTap::Words(tap.fromStation, name + 1).mid(0, 2), QList<QByteArray>({"STAMP", "LOGOUT"}));
    EXPECT_EQ(WireTap::Count(tap.fromStation, "LOGOUT "), 1);
    EXPECT_EQ(Look(), (Screen{true, false}));
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

TEST_F(SessionTest, AStationKilledWhileOfflineAfterALogoutStaysLockedAndTheSessionEnds) {
    SKIP_UNLESS_ROOT("server and station run in network namespaces of their own");
    OpenRoom();
    if (HasFatalFailure())
        return;
    WireTap& tap = *m_tap;
    ASSERT_TRUE(PressStart(tap));
    ASSERT_TRUE(WaitForScreen({false, true}));
    tcomputer* pc = Computer(QStringLiteral("PC07"));
    ASSERT_TRUE(pc && IsInSession(*pc));

    // The network goes away; the customer confirms his logout; the station
    // is killed (as a power cut ends it) and started again, still offline.
    const QString link = QStringLiteral("e2e%1a").arg(::getpid());
    QString error;
    ASSERT_TRUE(
        e2e::RunIp({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("down")}, &error))
        << error.toStdString();
    ASSERT_TRUE(LogOut([&] { return Look() == Screen{true, false}; }));
    m_station->kill();
    ASSERT_TRUE(m_station->waitForFinished(boundMs));
    StartStation();
    ASSERT_TRUE(WaitForScreen({true, false}));

    // The network returns: the server tells the restarted station that the
    // session runs, the station stays locked and sends the logout it kept
    // (the killed station's connection may still deliver its own: it is
    // applied once), and the session ends.
    ASSERT_TRUE(
        e2e::RunIp({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")}, &error))
        << error.toStdString();
    bool steady = true;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            steady = steady && Look() == Screen{true, false};
            return !IsInSession(*pc);
        },
        3 * boundMs));
    EXPECT_TRUE(steady);
    ASSERT_TRUE(WaitForScreen({true, false}));
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

} // namespace
