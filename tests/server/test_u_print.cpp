// Printer choice, the line printer and the receipt through a private cupsd
// started by the test: its own configuration, spool and state below a
// temporary folder, reached only through a Unix socket there. Its queues
// write what they receive (the PDF that Qt sends) into files, which the test
// reads back with poppler's tools.
#include "common/messagebox.h"
#include "server/billing/f_pay.h"
#include "server/billing/f_print.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"
#include "setup/schema/schema.h"
#include "tests/support/testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteText(const QString& fileName, const QByteArray& text) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A PPD for an A4 page with 0.25 inch unprintable borders whose only filter
// hands the PDF on unchanged.
const QByteArray CapturePpd = "*PPD-Adobe: \"4.3\"\n"
                              "*FormatVersion: \"4.3\"\n"
                              "*FileVersion: \"1.0\"\n"
                              "*LanguageVersion: English\n"
                              "*LanguageEncoding: ISOLatin1\n"
                              "*PCFileName: \"CAPTURE.PPD\"\n"
                              "*Manufacturer: \"Lumora\"\n"
                              "*Product: \"(Capture)\"\n"
                              "*ModelName: \"Capture\"\n"
                              "*ShortNickName: \"Capture\"\n"
                              "*NickName: \"Capture\"\n"
                              "*PSVersion: \"(3010.000) 0\"\n"
                              "*LanguageLevel: \"3\"\n"
                              "*ColorDevice: False\n"
                              "*DefaultColorSpace: Gray\n"
                              "*FileSystem: False\n"
                              "*Throughput: \"1\"\n"
                              "*LandscapeOrientation: Plus90\n"
                              "*TTRasterizer: Type42\n"
                              "*cupsVersion: 2.4\n"
                              "*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 passthru\"\n"
                              "*OpenUI *PageSize/Media Size: PickOne\n"
                              "*OrderDependency: 10 AnySetup *PageSize\n"
                              "*DefaultPageSize: A4\n"
                              "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                              "*CloseUI: *PageSize\n"
                              "*OpenUI *PageRegion/Media Size: PickOne\n"
                              "*OrderDependency: 10 AnySetup *PageRegion\n"
                              "*DefaultPageRegion: A4\n"
                              "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                              "*CloseUI: *PageRegion\n"
                              "*DefaultImageableArea: A4\n"
                              "*ImageableArea A4/A4: \"18 18 577 824\"\n"
                              "*DefaultPaperDimension: A4\n"
                              "*PaperDimension A4/A4: \"595 842\"\n";

class PrivateCupsd {
public:
    ~PrivateCupsd() { Stop(); }

    bool Start(QString* error) {
        // The socket keeps one path for the whole test program, because
        // libcups reads CUPS_SERVER once: a daemon started again (a repeated
        // run) listens where the first one did. Each start has its own tree.
        static QTemporaryDir base(QDir::tempPath() + QStringLiteral("/lumora-print-XXXXXX"));
        if (!base.isValid())
            return Fail(error, QStringLiteral("no temporary folder"));
        chmod(QFile::encodeName(base.path()).constData(), 0755);
        m_base = base.path();
        m_dir = std::make_unique<QTemporaryDir>(m_base + QStringLiteral("/cupsd-XXXXXX"));
        if (!m_dir->isValid())
            return Fail(error, QStringLiteral("no temporary folder"));
        const QString root = m_dir->path();
        for (const char* sub : {"conf/ppd", "spool/tmp", "cache", "state", "log", "out", "bin/filter"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        const QByteArray r = root.toUtf8();

        // The daemon's program folder: the system's, plus the pass-through
        // filter of the capture queues.
        for (const char* sub : {"backend", "cgi-bin", "daemon", "driver", "monitor", "notifier"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub),
                        root + QStringLiteral("/bin/") + QLatin1String(sub));
        for (const QFileInfo& filter :
             QDir(QStringLiteral("/usr/lib/cups/filter")).entryInfoList(QDir::Files))
            QFile::link(filter.absoluteFilePath(), root + QStringLiteral("/bin/filter/") + filter.fileName());
        const QString passthru = root + QStringLiteral("/bin/filter/passthru");
        if (!WriteText(passthru, "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n") ||
            chmod(passthru.toUtf8().constData(), 0755) != 0 ||
            !WriteText(root + QStringLiteral("/capture.ppd"), CapturePpd))
            return Fail(error, QStringLiteral("cannot write the filter"));

        const QByteArray files = "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r +
                                 "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r +
                                 "/state\nServerBin " + r + "/bin\nDataDir /usr/share/cups\nAccessLog " + r +
                                 "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                                 "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n"
                                 "Sandboxing Relaxed\n";
        const QByteArray conf = "Listen " + QFile::encodeName(Socket()) +
                                "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                "LogLevel warn\n<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                "    Allow all\n  </Limit>\n</Policy>\n";
        if (!WriteText(root + QStringLiteral("/conf/cups-files.conf"), files) ||
            !WriteText(root + QStringLiteral("/conf/cupsd.conf"), conf))
            return Fail(error, QStringLiteral("cannot write the configuration"));

        // cupsd runs its filters as lp: the spool belongs to group lp, the
        // output folder is open to it, the rest readable by everyone.
        const group* lp = getgrnam("lp");
        if (!lp)
            return Fail(error, QStringLiteral("no group lp"));
        for (const char* sub : {"spool", "spool/tmp"}) {
            const QByteArray path = r + '/' + sub;
            if (chown(path.constData(), uid_t(-1), lp->gr_gid) != 0 || chmod(path.constData(), 01770) != 0)
                return Fail(error, QStringLiteral("cannot prepare the spool"));
        }
        chmod(QByteArray(r + "/out").constData(), 0777);
        for (const char* sub : {"", "/conf", "/conf/ppd", "/cache", "/state", "/log", "/bin", "/bin/filter"})
            chmod(QByteArray(r + sub).constData(), 0755);

        m_daemon.setProgram(QStringLiteral("/usr/sbin/cupsd"));
        m_daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-c"),
                               root + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                               root + QStringLiteral("/conf/cups-files.conf")});
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // The daemon ends with this test program, even when the program dies.
        m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000))
            return Fail(error, QStringLiteral("cupsd did not start"));
        const bool up = testsupport::WaitFor(
            [this] {
                // lpstat -r exits 0 either way: read its answer.
                QString answer;
                return m_daemon.state() == QProcess::Running &&
                       Run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &answer) &&
                       answer.contains(QStringLiteral("scheduler is running"));
            },
            20000);
        if (!up)
            return Fail(error,
                        QStringLiteral("cupsd is not answering: ") + QString::fromUtf8(m_daemon.readAll()));
        return true;
    }

    void Stop() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(15000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
        if (!m_base.isEmpty())
            QFile::remove(Socket());
        m_dir.reset();
    }

    QString Socket() const { return m_base + QStringLiteral("/cups.sock"); }
    QString Output(const QString& queue) const {
        return m_dir->path() + QStringLiteral("/out/") + queue + QStringLiteral(".pdf");
    }

    // Runs a CUPS command line tool against this daemon.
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

    // A queue that writes every job into out/<name>.pdf.
    bool AddCaptureQueue(const QString& name) const {
        return Run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("file://") + Output(name), QStringLiteral("-P"),
                    m_dir->path() + QStringLiteral("/capture.ppd")});
    }
    bool SetDefault(const QString& name) const {
        return Run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
    }
    bool Remove(const QString& name) const {
        return Run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
    }

private:
    static bool Fail(QString* error, const QString& text) {
        if (error)
            *error = text;
        return false;
    }

    QString m_base;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_daemon;
};

// Output of a poppler tool on a file; empty on failure.
QString Poppler(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Waits for a whole PDF in the file (pdfinfo reads it only when complete).
bool WaitForPdf(const QString& file) {
    return testsupport::WaitFor(
        [&file] {
            return QFileInfo(file).size() > 0 && !Poppler(QStringLiteral("pdfinfo"), {file}).isEmpty();
        },
        60000);
}

QString InfoField(const QString& info, const QString& field) {
    const QRegularExpression re(QStringLiteral("^") + field + QStringLiteral(":\\s*(.*)$"),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The words of a PDF with their boxes (pdftotext -bbox), page by page.
struct tword {
    int page;
    double xMin, yMin;
    QString text;
};
std::vector<tword> Words(const QString& file) {
    const QString html =
        Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    std::vector<tword> words;
    int page = 0;
    const QRegularExpression re(QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                                               "xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    return words;
}

class PrintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) {
            SkipReason = "a private cupsd needs root and the cups package";
            return;
        }
        // libcups and Qt's CUPS plugin read these before their first use.
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
        Cupsd = new PrivateCupsd;
        QString error;
        bool ok = Cupsd->Start(&error);
        if (ok)
            qputenv("CUPS_SERVER", Cupsd->Socket().toUtf8());
        ok = ok && Cupsd->AddCaptureQueue(QStringLiteral("Office")) &&
             Cupsd->AddCaptureQueue(QStringLiteral("Receipts")) &&
             Cupsd->SetDefault(QStringLiteral("Office"));
        if (!ok)
            StartError = error.isEmpty() ? "the capture queues could not be made" : error.toStdString();
    }
    static void TearDownTestSuite() {
        ResetPrinters();
        delete Cupsd;
        Cupsd = nullptr;
    }
    void SetUp() override {
        if (!SkipReason.empty())
            GTEST_SKIP() << SkipReason;
        ASSERT_TRUE(StartError.empty()) << StartError;
        ResetServerConfig();
        ResetPrinters();
        ASSERT_TRUE(Cupsd->SetDefault(QStringLiteral("Office")));
        for (const char* queue : {"Office", "Receipts"})
            QFile::remove(Cupsd->Output(QLatin1String(queue)));
    }
    void TearDown() override {
        ResetPrinters();
        ResetServerConfig();
    }

    static inline PrivateCupsd* Cupsd = nullptr;
    static inline std::string SkipReason;
    static inline std::string StartError;
};

TEST_F(PrintTest, SelectPrinterByNameOrDefault) {
    const QStringList installed = InstalledPrinters();
    EXPECT_TRUE(installed.contains(QStringLiteral("Office")));
    EXPECT_TRUE(installed.contains(QStringLiteral("Receipts")));
    EXPECT_EQ(DefaultPrinterName(), QStringLiteral("Office"));
    struct Case {
        const char* printer1;
        const char* printer2;
        bool receipt;
        const char* current;
    } cases[] = {
        {"", "receipts", true, "Receipts"}, // letter case does not matter
        {"", "RECEIPTS", true, "Receipts"},
        {"", "", true, "Office"},     // empty: the default printer
        {"", "Gone", true, "Office"}, // no longer installed: the default printer
        {"Receipts", "Office", false, "Receipts"},
        {"OFFICE", "Receipts", false, "Office"},
        {"Recei", "", false, "Office"}, // whole names only
    };
    for (const Case& c : cases) {
        ServerConfig.Printer1 = QString::fromLatin1(c.printer1);
        ServerConfig.Printer2 = QString::fromLatin1(c.printer2);
        SelectPrinter(c.receipt);
        EXPECT_EQ(CurrentPrinter().printerName(), QString::fromLatin1(c.current))
            << c.printer1 << " / " << c.printer2 << " / " << c.receipt;
    }
}

TEST_F(PrintTest, NoDefaultPrinter) {
    ASSERT_TRUE(Cupsd->AddCaptureQueue(QStringLiteral("Spare")));
    ASSERT_TRUE(Cupsd->SetDefault(QStringLiteral("Spare")));
    ASSERT_TRUE(Cupsd->Remove(QStringLiteral("Spare")));
    ASSERT_TRUE(DefaultPrinterName().isEmpty());

    // A named printer is still found.
    ServerConfig.Printer2 = QStringLiteral("receipts");
    SelectPrinter(true);
    EXPECT_EQ(CurrentPrinter().printerName(), QStringLiteral("Receipts"));

    ResetPrinters();
    ServerConfig.Printer2 = QString();
    try {
        SelectPrinter(true);
        ADD_FAILURE() << "no error without a default printer";
    } catch (const EPrinter& e) {
        EXPECT_EQ(e.message(), QStringLiteral("There is no default printer currently selected"));
    }
    // The receipt cannot start either, and says so to the caller.
    EXPECT_THROW(PrintReceipt(1, false), EPrinter);
}

// Lines at one margin, one font height apart, a new page before a line that
// would pass the bottom; the title's 16 points advance by their own height.
TEST_F(PrintTest, LinePrinterGeometry) {
    ServerConfig.Printer1 = QStringLiteral("office");
    SelectPrinter(false);
    QPrinter& printer = CurrentPrinter();
    BeginPrint(QStringLiteral("Geometry"));
    const int dpi = printer.logicalDpiY();
    const int pageHeight = printer.height();
    // One centimetre from the paper edge, less the unprintable 0.25 inch.
    const int offset = int(std::lround(18.0 * printer.logicalDpiX() / 72));
    EXPECT_EQ(PrintLeftMargin, int((long double)printer.logicalDpiX() / 2.54L - offset));
    EXPECT_EQ(PrintLineTop, 0);

    QFont title = PrintFont();
    EXPECT_TRUE(title.fixedPitch());
    EXPECT_EQ(title.pointSize(), 10);
    title.setPointSize(16);
    title.setBold(true);
    SetPrintFont(title);
    PrintLine(QStringLiteral("Title"));
    const int h16 = (16 * dpi + 36) / 72;
    EXPECT_EQ(PrintLineTop, h16);
    QFont body = title;
    body.setPointSize(10);
    body.setBold(false);
    SetPrintFont(body);
    const int h10 = (10 * dpi + 36) / 72;
    PrintLine(QString()); // an empty line still advances
    EXPECT_EQ(PrintLineTop, h16 + h10);
    const int perPage = (pageHeight - h16 - h10) / h10; // the rest of page 1
    int line = 0;
    for (; line < perPage; ++line)
        PrintLine(QStringLiteral("L%1").arg(line));
    EXPECT_LE(PrintLineTop, pageHeight);
    PrintLine(QStringLiteral("Next")); // does not fit: page 2, at the top
    EXPECT_EQ(PrintLineTop, h10);
    EndPrint();
    EXPECT_FALSE(Printing());
    EndPrint(); // no job: nothing happens

    const QString file = Cupsd->Output(QStringLiteral("Office"));
    ASSERT_TRUE(WaitForPdf(file));
    const QString info = Poppler(QStringLiteral("pdfinfo"), {file});
    EXPECT_EQ(InfoField(info, QStringLiteral("Title")), QStringLiteral("Geometry"));
    EXPECT_EQ(InfoField(info, QStringLiteral("Pages")), QStringLiteral("2"));
    const std::vector<tword> words = Words(file);
    ASSERT_FALSE(words.empty());
    const double margin = (offset + PrintLeftMargin) * 72.0 / printer.logicalDpiX();
    double previousTop = -1;
    int lines = 0;
    for (const tword& w : words) {
        EXPECT_NEAR(w.xMin, margin, 1.0) << w.text.toStdString();
        if (w.page == 1 && w.text != QStringLiteral("Title")) {
            if (previousTop >= 0) {
                EXPECT_NEAR(w.yMin - previousTop, h10 * 72.0 / dpi, 0.5) << w.text.toStdString();
            }
            previousTop = w.yMin;
            ++lines;
        }
        if (w.text == QStringLiteral("Next")) {
            EXPECT_EQ(w.page, 2);
        }
    }
    EXPECT_EQ(lines, perPage);
}

// One paid receipt from a real database through the receipt queue: the text
// arrives line by line in the receipt font.
TEST_F(PrintTest, ReceiptReachesTheQueue) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir(testsupport::TempRoot() + QStringLiteral("/db-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QByteArray password = QByteArrayLiteral("pr1nt-Receipt#Key-7hQ");
    const QString path = dir.filePath(QStringLiteral("lumorasrv.cdb"));
    {
        db::Database maker;
        maker.SetFile(path);
        maker.SetPassword(password);
        maker.CreateEmpty();
        maker.ExecuteScript(DatabaseSchema());
        maker.Close();
    }
    Tdata module(path, dir.filePath(QStringLiteral("lumorabak.cdb")), password);
    data = &module;
    data->Connect();
    db::Query q(data->database);
    q.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT, VAT1, VAT2) values "
                            "(5, '0000000005', 'operator', 45366.5, 1, 5, 19)"));
    q.Execute();
    q.SetSql(QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) values "
                            "(5, 'Computer (0:30, PC02)', 1, 1, 30, 2)"));
    q.Execute();
    q.SetSql(QStringLiteral(
        "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (5, 1, 'Cash', 30)"));
    q.Execute();

    ServerConfig.Printer2 = QStringLiteral("RECEIPTS");
    ServerConfig.ReceiptFontName = QString(); // "Courier New"
    ServerConfig.ReceiptFontSize = 9;
    const QString expected = BuildReceipt(5, false);
    EXPECT_TRUE(PrintReceipt(5, false));
    data = nullptr;
    QLocale::setDefault(saved);

    const QString file = Cupsd->Output(QStringLiteral("Receipts"));
    ASSERT_TRUE(WaitForPdf(file));
    EXPECT_FALSE(QFile::exists(Cupsd->Output(QStringLiteral("Office"))));
    const QString info = Poppler(QStringLiteral("pdfinfo"), {file});
    EXPECT_EQ(InfoField(info, QStringLiteral("Title")), QStringLiteral("#0000000005"));
    EXPECT_EQ(InfoField(info, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_TRUE(
        InfoField(info, QStringLiteral("Page size")).startsWith(QStringLiteral("595"))); // portrait A4

    // Every printed line is a receipt line, in order (blank lines print
    // nothing).
    QStringList wanted;
    for (const QString& line : expected.split(QStringLiteral("\r\n")))
        if (!line.trimmed().isEmpty())
            wanted << line.simplified();
    QStringList printed;
    for (const QString& line :
         Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")})
             .split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('\f')))
            printed << line.simplified();
    EXPECT_EQ(printed, wanted);
    EXPECT_TRUE(wanted.contains(QStringLiteral("Computer (0:30, PC02)")));

    // A fixed-pitch face.
    const QString fonts = Poppler(QStringLiteral("pdffonts"), {file});
    EXPECT_TRUE(fonts.contains(QStringLiteral("Mono")) || fonts.contains(QStringLiteral("Courier")))
        << fonts.toStdString();
}

// The printer setup dialog over the daemon's queues.
TEST_F(PrintTest, SetupDialog) {
    ServerConfig.Printer1 = QStringLiteral("office");
    ServerConfig.Printer2 = QStringLiteral("Gone");
    {
        Tfprint dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print setup"));
        ASSERT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("cbprinter1")), dialog.cbprinter1);
        QStringList listed;
        for (int i = 0; i < dialog.cbprinter1->count(); ++i)
            listed << dialog.cbprinter1->itemText(i);
        EXPECT_EQ(listed, InstalledPrinters());
        dialog.show();
        EXPECT_EQ(dialog.cbprinter1->currentText(), QStringLiteral("Office"));
        EXPECT_EQ(dialog.cbprinter2->currentIndex(), -1); // not installed: no selection

        // Properties opens the setup of the printer chosen in its group, or
        // of the default printer when nothing is chosen.
        QStringList opened;
        dialog.SetPropertiesDialog(
            [&opened](QPrinter& printer, QWidget*) { opened << printer.printerName(); });
        dialog.cbprinter1->setCurrentIndex(int(listed.indexOf(QStringLiteral("Receipts"))));
        dialog.bprinter1->click();
        dialog.bprinter2->click();
        EXPECT_EQ(opened, (QStringList{QStringLiteral("Receipts"), QStringLiteral("Office")}));

        dialog.bcancel->click(); // Cancel changes nothing
        EXPECT_EQ(ServerConfig.Printer1, QStringLiteral("office"));
        EXPECT_EQ(ServerConfig.Printer2, QStringLiteral("Gone"));
    }
    {
        Tfprint dialog;
        dialog.show();
        dialog.cbprinter2->setCurrentIndex(int(dialog.cbprinter2->findText(QStringLiteral("Receipts"))));
        dialog.cbprinter1->setCurrentIndex(-1);
        dialog.bok->click(); // a list without a selection stores the empty name
        EXPECT_EQ(ServerConfig.Printer1, QString());
        EXPECT_EQ(ServerConfig.Printer2, QStringLiteral("Receipts"));
    }
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

} // namespace
