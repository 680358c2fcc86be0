// The real server program stopped (SIGSTOP, as a paused machine stops it)
// for 75 seconds while a station in session prints: the station's printer
// monitors count the pages from a private print server, its connection
// reports them to a console that reads nothing meanwhile. After SIGCONT
// every page is charged once, whatever the station did with its connections
// during the stop.
#include "client/qklogfile.h"
#include "client/u_clientconfig.h"
#include "client/u_printmonitor.h"
#include "client/u_stationclient.h"
#include "common/u_common.h"
#include "common/u_dbpassword.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "tests/e2e/e2esupport.h"
#include "tests/support/privatecupsd.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

using e2e::boundMs;
using testsupport::PrivateCupsd;

// Lets the event loop run for the time (the station keeps working).
void Spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    testsupport::WaitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

TEST(ConsoleStopped, PagesPrintedWhileTheConsoleIsStoppedAreChargedOnce) {
    const QString unavailable = PrivateCupsd::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    SetLogFileName(testsupport::TempRoot() + QStringLiteral("/stopped.log"));
    PrivateCupsd cupsd;
    QString error;
    ASSERT_TRUE(cupsd.Start(&error)) << error.toStdString();
    ASSERT_TRUE(cupsd.AddQueue(QStringLiteral("ps"), QStringLiteral("drv:///sample.drv/generic.ppd")));
    const QString one = cupsd.WriteDocument(QStringLiteral("one.ps"), 1);
    ASSERT_FALSE(one.isEmpty());

    // The console in a folder of its own, with its database.
    e2e::ProgramFolder folder;
    ASSERT_TRUE(folder.CopyProgram(QStringLiteral("lumorasrv")));
    const uint16_t port = testsupport::FreePort();
    ASSERT_TRUE(e2e::MakeServerFiles(folder, port));
    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.setStandardOutputFile(QProcess::nullDevice());
    console.start(folder.File(QStringLiteral("lumorasrv")), {});
    ASSERT_TRUE(console.waitForStarted(boundMs) && e2e::WaitListening(port));
    const qint64 consolePid = console.processId();
    const auto stop = qScopeGuard([&] {
        if (console.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(consolePid), SIGCONT);
        console.kill();
        console.waitForFinished(boundMs);
    });

    // The station: its monitors' pages go to its connection.
    ClientConfig = TClientConfig();
    ClientConfig.SERVER = QStringLiteral("127.0.0.1");
    ClientConfig.PORT = port;
    tstationclient station(nullptr, folder.File(QStringLiteral("owed")));
    station.SetHost(ClientConfig.SERVER);
    QList<QByteArray> words;
    QObject::connect(&station, &tstationclient::commandReceived, &station,
                     [&](const QByteArray& command, const QByteArray&) { words << command; });
    uint32_t reported = 0;
    QObject::connect(PageReports(), &tpagereports::PagesPrinted, &station, [&](quint32 pages, bool color) {
        reported += pages;
        color ? station.ReportColorPages(pages) : station.ReportMonoPages(pages);
    });
    SetPrintServer(cupsd.Socket());
    const auto monitors = qScopeGuard([] {
        StopPrinterMonitors(10000);
        SetPrintServer(QString());
    });
    ASSERT_EQ(StartPrinterMonitors(), QStringList{QStringLiteral("ps")});
    station.WMClientTick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return words.contains("PAY"); }, boundMs));
    station.SendToServer(QByteArrayLiteral("LOGINREQ"), QByteArray());
    ASSERT_TRUE(testsupport::WaitFor([&] { return words.contains("ONLOGIN"); }, boundMs));

    // Stopped for 75 s; a page is printed at the start and one after 40 s.
    ASSERT_EQ(::kill(pid_t(consolePid), SIGSTOP), 0);
    const QStringList mono = {QStringLiteral("-o"), QStringLiteral("print-color-mode=monochrome")};
    ASSERT_FALSE(cupsd.Print(QStringLiteral("ps"), one, mono).isEmpty());
    Spin(40000);
    ASSERT_FALSE(cupsd.Print(QStringLiteral("ps"), one, mono).isEmpty());
    Spin(35000);
    EXPECT_EQ(reported, 2u);
    ASSERT_EQ(::kill(pid_t(consolePid), SIGCONT), 0);

    // Once the console has taken everything the station owed, and has read
    // what was left in connections the station gave up during the stop, it
    // is killed: what it stored is what it charged.
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return !station.PagesOwed() && station.IsConnected(); }, 4 * boundMs))
        << "items owed: " << station.Outstanding().Items().size() << "; the console (pid " << consolePid
        << ") "
        << (console.state() == QProcess::NotRunning
                ? "ended with status " + std::to_string(console.exitCode()) +
                      (console.exitStatus() == QProcess::CrashExit ? " (crashed)" : "")
                : std::string("runs"))
        << "; the station's log:\n"
        << testsupport::ReadFile(testsupport::TempRoot() + QStringLiteral("/stopped.log")).toStdString();
    Spin(3000);
    station.Stop();
    console.kill();
    ASSERT_TRUE(console.waitForFinished(boundMs));
    Tdata store(folder.File(QStringLiteral("lumorasrv.cdb")), folder.File(QStringLiteral("lumorabak.cdb")),
                DatabasePasswordFor(folder.File(QStringLiteral("lumorasrv.ini"))));
    store.Connect();
    db::Query query(store.database);
    query.SetSql(QStringLiteral("select CSTATE from COMPUTER where CNAME=:CNAME"));
    query.BindText(QStringLiteral("CNAME"), LocalComputerName());
    query.Open();
    ASSERT_FALSE(query.Eof());
    const tstoredstate stored = ReadComputerState(query.Text(QStringLiteral("CSTATE")));
    query.Close();
    EXPECT_NE(stored.BillNo, 0);
    EXPECT_EQ(stored.PrnPagesMono, 2);
    ClientConfig = TClientConfig();
}

} // namespace
