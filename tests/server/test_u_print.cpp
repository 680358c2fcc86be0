// Printer choice, the line printer and the receipt through a private cupsd
// started by the test (see tests/support/privatecupsd.h). Its capture queues
// write what they receive (the PDF that Qt sends) into files, which the test
// reads back with poppler's tools.
#include "common/messagebox.h"
#include "server/billing/f_pay.h"
#include "server/billing/f_print.h"
#include "server/billing/u_print.h"
#include "server/core/dm_lumorasrv.h"
#include "tests/support/privatecupsd.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::PrivateCupsd;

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
        SkipReason = PrivateCupsd::Unavailable().toStdString();
        if (!SkipReason.empty())
            return;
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

TEST(PrintMargin, OneCentimetreLessTheOffsetNeverBelowZero) {
    EXPECT_EQ(PrintMargin(1200, 300), 172); // 472.44 - 300
    EXPECT_EQ(PrintMargin(600, 0), 236);
    EXPECT_EQ(PrintMargin(600, 236.3), 0);
    EXPECT_EQ(PrintMargin(600, 400), 0); // an unprintable border wider than a centimetre
}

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
    testsupport::TestDatabase database;
    ASSERT_TRUE(database.Create(QStringLiteral("db-XXXXXX"), QByteArrayLiteral("pr1nt-Receipt#Key-7hQ")));
    data = database.Data();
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

// A print service that takes requests and answers none (the daemon
// frozen): every request gives up within a few seconds with the reason,
// the console's events go on meanwhile, and once the service answers again
// so does printing.
TEST_F(PrintTest, ASilentPrintServiceHoldsNothing) {
    ServerConfig.Printer2 = QStringLiteral("Receipts");
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
    clock.start(100);
    Cupsd->Freeze(true);
    const std::function<void()> requests[] = {
        [] { InstalledPrinters(); },
        [] { SelectPrinter(true); },
        [] { PrintReceipt(5, false); },
    };
    for (const auto& request : requests) {
        const int before = ticks;
        try {
            request();
            ADD_FAILURE() << "a silent print service answered";
        } catch (const EPrinter& e) {
            EXPECT_EQ(e.message(), PrintServiceSilentText());
        }
        EXPECT_GT(ticks, before); // the clock went on while it waited
    }
    Cupsd->Freeze(false);
    EXPECT_TRUE(testsupport::WaitFor(
        [] {
            try {
                return InstalledPrinters().contains(QStringLiteral("Receipts"));
            } catch (const EPrinter&) {
                return false;
            }
        },
        60000));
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
