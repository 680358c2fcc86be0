// A station without a SERVER setting finds the server by its broadcast: the
// server runs in this test program inside one network namespace, the real
// station program (as an ordinary user, with a host name of its own) inside
// another, the two joined by a veth pair and nothing else.
#include "common/messagebox.h"
#include "common/u_dbpassword.h"
#include "server/console/f_lumoraserver.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_discovery.h"
#include "server/core/u_stationlink.h"
#include "tests/e2e/e2esupport.h"

#include <gtest/gtest.h>

namespace {

using e2e::boundMs;

tcomputer* Computer(const QString& name) {
    for (tcomputer* computer : ComputerList)
        if (computer->ComputerName == name)
            return computer;
    return nullptr;
}

TEST(Discovery, StationWithoutServerSettingFindsTheServerAcrossNamespaces) {
    SKIP_UNLESS_ROOT("network namespaces joined by a link");
    e2e::Namespaces room(2); // the server's and the station's
    ASSERT_TRUE(room.Ready()) << room.Error().toStdString();

    // The server on the default port, as a room without settings has it.
    e2e::ProgramFolder serverFolder;
    ASSERT_TRUE(e2e::MakeServerFiles(serverFolder, 57577));
    e2e::EnterNamespace inServerNamespace(room.Fd(0));
    ASSERT_TRUE(inServerNamespace.Entered());
    data = new Tdata(serverFolder.File(QStringLiteral("lumorasrv.cdb")),
                     serverFolder.File(QStringLiteral("lumorabak.cdb")),
                     DatabasePasswordFor(serverFolder.File(QStringLiteral("lumorasrv.ini"))));
    auto window = std::make_unique<Tflumorasrv>(serverFolder.File(QStringLiteral("lumorasrv.ini")));
    struct Cleanup {
        std::unique_ptr<Tflumorasrv>& window;
        ~Cleanup() {
            if (window)
                window->CloseApplication(false);
            window.reset();
            ComputerList.Clear();
            delete data;
            data = nullptr;
        }
    } cleanup{window};
    window->show();
    ASSERT_TRUE(window->udp->IsActive());
    ASSERT_TRUE(msgbox::TakeShown().isEmpty());

    // The station: an empty settings file, so no server and the default
    // port; an ordinary user; no bus or print server.
    e2e::ProgramFolder stationFolder;
    ASSERT_TRUE(stationFolder.CopyProgram(QStringLiteral("lumora")));
    ASSERT_TRUE(e2e::WriteFile(stationFolder.File(QStringLiteral("lumora.ini")), {}));
    const e2e::User user = e2e::Nobody();
    ASSERT_TRUE(e2e::PrepareStationLog(stationFolder, user));
    const QProcessEnvironment environment = e2e::StationEnvironment(
        stationFolder, user,
        QStringLiteral("unix:path=") + stationFolder.File(QStringLiteral("no-system-bus")));
    e2e::Processes processes;
    QProcess* station = processes.Start(stationFolder.File(QStringLiteral("lumora")), {}, environment,
                                        {room.Fd(1), "pc08", true, user});
    ASSERT_TRUE(station->waitForStarted(boundMs));

    // It asks by broadcast, hears the server's answer, dials the address the
    // answer came from and registers by its own name.
    tcomputer* pc = nullptr;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            pc = Computer(QStringLiteral("PC08"));
            return pc && pc->PeerThread;
        },
        boundMs));
    EXPECT_EQ(pc->PeerThread->PeerAddress(), QStringLiteral("10.77.0.2"));
    EXPECT_EQ(ComputerList.Count(), 1);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return e2e::ReadFile(stationFolder.File(QStringLiteral("lumora.log")))
                .contains("Server IP: 10.77.0.1");
        },
        boundMs));

    // The connection is a working one: the server's KILL ends the station.
    ASSERT_TRUE(SendKill(*pc));
    ASSERT_TRUE(testsupport::WaitFor([&] { return station->state() == QProcess::NotRunning; }, boundMs));
    EXPECT_EQ(station->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station->exitCode(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return pc->PeerThread == nullptr; }, boundMs));
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

} // namespace
