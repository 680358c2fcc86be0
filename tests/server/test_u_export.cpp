// Test texts are plain ASCII literals.
#undef QT_NO_CAST_FROM_ASCII

#include "server/admin/u_export.h"

#include "common/qkutils.h"
#include "server/admin/f_html.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_console.h"
#include "server/core/u_messages.h"
#include "tests/server/reviewfixture.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace reviewfixture;

namespace {

using testsupport::ReadFile;

// Fixture for the export tests: each test opens a fresh week database from a name template and
// gets its own temporary directory, so the files one test writes never meet another test's files.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The XXXXXX part of the template is replaced to give a unique name. A failure here stops
        // the test before any report runs against a half-opened database.
        ASSERT_NO_FATAL_FAILURE(m_week.Open(QStringLiteral("export-XXXXXX")));
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override {
        // ProgressCanCancelARun sets a hook that captures a local of that test by reference.
        // Clearing the hook here means a report run in a later test cannot call into that dead
        // lambda.
        reporthooks::Progress = nullptr;
        m_week.Close();
    }
    // Builds paths inside the temporary directory only. Subdirectories such as sub/ are not
    // created here, so a test that writes below one relies on the export creating it.
    QString File(const QString& name) const { return m_dir.filePath(name); }

    // The display texts of the visible fields, row by row.
    static std::vector<QStringList> Rows(int queryId, timestamp from, timestamp to, const QString& user,
                                         int64_t billNo = 0) {
        // RunReport refills this table for the given query, range and user filter. billNo is used
        // only by qsalesdetailed2, which selects one bill instead of a time range.
        treporttable table;
        RunReport(data->database, queryId, from, to, user, table, billNo);
        std::vector<QStringList> rows;
        // Hidden fields are skipped, so each expected row lists only what a reader sees.
        // DisplayText gives the formatted text, for example $3.00 rather than the stored money
        // value.
        for (int row = 0; row < table.RowCount(); ++row) {
            QStringList cells;
            for (int f = 0; f < table.FieldCount(); ++f)
                if (!table.Field(f).hidden)
                    cells << table.DisplayText(row, f);
            rows.push_back(cells);
        }
        return rows;
    }

    // The database the reports read. SetUp opens it and TearDown closes it.
    tweekdatabase m_week;
    // Removed with its contents when the fixture is destroyed; SetUp asserts it was created.
    QTemporaryDir m_dir;
};

// One report run and its expected visible rows. name is streamed into the failure message so a
// failing case can be told apart from the others in the loop.
struct treportcase {
    const char* name;
    int query;
    timestamp from;
    timestamp to;
    QString user;
    std::vector<QStringList> rows;
};

TEST_F(ExportTest, EveryReportGivesItsRows) {
    const QString all = ResText(rsAllItems);
    // VAT texts for rates 1 and 2, compared against the last column of the bill-items report at
    // the end of this test.
    const QString vat1 = VATRateText(1), vat2 = VATRateText(2);
    // The cases cover the user filter (all, one user, unknown user, empty user), a range with no
    // data, the range boundary rule and each report kind. An empty user matches no operator, so it
    // gives no rows.
    const std::vector<treportcase> cases = {
        {"computers daily, all",
         qcompdaily,
         WeekFrom(),
         WeekTo(),
         all,
         {{"3/11/2024", "2", "$3.00", "02:01", "$1.50", "01:00"},
          {"3/13/2024", "1", "$0.50", "00:10", "$0.50", "00:10"},
          {"3/16/2024", "1", "$1.25", "01:00", "$1.25", "01:00"}}},
        {"computers daily, one user",
         qcompdaily,
         WeekFrom(),
         WeekTo(),
         "anna",
         {{"3/11/2024", "2", "$3.00", "02:01", "$1.50", "01:00"}}},
        {"unknown user", qcompdaily, WeekFrom(), WeekTo(), "nobody", {}},
        {"operator not in the list", qcompdetailed, WeekFrom(), WeekTo(), "", {}},
        {"empty range", qsalesdaily, At(14, 0), At(15, 0), all, {}},
        {"computers detailed",
         qcompdetailed,
         WeekFrom(),
         WeekTo(),
         all,
         {{"anna", "PC01", "3/11/2024 9:00:00 AM", "3/11/2024 9:30:00 AM", "00:30", "$1.00", "0", "first"},
          {"anna", "PC02", "3/11/2024 10:00:00 AM", "3/11/2024 11:31:00 AM", "01:31", "$2.00", "10", ""},
          {"petr", "PC<3>", "3/12/2024 11:50:00 PM", "3/13/2024", "00:10", "$0.50", "0", "a;b"},
          {"petr", "PC01", "3/16/2024 2:00:00 PM", "3/16/2024 3:00:00 PM", "01:00", "$1.25", "0", ""}}},
        {"start included, end excluded",
         qcompdetailed,
         At(13, 0),
         At(16, 15),
         all,
         {{"petr", "PC<3>", "3/12/2024 11:50:00 PM", "3/13/2024", "00:10", "$0.50", "0", "a;b"}}},
        {"sales daily (bills with items only)",
         qsalesdaily,
         WeekFrom(),
         WeekTo(),
         all,
         {{"3/11/2024", "1", "$6.00", "$6.00"}, {"3/16/2024", "1", "$4.50", "$4.50"}}},
        {"sales detailed (a bill without items too)",
         qsalesdetailed,
         WeekFrom(),
         WeekTo(),
         all,
         {{"B-1", "anna", "3/11/2024 12:00:00 PM", "$6.00"},
          {"B<2>", "petr", "3/16/2024 10:00:00 AM", "$4.50"},
          {"B\"3", "anna", "3/12/2024 11:00:00 AM", ""}}},
        {"overview",
         qoverview,
         WeekFrom(),
         WeekTo(),
         all,
         {{"Coffee", "3", "$4.50"}, {"Cola", "3", "$3.00"}, {ServerConfig.ComputerItem, "1", "$3.00"}}},
        {"registered customers",
         qregcustomers,
         WeekFrom(),
         WeekTo(),
         all,
         {{"Amy", "PC<3>", "3/12/2024 11:50:00 PM", "3/13/2024", "00:10", "$0.50"},
          {"Bob", "PC02", "3/11/2024 10:00:00 AM", "3/11/2024 11:31:00 AM", "01:31", "$2.00"},
          {"Bob", "PC01", "3/16/2024 2:00:00 PM", "3/16/2024 3:00:00 PM", "01:00", "$1.25"},
          {"Zed", "PC01", "3/11/2024 9:00:00 AM", "3/11/2024 9:30:00 AM", "00:30", "$1.00"}}},
    };
    // In the boundary case, from is At(13, 0) and to is At(16, 15). The session whose logout
    // equals from is kept, and the session logging out exactly at to is dropped, even though it
    // logged in before to.
    for (const treportcase& c : cases)
        EXPECT_EQ(Rows(c.query, c.from, c.to, c.user), c.rows) << c.name;
    // Bill number 2 picks the items instead of a time range, so from and to are 0 and the user is
    // empty: Coffee 1 × $1.50 at rate 2 and Cola 3 × $1.00 at rate 1.
    EXPECT_EQ(Rows(qsalesdetailed2, 0, 0, QString(), 2),
              (std::vector<QStringList>{{"Coffee", "$1.50", "1", "$1.50", vat2},
                                        {"Cola", "$1.00", "3", "$3.00", vat1}}));
}

TEST_F(ExportTest, FiguresOfTheDailyReports) {
    treporttable table;
    RunReport(data->database, qcompdaily, WeekFrom(), WeekTo(), QStringLiteral("anna"), table);
    // DailyFigures reads only the finished daily table: it sums the rows and divides by the number
    // of rows, not by the calendar days in the range.
    tdailyfigures f = DailyFigures(table);
    // One day, two sessions (1.00 for 30 min, 2.00 for 91 min).
    EXPECT_EQ(f.days, 1);
    EXPECT_EQ(f.customers, 2);
    // 1.00 + 2.00 = 3 * MoneyOne. Since 47500 below is $4.75, MoneyOne is 10000 units.
    EXPECT_EQ(f.sales, 3 * MoneyOne);
    EXPECT_EQ(f.avgCustomers, 2);
    EXPECT_EQ(f.avgSales, 3 * MoneyOne);
    // avgPrice = sales / customers = 30000 / 2 = 15000, that is $1.50 a session.
    EXPECT_EQ(f.avgPrice, 15000);
    // avgTime = (30 + 91) min × 60 / 2 = 7260 / 2 = 3630 s. SecondsText shows hours and minutes
    // only, so the extra 30 s vanish and the text is 01:00.
    EXPECT_EQ(f.avgTime, 3630);
    EXPECT_EQ(SecondsText(f.avgTime), QStringLiteral("01:00"));

    // Days with data only: 3 of the 6 calendar days.
    RunReport(data->database, qcompdaily, WeekFrom(), WeekTo(), ResText(rsAllItems), table);
    f = DailyFigures(table);
    EXPECT_EQ(f.days, 3);
    EXPECT_EQ(f.customers, 4);
    EXPECT_EQ(f.sales, 47500);
    // 11460 s = 7260 (anna) + 600 + 3600 for the two single sessions.
    EXPECT_EQ(f.time, 11460);
    // Every average divides with DivideMoney rounding. Customers are 4 / 3 → 1, sales are 47500 /
    // 3 → 15833, price is 47500 / 4 customers = 11875, and time is 11460 / 4 = 2865.
    EXPECT_EQ(f.avgCustomers, 1);
    EXPECT_EQ(f.avgSales, 15833); // 4.75 / 3
    EXPECT_EQ(f.avgPrice, 11875);
    EXPECT_EQ(f.avgTime, 2865);

    RunReport(data->database, qcompdaily, At(14, 0), At(15, 0), ResText(rsAllItems), table);
    f = DailyFigures(table);
    // A range with no sessions gives an empty table. The sum being 0 shows each average comes out
    // as 0, not as a division by zero days or customers.
    EXPECT_EQ(f.days + f.customers + f.sales + f.avgCustomers + f.avgSales + f.avgPrice + f.avgTime, 0);

    RunReport(data->database, qoverview, WeekFrom(), WeekTo(), ResText(rsAllItems), table);
    const toverviewfigures o = OverviewFigures(table);
    // computers is the computer item row of the overview ($3.00). goods is 75000 = Coffee $4.50 +
    // Cola $3.00.
    EXPECT_EQ(o.computers, 3 * MoneyOne);
    EXPECT_EQ(o.goods, 75000);
}

// Traced: 5/2 = 2.5 → 2 and 15/2 = 7.5 → 8 (ties go to the even neighbour). Negatives mirror this.
// 7/3 → 2 and 8/3 → 3 round to nearest. A zero divisor gives 0 rather than failing.
TEST(DivideMoney, RoundsToTheNearestTiesToEven) {
    const struct {
        money value;
        int64_t divisor;
        money expected;
    } cases[] = {{5, 2, 2}, {15, 2, 8}, {-5, 2, -2}, {-15, 2, -8},
                 {7, 3, 2}, {8, 3, 3},  {1, 0, 0},   {47500, 3, 15833}};
    for (const auto& c : cases)
        EXPECT_EQ(DivideMoney(c.value, c.divisor), c.expected) << c.value << " / " << c.divisor;
}

TEST(Cells, AlignAndCsv) {
    EXPECT_EQ(AlignCellLeft("ab", 4), QStringLiteral("ab  "));
    EXPECT_EQ(AlignCellRight("ab", 4), QStringLiteral("  ab"));
    EXPECT_EQ(AlignCellCenter("ab", 5), QStringLiteral(" ab  "));
    // Padding only adds blanks: a value wider than its field is kept whole, so text columns grow
    // instead of cutting data.
    EXPECT_EQ(AlignCellLeft("abcdef", 4), QStringLiteral("abcdef")); // never cut
    // CsvCell quotes only cells containing the separator ';' or a quote, doubles inner quotes, and
    // ends every cell with ';'. A comma needs no quoting.
    EXPECT_EQ(CsvCell("a;b"), QStringLiteral("\"a;b\";"));
    EXPECT_EQ(CsvCell("a\"b"), QStringLiteral("\"a\"\"b\";"));
    EXPECT_EQ(CsvCell("a, b"), QStringLiteral("a, b;"));
    // XlsFileName replaces any other extension with .XLS and keeps an existing xls in any letter
    // case. It looks only at the file name, so the dot in /x.d does not count as an extension.
    EXPECT_EQ(XlsFileName("/x/report.txt"), QStringLiteral("/x/report.XLS"));
    EXPECT_EQ(XlsFileName("/x/report.Xls"), QStringLiteral("/x/report.Xls"));
    EXPECT_EQ(XlsFileName("/x.d/report"), QStringLiteral("/x.d/report.XLS"));
    // HtmlEscape leaves quotes alone; the page test relies on this for the bill B"3 in cell text.
    // HtmlAttributeEscape also turns quotes into &quot;.
    EXPECT_EQ(HtmlEscape("<a & b>"), QStringLiteral("&lt;a &amp; b&gt;"));
    EXPECT_EQ(HtmlAttributeEscape("say \"hi\""), QStringLiteral("say &quot;hi&quot;"));
    // A character missing from the single-byte code page becomes '?', while the euro sign maps to
    // byte 0x80.
    EXPECT_EQ(AnsiBytes(QStringLiteral("Tisk (\u010cB) \u20ac")), QByteArray("Tisk (?B) \x80"));
}

TEST_F(ExportTest, TextOfTheSalesDailyReport) {
    QString text;
    // sub/ does not exist yet, so success shows the export creates the directory. The same text is
    // also returned through the last argument.
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkSalesDaily, rfText, WeekFrom(), WeekTo(), rmFile,
                             File("sub/sales.txt"), &text));
    // 52 = 11 + 11 + 15 + 15, the column widths, which the sheet test also writes as column
    // widths.
    const QString dashes(52, QLatin1Char('-'));
    // Every line ends with CRLF. The Total row pads the average price column with blanks. Avg
    // divides over the 2 days with data: 2 customers / 2 = 1 and $10.50 / 2 = $5.25. The average
    // price is $10.50 / 2 customers = $5.25.
    const QString expected = ProgramTitle() +
                             "\r\n"
                             "\r\n"
                             "User name: *All*\r\n"
                             "Time from: 3/11/2024\r\n"
                             "Time to:   3/17/2024\r\n"
                             "\r\n"
                             "Date         Customers          Sales     Avg. price\r\n" +
                             dashes + "\r\n" +
                             "3/11/2024            1          $6.00          $6.00\r\n"
                             "3/16/2024            1          $4.50          $4.50\r\n" +
                             dashes + "\r\n" +
                             "Total                2         $10.50               \r\n"
                             "Avg.                 1          $5.25          $5.25\r\n";
    EXPECT_EQ(text, expected);
    // The file holds the UTF-8 bytes of exactly the returned text.
    EXPECT_EQ(ReadFile(File("sub/sales.txt")), expected.toUtf8());
}

// Columns keep a blank between them: where every value fits its field the
// text is as it always was; a longer value (long dates) widens its whole
// column, and a right-aligned column gets a blank before a left-aligned one.
TEST_F(ExportTest, TextColumnsStayApart) {
    const auto dashes = [](int count) {
        return QString(count, QLatin1Char('-'));
    };
    // Each case sets its own default locale because dates and money in the report are formatted
    // through it. The C locale gives longer dates than the fields were sized for.
    const struct {
        const char* name;
        QLocale locale;
        int kind;
        QStringList lines; // from the header row on
    } cases[] = {
        {"dates as long as their field: as before",
         QLocale(QLocale::English, QLocale::UnitedKingdom),
         rkSalesDetailed,
         {"Bill no.             User name        Time                          Total", dashes(73),
          "B-1                  anna             11/03/2024 12:00:00           \u00a36.00",
          "B<2>                 petr             16/03/2024 10:00:00           \u00a34.50",
          "B\"3                  anna             12/03/2024 11:00:00                ", dashes(73),
          "Total                                                              \u00a310.50"}},
        {"long dates widen their columns; Dis. and Note apart",
         QLocale(QLocale::C),
         rkCompDetailed,
         {"User name        Computer        Login                Logout                      Time          "
          "Price       Dis. Note                                     ",
          dashes(154),
          "anna             PC01            11 Mar 2024 09:00:00 11 Mar 2024 09:30:00       00:30           "
          "1.00          0 first                                    ",
          "anna             PC02            11 Mar 2024 10:00:00 11 Mar 2024 11:31:00       01:31           "
          "2.00         10                                          ",
          "petr             PC<3>           12 Mar 2024 23:50:00 13 Mar 2024                00:10           "
          "0.50          0 a;b                                      ",
          "petr             PC01            16 Mar 2024 14:00:00 16 Mar 2024 15:00:00       01:00           "
          "1.25          0                                          ",
          dashes(154),
          "Total                                                                                            "
          "4.75                                                     "}},
    };
    for (const auto& c : cases) {
        // setDefault is process-wide, so each case must set it before its export runs.
        QLocale::setDefault(c.locale);
        QString text;
        ASSERT_TRUE(ExportReport(ResText(rsAllItems), c.kind, rfText, WeekFrom(), WeekTo(), rmFile,
                                 File("report.txt"), &text))
            << c.name;
        // section(..., 6) drops the title, blank, user, from, to and blank lines, leaving the
        // header row onward to compare.
        EXPECT_EQ(text.section(QStringLiteral("\r\n"), 6), c.lines.join(QStringLiteral("\r\n")) + "\r\n")
            << c.name;
        // The file must match the returned text byte for byte, whatever the locale.
        EXPECT_EQ(ReadFile(File("report.txt")), text.toUtf8()) << c.name;
    }
}

TEST_F(ExportTest, PrintModeMarksTitleHeaderAndSummaries) {
    QString text;
    // At(14, 0) to At(14, 13, 45, 12) holds no sessions, so only the header and summary lines
    // remain. From falls at midnight and prints as a date only, while to prints with its time.
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkCompDaily, rfText, At(14, 0), At(14, 13, 45, 12), rmPrint,
                             QString(), &text));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // 12 parts: title, blank, user, from, to, blank, header, two dash lines, Total, Avg, and the
    // empty string after the final CRLF.
    ASSERT_EQ(lines.size(), 12);
    // In print mode QChar(1) marks the title line and QChar(2) marks the header and summary lines.
    // Dash lines and data rows carry no mark.
    EXPECT_EQ(lines[0], QChar(1) + ProgramTitle());
    EXPECT_EQ(lines[3], QStringLiteral("Time from: 3/14/2024"));
    EXPECT_EQ(lines[4], QStringLiteral("Time to:   3/14/2024 1:45:12 PM"));
    EXPECT_TRUE(lines[6].startsWith(QChar(2) + QStringLiteral("Date ")));
    // 75 = 11 + 11 + 15 + 16 + 11 + 11, the six column widths of the daily computer report.
    EXPECT_EQ(lines[7], QString(75, QLatin1Char('-')));
    EXPECT_EQ(lines[8], lines[7]); // no rows between the dashes
    // Total fills only the first three columns; the remaining 11 + 16 + 11 columns are blanks.
    // Zero customers still prints "0" and "$0.00".
    EXPECT_EQ(lines[9], QChar(2) + AlignCellLeft("Total", 11) + AlignCellRight("0", 11) +
                            AlignCellRight("$0.00", 15) + QString(11 + 16 + 11, QLatin1Char(' ')));
    // Avg leaves the 16-wide column blank but prints average price and average time, both zero
    // here.
    EXPECT_EQ(lines[10], QChar(2) + AlignCellLeft("Avg.", 11) + AlignCellRight("0", 11) +
                             AlignCellRight("$0.00", 15) + QString(16, QLatin1Char(' ')) +
                             AlignCellRight("$0.00", 11) + AlignCellRight("00:00", 11));
}

TEST_F(ExportTest, CsvOfTheSalesDetailedReport) {
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkSalesDetailed, rfCsv, WeekFrom(), WeekTo(), rmFile,
                             File("sales.csv")));
    // The header and each row end with ';' and CRLF. B"3 is quoted with its quote doubled, its
    // missing total is an empty cell, and the Total row keeps empty cells for the columns without
    // totals.
    EXPECT_EQ(ReadFile(File("sales.csv")), QByteArray("Bill no.;User name;Time;Total;\r\n"
                                                      "B-1;anna;3/11/2024 12:00:00 PM;$6.00;\r\n"
                                                      "B<2>;petr;3/16/2024 10:00:00 AM;$4.50;\r\n"
                                                      "\"B\"\"3\";anna;3/12/2024 11:00:00 AM;;\r\n"
                                                      "Total;;;$10.50;\r\n"));
    // Kind 4: the three summary rows keep AMOUNT empty; kind 5 has none.
    QString text;
    // An empty path is passed and the result is read from the returned text.
    ASSERT_TRUE(
        ExportReport(ResText(rsAllItems), rkOverview, rfCsv, WeekFrom(), WeekTo(), rmFile, QString(), &text));
    // Overview's three summary rows keep their middle column empty.
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("Total sales:;;$10.50;\r\nComputers:;;$3.00;\r\nOther goods:;;$7.50;\r\n")))
        << text.toStdString();
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkRegCustomers, rfCsv, WeekFrom(), WeekTo(), rmFile,
                             QString(), &text));
    // The report ends with its last data row, so it writes no summary line after Zed.
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("Zed;PC01;3/11/2024 9:00:00 AM;3/11/2024 9:30:00 AM;00:30;$1.00;\r\n")));
}

TEST_F(ExportTest, HtmlPageIsOneEscapedLine) {
    // The company name goes into the program title. Its & and < must come out escaped in both the
    // title element and the heading paragraph.
    ServerConfig.Company = QStringLiteral("Caf\u00e9 & <Net>");
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkSalesDetailed, rfHtml, WeekFrom(), WeekTo(), rmFile,
                             File("sales.htm")));
    const QString title = HtmlEscape(ProgramTitle());
    EXPECT_TRUE(title.contains(QStringLiteral("Caf\u00e9 &amp; &lt;Net&gt;")));
    // Each data cell carries the same border style and an alignment: text columns left, money
    // right.
    const QString td = QStringLiteral("<td style=\"border: 1px solid black\" align=\"");
    const QString th = QStringLiteral("<th style=\"border: 1px solid black\">");
    // The whole page is one line with no line breaks. B<2> is escaped, while B"3 stays raw because
    // cell text is escaped with HtmlEscape, which leaves quotes alone.
    const QString expected =
        QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
            "<html><head><title>") +
        title +
        "</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">"
        "</head><body style=\"font: 10pt Verdana, sans-serif; background-color: white; color: black\">"
        "<p style=\"font: bold 16pt Arial, sans-serif\">" +
        title +
        "</p><form action=\"review\"><table style=\"font: 10pt Verdana, sans-serif\" border=\"0\" "
        "cellpadding=\"2\" "
        "cellspacing=\"0\"><tr><td><b>User name:</b></td><td><input name=\"user\" type=\"text\" "
        "value=\"*All*\" "
        "readonly></td></tr><tr><td><b>Time from:</b></td><td><input name=\"from\" type=\"text\" "
        "value=\"3/11/2024\" "
        "readonly></td></tr><tr><td><b>Time to:</b></td><td><input name=\"to\" type=\"text\" "
        "value=\"3/17/2024\" "
        "readonly></td></tr></table></form>"
        "<table style=\"border-collapse: collapse; font: 10pt Verdana, sans-serif\" cellpadding=\"2\" "
        "cellspacing=\"0\">"
        "<tr><th style=\"border: 1px solid black\" colspan=\"4\">Sales - Detailed review</th></tr>"
        "<tr>" +
        th + "Bill no.</th>" + th + "User name</th>" + th + "Time</th>" + th + "Total</th></tr>" + "<tr>" +
        td + "left\">B-1</td>" + td + "left\">anna</td>" + td + "left\">3/11/2024 12:00:00 PM</td>" + td +
        "right\">$6.00</td></tr>" + "<tr>" + td + "left\">B&lt;2&gt;</td>" + td + "left\">petr</td>" + td +
        "left\">3/16/2024 10:00:00 AM</td>" + td + "right\">$4.50</td></tr>" + "<tr>" + td +
        "left\">B\"3</td>" + td + "left\">anna</td>" + td + "left\">3/12/2024 11:00:00 AM</td>" + td +
        "right\"></td></tr>" + "<tr>" + th + "Total</th>" + th + "</th>" + th + "</th>" + th +
        "$10.50</th></tr></table></body></html>";
    EXPECT_EQ(QString::fromUtf8(ReadFile(File("sales.htm"))), expected);
    // A quote in the user text stays inside its attribute.
    QString text;
    // The user filter text ends up in the value attribute of a readonly input, so its quote must
    // become &quot;.
    ASSERT_TRUE(ExportReport(QStringLiteral("a\"b"), rkSalesDetailed, rfHtml, WeekFrom(), WeekTo(), rmFile,
                             QString(), &text));
    EXPECT_TRUE(text.contains(QStringLiteral("value=\"a&quot;b\" readonly>")));
}

// The bytes of one record.
QByteArray Rec(uint16_t id, const QByteArray& body) {
    // Record id and body length are written as little-endian 16-bit values before the body. A body
    // over 65535 bytes would not fit the length.
    QByteArray out;
    out += char(id & 0xFF);
    out += char(id >> 8);
    out += char(body.size() & 0xFF);
    out += char(body.size() >> 8);
    return out + body;
}

// Row and column are each written as one byte followed by a zero byte, and the text length is a
// single byte, so only values up to 255 can be built here.
QByteArray Label(int row, int col, const QByteArray& text, bool bold, int align) {
    QByteArray body;
    body += char(row);
    body += char(0);
    body += char(col);
    body += char(0);
    body += char(0x40);
    body += char(bold ? 0x40 : 0);
    body += char(align);
    body += char(text.size());
    return Rec(0x0004, body + text);
}

// Column width in 1/256 units, little-endian, for a column range starting and ending at col. For
// example, width 11 → 2816 → bytes 00 0B.
QByteArray ColWidth(int col, int width) {
    QByteArray body;
    body += char(col);
    body += char(col);
    body += char((width * 256) & 0xFF);
    body += char((width * 256) >> 8);
    return Rec(0x0024, body);
}

TEST_F(ExportTest, SheetRecordsByteByByte) {
    ServerConfig.Company = QStringLiteral("Caf\u00e9");
    // A .txt name is passed, but XlsFileName makes the export write sales.XLS, and no .txt file
    // appears.
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkSalesDaily, rfXls, WeekFrom(), WeekTo(), rmFile,
                             File("sales.txt")));
    EXPECT_FALSE(QFile::exists(File("sales.txt")));
    const QByteArray sheet = ReadFile(File("sales.XLS"));
    QByteArray expected;
    expected += Rec(0x0809, QByteArray("\x00\x02\x10\x00\x00\x00", 6));
    expected += Rec(0x0200, QByteArray("\x00\x00\xFF\xFF\x00\x00\x00\x01\x00\x00", 10));
    expected += Rec(0x0031, QByteArray("\xC8\x00\x00\x00\x05"
                                       "Arial",
                                       10));
    expected += Rec(0x0031, QByteArray("\xC8\x00\x01\x00\x05"
                                       "Arial",
                                       10));
    // The title is stored one byte per character, so é becomes the single byte 0xE9, as the next
    // check shows.
    expected += Label(0, 0, ProgramTitle().toLatin1(), true, 0);
    EXPECT_TRUE(ProgramTitle().toLatin1().endsWith("Caf\xE9"));
    expected += Label(2, 0, "User name:", false, 0);
    expected += Label(2, 1, "*All*", false, 0);
    expected += Label(3, 0, "Time from:", false, 0);
    expected += Label(3, 1, "3/11/2024", false, 0);
    expected += Label(4, 0, "Time to:", false, 0);
    expected += Label(4, 1, "3/17/2024", false, 0);
    const char* const rows[5][4] = {{"Date", "Customers", "Sales", "Avg. price"},
                                    {"3/11/2024", "1", "$6.00", "$6.00"},
                                    {"3/16/2024", "1", "$4.50", "$4.50"},
                                    {"Total", "2", "$10.50", ""},
                                    {"Avg.", "1", "$5.25", "$5.25"}};
    const int widths[4] = {11, 11, 15, 15};
    // A width record comes before every cell's label, so the widths repeat for each row. The
    // header, Total and Avg rows are bold, the first column uses alignment byte 1 and the others
    // 3.
    for (int r = 0; r < 5; ++r) {
        const bool bold = r == 0 || r >= 3;
        for (int c = 0; c < 4; ++c) {
            expected += ColWidth(c, widths[c]);
            expected += Label(6 + r, c, rows[r][c], bold, c == 0 ? 1 : 3);
        }
    }
    // These two trailing records are the bytes that FailuresGiveFalseAndNoFile expects at the end
    // of a partial sheet.
    expected += Rec(0x0012, QByteArray("\x01\x00", 2));
    expected += Rec(0x000A, QByteArray());
    // Comparing spaced hex makes a failure show exactly where the bytes first differ.
    EXPECT_EQ(sheet.toHex(' '), expected.toHex(' '));
}

TEST_F(ExportTest, FailuresGiveFalseAndNoFile) {
    const QString blocked = File("file");
    // A regular file named "file" makes any path beneath it impossible to create, so both exports
    // must fail.
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    EXPECT_FALSE(ExportReport(ResText(rsAllItems), rkCompDaily, rfCsv, WeekFrom(), WeekTo(), rmFile,
                              blocked + "/below.csv"));
    EXPECT_FALSE(ExportReport(ResText(rsAllItems), rkCompDaily, rfXls, WeekFrom(), WeekTo(), rmFile,
                              blocked + "/below.xls"));
    // A query error after the preamble: no text file, the sheet so far is kept.
    data->database.Handle();
    // Dropping BILLITEM makes the sales query fail only after the title and filter lines have been
    // produced.
    db::Query(data->database, QStringLiteral("drop table BILLITEM")).Execute();
    QString text = QStringLiteral("unchanged");
    // On failure the text output keeps its old value and no HTML file is created.
    EXPECT_FALSE(ExportReport(ResText(rsAllItems), rkSalesDaily, rfHtml, WeekFrom(), WeekTo(), rmFile,
                              File("broken.htm"), &text));
    EXPECT_FALSE(QFile::exists(File("broken.htm")));
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    EXPECT_FALSE(ExportReport(ResText(rsAllItems), rkSalesDaily, rfXls, WeekFrom(), WeekTo(), rmFile,
                              File("broken.xls")));
    // The sheet is written as it goes: the filter labels stay, and the same two closing records as
    // in the sheet test still end the file.
    const QByteArray partial = ReadFile(File("broken.xls"));
    EXPECT_TRUE(partial.contains("Time to:"));
    EXPECT_TRUE(partial.endsWith(QByteArray("\x12\x00\x02\x00\x01\x00\x0A\x00\x00\x00", 10)));
}

TEST_F(ExportTest, ProgressCanCancelARun) {
    int calls = 0;
    // The hook returning false asks for the run to be cancelled.
    reporthooks::Progress = [&](int64_t, bool) {
        ++calls;
        return false;
    };
    // Enough rows that the run outlasts the first progress interval.
    AddManySessions(200000, At(14, 12));
    treporttable table;
    // Cancelling throws EReportCancelled and leaves the table with no rows.
    EXPECT_THROW(RunReport(data->database, qregcustomers, WeekFrom(), WeekTo(), ResText(rsAllItems), table),
                 EReportCancelled);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(table.RowCount(), 0);
    // Returning true lets the run continue to the end.
    reporthooks::Progress = [&](int64_t, bool) {
        return true;
    };
    RunReport(data->database, qcompdaily, WeekFrom(), WeekTo(), ResText(rsAllItems), table);
    // 4 rows: the three days with data plus the day of the added sessions. This also shows the
    // table fills again after a cancelled run.
    EXPECT_EQ(table.RowCount(), 4);
}

// Real readers: python3-xlrd for the sheet, LibreOffice for the sheet and
// the page (both converted in one run).
TEST_F(ExportTest, RealReadersOpenSheetAndPage) {
    ASSERT_TRUE(
        ExportReport(ResText(rsAllItems), rkOverview, rfXls, WeekFrom(), WeekTo(), rmFile, File("o.xls")));
    ASSERT_TRUE(ExportReport(ResText(rsAllItems), rkSalesDetailed, rfHtml, WeekFrom(), WeekTo(), rmFile,
                             File("s.htm")));
    // Each sheet row is printed joined by '|' with trailing bars stripped, so empty trailing cells
    // vanish. "3" rather than "3.0" shows the amount is stored as text.
    QProcess xlrd;
    xlrd.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, xlrd\n"
                        "s = xlrd.open_workbook(sys.argv[1], encoding_override='cp1252').sheet_by_index(0)\n"
                        "for r in range(s.nrows):\n"
                        "    print('|'.join(str(v) for v in s.row_values(r)).rstrip('|'))\n"),
         File("o.xls")});
    ASSERT_TRUE(xlrd.waitForFinished(30000));
    EXPECT_EQ(xlrd.exitCode(), 0) << xlrd.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(xlrd.readAllStandardOutput()).split(QLatin1Char('\n'));
    // 13 lines: title, blank, three filter lines, blank, header, three items, then the Total
    // sales, Computers and Other goods summaries.
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[0], ProgramTitle());
    EXPECT_EQ(lines[2], QStringLiteral("User name:|*All*"));
    EXPECT_EQ(lines[6], QStringLiteral("Item|Amount|Price"));
    EXPECT_EQ(lines[7], QStringLiteral("Coffee|3|$4.50"));
    EXPECT_EQ(lines[9], ServerConfig.ComputerItem + QStringLiteral("|1|$3.00"));
    EXPECT_EQ(lines[10], QStringLiteral("Total sales:||$10.50"));

    // A profile directory inside the temporary directory makes soffice start with a fresh profile
    // of its own.
    const QString profile = QUrl::fromLocalFile(File("lo-profile")).toString();
    // The page is read by Calc's HTML filter (Writer is not installed).
    for (const QStringList& input :
         {QStringList{File("o.xls")},
          QStringList{QStringLiteral("--infilter=HTML (StarCalc)"), File("s.htm")}}) {
        QProcess office;
        office.start(QStringLiteral("soffice"),
                     QStringList{QStringLiteral("-env:UserInstallation=") + profile,
                                 QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                 QStringLiteral("csv"), QStringLiteral("--outdir"), File("lo")} +
                         input);
        // Only completion is awaited; the result is judged by the csv files written into lo/,
        // named after each input.
        ASSERT_TRUE(office.waitForFinished(120000));
    }
    const QString sheet = QString::fromUtf8(ReadFile(File("lo/o.csv")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Coffee,3,$4.50"))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("Other goods:,,$7.50")));
    const QString page = QString::fromUtf8(ReadFile(File("lo/s.csv")));
    // The reader turns &lt;2&gt; back into B<2>, and the total survives as text.
    EXPECT_TRUE(page.contains(QStringLiteral("B<2>"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("$10.50")));
}

} // namespace
