// The printer monitor against a private cupsd started by the test: its own
// configuration, spool and state below a temporary folder, reached only
// through a Unix socket in that folder.
#include "client/qklogfile.h"
#include "client/u_printmonitor.h"
#include "common/u_common.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cups/cups.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int JobWaitMs = 60000;

bool WriteText(const QString& fileName, const QByteArray& text) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A document of the given number of pages, with the page comments the
// PostScript filters count pages by.
QByteArray PostScript(int pages) {
    QByteArray text = "%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pages) + "\n%%EndComments\n";
    for (int page = 1; page <= pages; ++page)
        text += "%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) +
                "\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (Page " +
                QByteArray::number(page) + ") show showpage\n";
    return text + "%%EOF\n";
}

class PrivateCupsd {
public:
    ~PrivateCupsd() { Stop(); }

    bool Start(QString* error) {
        Dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-cupsd-XXXXXX"));
        if (!Dir->isValid())
            return Fail(error, QStringLiteral("no temporary folder"));
        const QString root = Dir->path();
        for (const char* sub : {"conf/ppd", "spool/tmp", "cache", "state", "log"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        const QByteArray r = root.toUtf8();
        const QByteArray files = "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r +
                                 "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r +
                                 "/state\nAccessLog " + r + "/log/access_log\nErrorLog " + r +
                                 "/log/error_log\nPageLog " + r +
                                 "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n";
        const QByteArray conf = "Listen " + r +
                                "/cups.sock\nBrowsing No\nWebInterface No\nPreserveJobHistory Yes\n"
                                "LogLevel warn\n<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                "    Allow all\n  </Limit>\n</Policy>\n";
        if (!WriteText(root + QStringLiteral("/conf/cups-files.conf"), files) ||
            !WriteText(root + QStringLiteral("/conf/cupsd.conf"), conf))
            return Fail(error, QStringLiteral("cannot write the configuration"));

        // cupsd runs its filters as lp: the spool belongs to group lp, the
        // rest must be readable by everyone.
        const group* lp = getgrnam("lp");
        if (!lp)
            return Fail(error, QStringLiteral("no group lp"));
        for (const char* sub : {"spool", "spool/tmp"}) {
            const QByteArray path = r + '/' + sub;
            if (chown(path.constData(), uid_t(-1), lp->gr_gid) != 0 || chmod(path.constData(), 01770) != 0)
                return Fail(error, QStringLiteral("cannot prepare the spool"));
        }
        for (const char* sub : {"", "/conf", "/conf/ppd", "/cache", "/state", "/log"})
            chmod(QByteArray(r + sub).constData(), 0755);

        Daemon.setProgram(QStringLiteral("/usr/sbin/cupsd"));
        Daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                             root + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                             root + QStringLiteral("/conf/cups-files.conf")});
        Daemon.setProcessChannelMode(QProcess::MergedChannels);
        // The daemon ends with this test program, even when the program dies.
        Daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        Daemon.start();
        if (!Daemon.waitForStarted(10000))
            return Fail(error, QStringLiteral("cupsd did not start"));
        const bool up = testsupport::WaitFor(
            [this] {
                if (Daemon.state() != QProcess::Running || !QFile::exists(Socket()))
                    return false;
                http_t* http = httpConnect2(Socket().toUtf8().constData(), 0, nullptr, AF_UNSPEC,
                                            HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
                if (http)
                    httpClose(http);
                return http != nullptr;
            },
            20000);
        if (!up)
            return Fail(error,
                        QStringLiteral("cupsd is not answering: ") + QString::fromUtf8(Daemon.readAll()));
        return true;
    }

    void Stop() {
        if (Daemon.state() != QProcess::NotRunning) {
            Daemon.terminate();
            if (!Daemon.waitForFinished(15000)) {
                Daemon.kill();
                Daemon.waitForFinished(5000);
            }
        }
        Dir.reset();
    }

    // Freezes or thaws the daemon (it then accepts connections but answers
    // nothing).
    void Freeze(bool frozen) { kill(pid_t(Daemon.processId()), frozen ? SIGSTOP : SIGCONT); }

    QString Socket() const { return Dir->path() + QStringLiteral("/cups.sock"); }
    QString Folder() const { return Dir->path(); }

    // Runs a CUPS command line tool against this daemon; its output.
    bool Run(const QString& tool, const QStringList& arguments, QString* output = nullptr) const {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, QStringList{QStringLiteral("-h"), Socket()} + arguments);
        const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                        process.exitCode() == 0;
        if (output)
            *output = QString::fromUtf8(process.readAll());
        return ok;
    }

    // The job-event subscriptions the server holds for a queue.
    int Subscriptions(const QString& queue) const {
        http_t* http = httpConnect2(Socket().toUtf8().constData(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http)
            return -1;
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631,
                         "/printers/%s", queue.toUtf8().constData());
        ipp_t* request = ippNewRequest(IPP_OP_GET_SUBSCRIPTIONS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ipp_t* response = cupsDoRequest(http, request, "/");
        int count = -1;
        if (response && ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND) {
            count = 0;
        } else if (response && ippGetStatusCode(response) == IPP_STATUS_OK) {
            count = 0;
            for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
                if (ippGetName(a) && QByteArray(ippGetName(a)) == "notify-subscription-id")
                    ++count;
        }
        ippDelete(response);
        httpClose(http);
        return count;
    }

    bool AddQueue(const QString& name, const QString& driver) const {
        return Run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("file:///dev/null"), QStringLiteral("-m"), driver});
    }

    // Prints a file; the job's name ("ps-4"), empty on failure.
    QString Print(const QString& queue, const QString& file, const QStringList& options) const {
        QString output;
        if (!Run(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), queue} + options + QStringList{file},
                 &output))
            return QString();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("request id is (\\S+)")).match(output);
        return match.hasMatch() ? match.captured(1) : QString();
    }

private:
    static bool Fail(QString* error, const QString& text) {
        if (error)
            *error = text;
        return false;
    }

    std::unique_ptr<QTemporaryDir> Dir;
    QProcess Daemon;
};

class PrinterMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetLogFileName(testsupport::TempRoot() + QStringLiteral("/lumora.log"));
        if (geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) {
            SkipReason = QStringLiteral("a private cupsd needs root and the cups package");
            return;
        }
        Cupsd = new PrivateCupsd;
        QString error;
        bool ok = Cupsd->Start(&error);
        if (ok) {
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
        ok = ok && WriteText(Cupsd->Folder() + QStringLiteral("/one.ps"), PostScript(1)) &&
             WriteText(Cupsd->Folder() + QStringLiteral("/two.ps"), PostScript(2));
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

TEST_F(PrinterMonitorTest, StopDoesNotWaitForAServerThatHangs) {
    Cupsd->Freeze(true);
    // Long enough for every monitor to be inside a request.
    QThread::msleep(1500);
    EXPECT_TRUE(StopPrinterMonitors(10000));
    Cupsd->Freeze(false);
}

TEST(PrinterMonitorRules, LocalMachine) {
    const QString name = LocalComputerName();
    struct Case {
        QString host;
        bool local;
    };
    const Case cases[] = {
        {QStringLiteral("localhost"), true},
        {QStringLiteral("LocalHost"), true},
        {QStringLiteral("127.0.0.1"), true},
        {QStringLiteral("127.8.9.10"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("[::1]"), true},
        {name.toLower(), true},
        {QStringLiteral("\\\\") + name.toLower(), true},
        {QStringLiteral(" ") + name + QStringLiteral(" "), true},
        {QStringLiteral("pc-99"), false},
        {QStringLiteral("192.0.2.7"), false},
        {QStringLiteral("2001:db8::7"), false},
        {QStringLiteral("localhost.example.org"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalMachine(c.host), c.local) << c.host.toStdString();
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
