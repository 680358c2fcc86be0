// The printer monitor against a private cupsd started by the test (see
// tests/support/privatecupsd.h).
#include "client/qklogfile.h"
#include "client/u_printmonitor.h"
#include "common/u_common.h"
#include "tests/support/privatecupsd.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr int JobWaitMs = 60000;
// A job of many more events (one per page) than the daemon of
// PrinterMonitorFewEventsTest keeps per subscription.
constexpr int LongJobPages = 60;
constexpr int FewEvents = 10;

using testsupport::PostScript;
using testsupport::PrivateCupsd;
using testsupport::WriteText;

class PrinterMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartCupsd(0); }

    // Starts the suite's daemon; maxEvents > 0 lowers the number of events
    // it keeps per subscription. A daemon for restarts keeps cupsd's own
    // settings and has a paper queue.
    static void StartCupsd(int maxEvents, bool restarts = false) {
        SetLogFileName(testsupport::TempRoot() + QStringLiteral("/lumora.log"));
        StartError.clear();
        SkipReason = PrivateCupsd::Unavailable();
        if (!SkipReason.isEmpty())
            return;
        Cupsd = new PrivateCupsd;
        Cupsd->SetMaxEvents(maxEvents);
        Cupsd->SetStockSettings(restarts);
        QString error;
        bool ok = Cupsd->Start(&error);
        if (ok && !restarts) {
            ok = Cupsd->AddQueue(QStringLiteral("ps"), QStringLiteral("drv:///sample.drv/generic.ppd")) &&
                 Cupsd->AddQueue(QStringLiteral("pwg"),
                                 QStringLiteral("drv:///cupsfilters.drv/pwgrast.ppd")) &&
                 Cupsd->AddQueue(QStringLiteral("PDFCreator_files"),
                                 QStringLiteral("drv:///sample.drv/generic.ppd")) &&
                 Cupsd->AddQueue(QStringLiteral("pdfcreator_paper"),
                                 QStringLiteral("drv:///sample.drv/generic.ppd"));
            if (!ok)
                error = QStringLiteral("cannot add the queues");
        }
        if (ok && restarts) {
            // The queues are written down at a normal end, as queues set up
            // long ago would be.
            ok = Cupsd->AddPaperQueue(QStringLiteral("paper"));
            if (!ok)
                error = QStringLiteral("cannot add the paper queue");
            Cupsd->Terminate();
            ok = ok && Cupsd->Restart(&error);
        }
        ok = ok && WriteText(Cupsd->Folder() + QStringLiteral("/one.ps"), PostScript(1)) &&
             WriteText(Cupsd->Folder() + QStringLiteral("/two.ps"), PostScript(2)) &&
             WriteText(Cupsd->Folder() + QStringLiteral("/three.ps"), PostScript(3)) &&
             WriteText(Cupsd->Folder() + QStringLiteral("/six.ps"), PostScript(6)) &&
             WriteText(Cupsd->Folder() + QStringLiteral("/long.ps"), PostScript(LongJobPages));
        if (!ok) {
            StartError = error.isEmpty() ? QStringLiteral("cannot write the documents") : error;
            delete Cupsd;
            Cupsd = nullptr;
        }
    }

    static void TearDownTestSuite() {
        delete Cupsd;
        Cupsd = nullptr;
        SetPrintServer(QString());
    }

    void SetUp() override {
        if (!SkipReason.isEmpty())
            GTEST_SKIP() << SkipReason.toStdString();
        ASSERT_NE(Cupsd, nullptr) << StartError.toStdString();
        SetPrintServer(Cupsd->Socket());
        // What was counted per job is kept apart for every test.
        SetCountedJobsFileName(CountedJobsFile());
        QObject::connect(PageReports(), &tpagereports::PagesPrinted, &Counter,
                         [this](quint32 pages, bool color) { (color ? Color : Mono) += pages; });
        Watched = StartPrinterMonitors();
    }

    void TearDown() override {
        if (!Cupsd)
            return;
        EXPECT_TRUE(StopPrinterMonitors(10000));
        QCoreApplication::sendPostedEvents();
        QObject::disconnect(PageReports(), nullptr, &Counter, nullptr);
    }

    QString File(const char* name) const { return Cupsd->Folder() + u'/' + QString::fromLatin1(name); }
    static QString CountedJobsFile() {
        return testsupport::TempRoot() + QStringLiteral("/printedjobs-") +
               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Prints one monochrome page on the queue and waits until it is counted.
    // The queue prints its jobs in order, so every earlier job on it has been
    // counted by then.
    bool PrintMarker(const QString& queue) {
        const quint32 before = Mono;
        if (Cupsd->Print(queue, File("one.ps"), {QStringLiteral("-o"), QStringLiteral("ColorModel=Gray")})
                .isEmpty())
            return false;
        return testsupport::WaitFor([&] { return Mono > before; }, JobWaitMs);
    }

    static inline PrivateCupsd* Cupsd = nullptr;
    static inline QString SkipReason;
    static inline QString StartError;

    QObject Counter;
    quint32 Mono = 0;
    quint32 Color = 0;
    QStringList Watched;
};

TEST_F(PrinterMonitorTest, WatchesEveryQueueButTheFileWriters) {
    EXPECT_TRUE(Watched.contains(QStringLiteral("ps")));
    EXPECT_TRUE(Watched.contains(QStringLiteral("pwg")));
    EXPECT_TRUE(Watched.contains(QStringLiteral("pdfcreator_paper"))); // the prefix is case-sensitive
    EXPECT_FALSE(Watched.contains(QStringLiteral("PDFCreator_files")));
    EXPECT_EQ(Watched.size(), 3);
    EXPECT_FALSE(StartPrinterMonitor(QStringLiteral("nosuchqueue")));

    // Each watched queue holds one subscription until the monitors stop.
    EXPECT_EQ(Cupsd->Subscriptions(QStringLiteral("ps")), 1);
    EXPECT_EQ(Cupsd->Subscriptions(QStringLiteral("PDFCreator_files")), 0);
    EXPECT_TRUE(StopPrinterMonitors(10000));
    EXPECT_EQ(Cupsd->Subscriptions(QStringLiteral("ps")), 0);
    EXPECT_EQ(Cupsd->Subscriptions(QStringLiteral("pwg")), 0);
}

// The test's print server writes everything it makes inside its own
// folder: the machine's print server keeps its printcap and logs. Only the
// read-only data folder is the system's.
TEST_F(PrinterMonitorTest, PrintServerWritesOnlyInsideItsFolder) {
    QFile files(Cupsd->Folder() + QStringLiteral("/conf/cups-files.conf"));
    ASSERT_TRUE(files.open(QIODevice::ReadOnly));
    QStringList directives;
    for (const QString& line : QString::fromUtf8(files.readAll()).split(u'\n')) {
        const QString directive = line.section(u' ', 0, 0);
        const QString path = line.section(u' ', 1);
        if (!path.startsWith(u'/') || directive == QLatin1String("DataDir"))
            continue;
        directives << directive;
        EXPECT_TRUE(path.startsWith(Cupsd->Folder() + u'/')) << line.toStdString();
    }
    EXPECT_TRUE(directives.contains(QStringLiteral("Printcap"))) << directives.join(u' ').toStdString();

    // The printcap it writes lists the queues.
    const QString printcap = Cupsd->Folder() + QStringLiteral("/state/printcap");
    const auto lists = [&](const char* queue) {
        QFile file(printcap);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArray(queue).append('|'));
    };
    EXPECT_TRUE(testsupport::WaitFor([&] { return lists("ps") && lists("pwg"); }, JobWaitMs));
}

TEST_F(PrinterMonitorTest, CopiesAreCountedOnce) {
    ASSERT_FALSE(
        Cupsd->Print(QStringLiteral("ps"), File("two.ps"), {QStringLiteral("-n"), QStringLiteral("2")})
            .isEmpty());
    ASSERT_TRUE(PrintMarker(QStringLiteral("ps")));
    EXPECT_EQ(Color, 4u); // two pages, two copies; the queue prints in colour by default
    EXPECT_EQ(Mono, 1u);  // the marker
}

TEST_F(PrinterMonitorTest, MonochromeAndColourAreCountedApart) {
    // ColorModel wins over the print-color-mode the server fills in.
    ASSERT_FALSE(Cupsd
                     ->Print(QStringLiteral("pwg"), File("two.ps"),
                             {QStringLiteral("-o"), QStringLiteral("ColorModel=Gray")})
                     .isEmpty());
    ASSERT_FALSE(Cupsd
                     ->Print(QStringLiteral("ps"), File("two.ps"),
                             {QStringLiteral("-o"), QStringLiteral("print-color-mode=monochrome")})
                     .isEmpty());
    ASSERT_FALSE(
        Cupsd->Print(QStringLiteral("ps"), File("two.ps"), {QStringLiteral("-n"), QStringLiteral("3")})
            .isEmpty());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Mono >= 4 && Color >= 6; }, JobWaitMs));
    ASSERT_TRUE(PrintMarker(QStringLiteral("ps")));
    ASSERT_TRUE(PrintMarker(QStringLiteral("pwg")));
    EXPECT_EQ(Mono, 4u + 2u);
    EXPECT_EQ(Color, 6u);
}

TEST_F(PrinterMonitorTest, CancelledJobThatPrintedNothingCountsNothing) {
    const QString job =
        Cupsd->Print(QStringLiteral("ps"), File("two.ps"), {QStringLiteral("-H"), QStringLiteral("hold")});
    ASSERT_FALSE(job.isEmpty());
    ASSERT_TRUE(Cupsd->Run(QStringLiteral("cancel"), {job}));
    ASSERT_TRUE(PrintMarker(QStringLiteral("ps")));
    EXPECT_EQ(Mono, 1u);
    EXPECT_EQ(Color, 0u);
}

TEST_F(PrinterMonitorTest, JobsOfOtherComputersAreNotCounted) {
    // A local client may name the originating host; the server keeps it.
    ASSERT_FALSE(Cupsd
                     ->Print(QStringLiteral("ps"), File("two.ps"),
                             {QStringLiteral("-o"), QStringLiteral("job-originating-host-name=pc-99")})
                     .isEmpty());
    ASSERT_FALSE(Cupsd
                     ->Print(QStringLiteral("ps"), File("two.ps"),
                             {QStringLiteral("-o"),
                              QStringLiteral("job-originating-host-name=") + LocalComputerName().toLower()})
                     .isEmpty());
    ASSERT_TRUE(PrintMarker(QStringLiteral("ps")));
    EXPECT_EQ(Color, 2u);
    EXPECT_EQ(Mono, 1u);
}

// The daemon here keeps only FewEvents events per subscription, so a long job
// has lost its job-created event (and its first pages) before the monitor
// fetches its events.
class PrinterMonitorFewEventsTest : public PrinterMonitorTest {
protected:
    static void SetUpTestSuite() { StartCupsd(FewEvents); }
};

TEST_F(PrinterMonitorFewEventsTest, LongJobIsCountedWhole) {
    ASSERT_FALSE(Cupsd->Print(QStringLiteral("ps"), File("long.ps"), {}).isEmpty());
    ASSERT_TRUE(PrintMarker(QStringLiteral("ps")));
    EXPECT_EQ(Color, quint32(LongJobPages));
    EXPECT_EQ(Mono, 1u);
}

// The daemon here keeps cupsd's own settings (it writes its job and
// subscription state late, so a killed daemon forgets what happened in its
// last seconds) and prints on a paper queue: one line per page into a file,
// the pages let through as the test allows. The pages counted must equal
// the lines printed, whatever happens to the daemon or to the monitors.
class PrinterMonitorRestartTest : public PrinterMonitorTest {
protected:
    static void SetUpTestSuite() { StartCupsd(0, true); }

    void SetUp() override {
        PrinterMonitorTest::SetUp();
        if (Cupsd)
            PaperBefore = Cupsd->PaperPrinted();
    }

    void TearDown() override {
        if (Cupsd)
            Allow(-1);
        PrinterMonitorTest::TearDown();
    }

    int Counted() const { return int(Mono + Color); }
    // The pages printed in this test.
    int Printed() const { return Cupsd->PaperPrinted() - PaperBefore; }

    QString PrintPaper(const char* document) {
        return Cupsd->Print(QStringLiteral("paper"), File(document), {});
    }

    // Waits until the daemon has printed everything and the pages counted
    // equal the pages printed, which must be the number expected (-1: any).
    void ExpectCountedAsPrinted(int expected) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return Cupsd->Idle() && Counted() == Printed(); }, JobWaitMs));
        EXPECT_EQ(Counted(), Printed());
        if (expected >= 0) {
            EXPECT_EQ(Printed(), expected);
        }
    }

    // Lets the paper queue print up to this number of pages in this test
    // (negative: any number).
    bool Allow(int pages) { return Cupsd->AllowPages(pages < 0 ? -1 : PaperBefore + pages); }

    // Waits until the pages allowed are printed and counted.
    ::testing::AssertionResult PrintedAndCounted(int pages) {
        if (testsupport::WaitFor([&] { return Printed() == pages && Counted() == pages; }, JobWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "printed " << Printed() << ", counted " << Counted();
    }

    void Restart() {
        QString error;
        ASSERT_TRUE(Cupsd->Restart(&error)) << error.toStdString();
    }

    int PaperBefore = 0;
};

TEST_F(PrinterMonitorRestartTest, PrintServerKilledDuringAJob) {
    ASSERT_TRUE(Allow(2));
    ASSERT_FALSE(PrintPaper("six.ps").isEmpty());
    ASSERT_TRUE(PrintedAndCounted(2));
    // Killed with two of six pages out: the restarted daemon has forgotten
    // the job and gives its id to the next one.
    Cupsd->Kill();
    Restart();
    ASSERT_TRUE(Allow(-1));
    ASSERT_FALSE(PrintPaper("two.ps").isEmpty());
    ASSERT_FALSE(PrintPaper("three.ps").isEmpty());
    ExpectCountedAsPrinted(-1);
    EXPECT_GE(Printed(), 2 + 2 + 3);
}

TEST_F(PrinterMonitorRestartTest, PrintServerAwayBetweenJobs) {
    const qint64 logBefore = QFileInfo(LogFileName()).size();
    ASSERT_FALSE(PrintPaper("two.ps").isEmpty());
    ExpectCountedAsPrinted(2);
    // Killed and restarted at once, killed and away for a while, stopped the
    // normal way and away for a while: four jobs after each.
    struct Case {
        bool killed;
        int downMs;
    };
    for (const Case& c : {Case{true, 0}, Case{true, 3000}, Case{false, 1500}}) {
        const int before = Printed();
        if (c.killed)
            Cupsd->Kill();
        else
            Cupsd->Terminate();
        QThread::msleep(c.downMs);
        Restart();
        for (int job = 0; job < 4; ++job)
            ASSERT_FALSE(PrintPaper("two.ps").isEmpty());
        ExpectCountedAsPrinted(before + 8);
    }
    // The log says once for each time the server was away that the pages
    // could not be counted, and once that they are counted again; the
    // server away for seconds was asked several times each time.
    const auto times = [&](const char* text) {
        QFile log(LogFileName());
        return log.open(QIODevice::ReadOnly) && log.seek(logBefore) ? int(log.readAll().count(text)) : -1;
    };
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return times("\"paper\" counts printed pages again") == times("\"paper\" cannot count"); },
        JobWaitMs));
    EXPECT_GE(times("\"paper\" cannot count"), 2);
    EXPECT_LE(times("\"paper\" cannot count"), 3);
}

TEST_F(PrinterMonitorRestartTest, StationRestartedDuringAJob) {
    ASSERT_TRUE(Allow(2));
    ASSERT_FALSE(PrintPaper("six.ps").isEmpty());
    ASSERT_TRUE(PrintedAndCounted(2));
    // The monitors end with two pages counted; two more are printed while
    // there are none, the rest after they start again.
    ASSERT_TRUE(StopPrinterMonitors(10000));
    ASSERT_TRUE(Allow(4));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Printed() == 4; }, JobWaitMs));
    EXPECT_EQ(StartPrinterMonitors(), Watched);
    ASSERT_TRUE(Allow(-1));
    ExpectCountedAsPrinted(6);
}

// A job of this computer waiting in the queue when the station stops (held,
// behind another job, on a printer out of paper) has printed nothing yet: it
// is counted when it prints after the restart, once.
TEST_F(PrinterMonitorRestartTest, JobHeldAcrossAStationRestartIsCountedOnce) {
    const QString held =
        Cupsd->Print(QStringLiteral("paper"), File("six.ps"), {QStringLiteral("-H"), QStringLiteral("hold")});
    ASSERT_FALSE(held.isEmpty());
    // A job after it prints: the monitors have looked at the queue since the
    // held job arrived.
    ASSERT_FALSE(PrintPaper("one.ps").isEmpty());
    ASSERT_TRUE(PrintedAndCounted(1));
    ASSERT_TRUE(StopPrinterMonitors(10000));
    EXPECT_EQ(StartPrinterMonitors(), Watched);
    ASSERT_TRUE(Cupsd->Run(QStringLiteral("lp"),
                           {QStringLiteral("-i"), held, QStringLiteral("-H"), QStringLiteral("resume")}));
    ExpectCountedAsPrinted(7);
    // Another restart after it printed counts nothing again.
    ASSERT_TRUE(StopPrinterMonitors(10000));
    EXPECT_EQ(StartPrinterMonitors(), Watched);
    ASSERT_FALSE(PrintPaper("one.ps").isEmpty());
    ExpectCountedAsPrinted(8);
}

// What the counted-jobs file says is checked: a count that cannot be right
// is refused and logged, and charges nothing; the job's pages printed after
// the restart are counted.
TEST_F(PrinterMonitorRestartTest, KeptCountsThatCannotBeRightAreRefused) {
    struct tcase {
        const char* name;
        const char* kept; // the job's count as the file is made to say
    } cases[] = {
        {"negative", "-6"},
        {"beyond the pages printed", "5"},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a file of its own.
        const QString counted = CountedJobsFile() + QLatin1Char('-') + QString::fromLatin1(c.kept);
        ASSERT_TRUE(StopPrinterMonitors(10000));
        SetCountedJobsFileName(counted);
        EXPECT_EQ(StartPrinterMonitors(), Watched);
        const int before = Printed();
        const qint64 logBefore = QFileInfo(LogFileName()).size();
        ASSERT_TRUE(Allow(before + 2));
        ASSERT_FALSE(PrintPaper("six.ps").isEmpty());
        ASSERT_TRUE(PrintedAndCounted(before + 2));
        ASSERT_TRUE(StopPrinterMonitors(10000));
        // The station is away; its file is changed meanwhile.
        QFile file(counted);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        ASSERT_EQ(lines.size(), 2);
        QList<QByteArray> fields = lines[0].split('\t');
        ASSERT_EQ(fields.size(), 5);
        ASSERT_EQ(fields[3], "2");
        fields[3] = c.kept;
        lines[0] = fields.join('\t');
        lines.insert(0, "paper\tseven\t-1\t3\t0");
        // The station starts again with that file.
        const QString restarted = counted + QStringLiteral("-restarted");
        ASSERT_TRUE(WriteText(restarted, lines.join('\n')));
        SetCountedJobsFileName(restarted);
        EXPECT_EQ(StartPrinterMonitors(), Watched);
        ASSERT_TRUE(Allow(-1));
        ExpectCountedAsPrinted(before + 6);
        const auto logged = [&](const char* text) {
            QFile log(LogFileName());
            return log.open(QIODevice::ReadOnly) && log.seek(logBefore) && log.readAll().contains(text);
        };
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return logged("Refused the kept count") || logged("negative page count"); }, JobWaitMs));
        EXPECT_TRUE(logged("Refused line 1 of"));
    }
}

TEST_F(PrinterMonitorRestartTest, ReprintedJobIsCountedAgain) {
    const QString job = PrintPaper("three.ps");
    ASSERT_FALSE(job.isEmpty());
    ExpectCountedAsPrinted(3);
    ASSERT_TRUE(Cupsd->Run(QStringLiteral("lp"),
                           {QStringLiteral("-i"), job, QStringLiteral("-H"), QStringLiteral("restart")}));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Printed() == 6; }, JobWaitMs));
    ExpectCountedAsPrinted(6);
}

TEST_F(PrinterMonitorRestartTest, BurstOfJobsIsCountedWhole) {
    constexpr int jobs = 60;
    for (int job = 0; job < jobs; ++job)
        ASSERT_FALSE(PrintPaper("three.ps").isEmpty());
    ExpectCountedAsPrinted(3 * jobs);
}

TEST_F(PrinterMonitorTest, StopDoesNotWaitForAServerThatHangs) {
    Cupsd->Freeze(true);
    // Long enough for every monitor to be inside a request.
    QThread::msleep(1500);
    EXPECT_TRUE(StopPrinterMonitors(10000));
    Cupsd->Freeze(false);
}

// The station's start asks the print server from a thread of its own: a
// server that answers nothing does not hold it, and the monitors count once
// it answers.
TEST_F(PrinterMonitorTest, StartInTheBackgroundDoesNotWaitForTheServer) {
    ASSERT_TRUE(StopPrinterMonitors(10000));
    // Subscriptions left by monitors stopped while the server hung run out
    // with their lease.
    const int left = Cupsd->Subscriptions(QStringLiteral("ps"));
    Cupsd->Freeze(true);
    StartPrinterMonitorsInBackground();
    Cupsd->Freeze(false);
    ASSERT_TRUE(testsupport::WaitFor(
        [left] { return Cupsd->Subscriptions(QStringLiteral("ps")) == left + 1; }, JobWaitMs));
    ASSERT_TRUE(PrintMarker(QStringLiteral("ps")));
    EXPECT_EQ(Mono, 1u);
}

TEST(PrinterMonitorRules, LocalMachine) {
    const QString name = LocalComputerName();
    // userNameSent tells whether the server sent the job's
    // job-originating-user-name; local is the job's locality, machine that of
    // the host name alone.
    struct Case {
        QString host;
        bool userNameSent;
        bool machine;
        bool local;
    };
    const Case cases[] = {
        {QStringLiteral("localhost"), true, true, true},
        {QStringLiteral("LocalHost"), true, true, true},
        {QStringLiteral("127.0.0.1"), true, true, true},
        {QStringLiteral("127.8.9.10"), true, true, true},
        {QStringLiteral("::1"), true, true, true},
        {QStringLiteral("[::1]"), true, true, true},
        {name.toLower(), true, true, true},
        {QStringLiteral("\\\\") + name.toLower(), true, true, true},
        {QStringLiteral(" ") + name + QStringLiteral(" "), true, true, true},
        {QStringLiteral("pc-99"), true, false, false},
        {QStringLiteral("192.0.2.7"), true, false, false},
        {QStringLiteral("2001:db8::7"), true, false, false},
        {QStringLiteral("localhost.example.org"), true, false, false},
        // A host name without a user name (the server never hides one alone).
        {QStringLiteral("localhost"), false, true, true},
        {QStringLiteral("pc-99"), false, false, false},
        // The owner sees the user name; a job without a host is then local.
        {QString(), true, false, true},
        // Both hidden: the job is another user's, not counted.
        {QString(), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLocalMachine(c.host), c.machine) << c.host.toStdString();
        EXPECT_EQ(IsLocalJob(c.host, c.userNameSent), c.local)
            << c.host.toStdString() << " / user name sent: " << c.userNameSent;
    }
    for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
        if (own.protocol() == QAbstractSocket::IPv4Protocol) {
            EXPECT_TRUE(IsLocalMachine(own.toString())) << own.toString().toStdString();
        }
    }
}

TEST(PrinterMonitorRules, Colour) {
    struct Case {
        const char* colorModel;
        const char* printColorMode;
        bool color;
    };
    const Case cases[] = {
        {"Gray", "color", false},
        {"Grey", "", false},
        {"KGray", "color", false},
        {"CMYGray", "", false},
        {"Black", "", false},
        {"Mono", "", false},
        {"Monochrome", "", false},
        {"RGB", "monochrome", true},
        {"CMYK", "", true},
        {"", "monochrome", false},
        {"", "process-monochrome", false},
        {"", "bi-level", false},
        {"", "auto-monochrome", false},
        {"", "color", true},
        {"", "auto", true},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsColorJob(QString::fromLatin1(c.colorModel), QString::fromLatin1(c.printColorMode)),
                  c.color)
            << c.colorModel << " / " << c.printColorMode;
}

TEST(PrinterMonitorRules, SkippedPrinters) {
    struct Case {
        const char* name;
        bool skipped;
    };
    const Case cases[] = {
        {"doPDF", true},
        {"doPDF_v7", true},
        {"PDFCreator", true},
        {"PDFCreator2", true},
        {"Microsoft_XPS_Document_Writer", true},
        {"pdfcreator", false},
        {"DoPDF", false},
        {"HP_LaserJet", false},
        {"My_PDFCreator", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSkippedPrinter(QString::fromLatin1(c.name)), c.skipped) << c.name;
}

} // namespace
