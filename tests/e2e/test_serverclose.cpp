// The real server program ends on a signal or the close request while bill
// windows are open: every station's LOGOUT shows its bill window, and a
// window that only hides when asked to close must not keep the process (and
// with it the database and the single-instance endpoint) alive.
#include "common/u_shared.h"
#include "platform/winmsg.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/teststation.h"

#include <gtest/gtest.h>

#include <QUdpSocket>
#include <csignal>

namespace {

using e2e::boundMs;
using e2e::WaitListening;

// How long a clean end may take; far more than it needs.
constexpr int endMs = 10000;

struct Ending {
    const char* name;
    int signal; // 0: the close request
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class ServerCloseTest : public ::testing::TestWithParam<Ending> {};

TEST_P(ServerCloseTest, EndsWithThreeBillWindowsOpenAndStartsAgain) {
    e2e::ProgramFolder folder;
    ASSERT_TRUE(folder.CopyProgram(QStringLiteral("lumorasrv")));
    const uint16_t port = testsupport::FreePort();
    ASSERT_TRUE(e2e::MakeServerFiles(folder, port));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e2e::Processes processes;
    const QString program = folder.File(QStringLiteral("lumorasrv"));

    QProcess* server = processes.Start(program, {}, environment);
    ASSERT_TRUE(WaitListening(port));
    for (const QByteArray name : {"PC1", "PC2", "PC3"}) {
        testsupport::TestStation station(port, name);
        ASSERT_TRUE(station.WaitFor("PAY")) << name.constData();
        station.Send("LOGINREQ");
        ASSERT_TRUE(station.WaitFor("LOGIN")) << name.constData();
        station.Send("LOGOUT");
        ASSERT_TRUE(station.WaitFor("LOGOUT")) << name.constData(); // its bill window shows
    }

    const Ending& ending = GetParam();
    if (ending.signal != 0) {
        ASSERT_EQ(::kill(pid_t(server->processId()), ending.signal), 0);
    } else {
        const int32_t wparam = 4242;
        ASSERT_TRUE(winmsg::PostMessage(ServerWindowClass, WM_QUITREQUEST, wparam,
                                        int32_t(uint32_t(CloseCheckValue(wparam)))));
    }
    ASSERT_TRUE(server->waitForFinished(endMs)) << "the server is still running";
    EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server->exitCode(), 0);

    // The database and the endpoint are free: a new start serves.
    QProcess* again = processes.Start(program, {}, environment);
    ASSERT_TRUE(WaitListening(port));
    testsupport::TestStation station(port, "PC4");
    EXPECT_TRUE(station.WaitFor("PAY"));
    EXPECT_EQ(again->state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Endings, ServerCloseTest,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM}, Ending{"SIGHUP", SIGHUP},
                                           Ending{"SIGINT", SIGINT}, Ending{"CloseRequest", 0}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
