// The receipt text, line by line, from bills written into a real database
// file made from the schema script; the payment of whole bills against such
// a file, with a station on a socket pair; the pay dialog's typing rules.
#include "common/clock.h"
#include "common/messagebox.h"
#include "common/qkutils.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_pay.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/server/billingtest.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

using testsupport::StationPeer;

const QByteArray Password = QByteArrayLiteral("r3ce!pt-Test#Key-9f2Lq8Zw");
const QString Dashes(40, QLatin1Char('-'));

// Reads the literal as UTF-8, so a character such as "£" counts as one QChar in the padding cases
// rather than as two bytes.
QString L(const char* text) {
    return QString::fromUtf8(text);
}

// Blanks.
QString B(int n) {
    return QString(n, QLatin1Char(' '));
}

// The lines of a CR LF text; the text must end with CR LF and hold no bare
// line feed or carriage return.
QStringList Lines(const QString& text) {
    // Splitting "a\r\nb\r\n" gives "a", "b" and a trailing empty string. That last element is
    // dropped below, so the result holds only real lines.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    // A bare LF or CR left after the split means a line break, such as the one a header memo
    // gives, was not turned into CR LF.
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\r'))) << line.toStdString();
    }
    return lines;
}

// The closing line, centred: the catalogue text with this program's short
// version.
QString ComputedByLine() {
    // Built from the running test binary's file version, so the expectation matches whatever
    // version the program reports rather than a fixed text.
    const QString text = QStringLiteral("Computed by Lumora Server ") +
                         ShortVersion(GetFileVersionText(QCoreApplication::applicationFilePath()));
    // Centring uses integer division. A 33-character text gets (40 - 33) / 2 = 3 blanks in front,
    // and the odd column stays at the right with no trailing blanks.
    return B((40 - int(text.size())) / 2) + text;
}

// Every line of a receipt whose texts fit their columns is 40 wide at most.
void ExpectWithin40(const QStringList& lines) {
    // Only applied to receipts whose texts fit. The long-text test shows that a text wider than
    // its column pushes its line past 40.
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 40) << line.toStdString();
}

void ExpectLines(const QStringList& actual, const QStringList& expected) {
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual.at(i), expected.at(i)) << "line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
}

// Each test gets a fresh database from the schema script and the US English locale, so money
// prints as "$163.75" and dates as "3/15/24". Both the locale and the server configuration are
// restored afterwards.
class ReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before setDefault so TearDown can put back the locale the process had.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        // Two header lines joined by CR LF, each centred on its own line of the receipt.
        ServerConfig.ReceiptHeader = QStringLiteral("Lumora Cafe\r\nMain Street 1");
        ServerConfig.ReceiptFooter = QStringLiteral("Thank you");
        // An ASSERT in SetUp ends the test at once, so no test body runs without its database.
        ASSERT_TRUE(m_database.Create(QStringLiteral("receipt-XXXXXX"), Password));
        data = m_database.Data();
        // The global data module is pointed at this file and connected before any helper inserts
        // rows.
        data->Connect();
    }
    void TearDown() override {
        // The preview hook and the fixed clock are cleared first, and the global data pointer
        // before the file is removed, so no later test sees this test's state.
        ReceiptPreviewControls = nullptr;
        lumoraclock::Release();
        data = nullptr;
        m_database.Remove();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }

    // Inserts the BILL row a receipt is built from. BILLNAME comes from BillNumberText, and PTIME
    // goes through lumoraclock so the receipt shows the given wall time.
    void Bill(int64_t billNo, const QString& user, const QDateTime& paid, bool vat, money vat1, money vat2) {
        db::Query q(
            data->database,
            QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT, VAT1, VAT2) values "
                           "(:BILLNO, :BILLNAME, :USERNAME, :PTIME, :VAT, :VAT1, :VAT2)"));
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.BindText(QStringLiteral("BILLNAME"), BillNumberText(billNo, false));
        q.BindText(QStringLiteral("USERNAME"), user);
        // The receipt's date and time ("3/15/24", "9:30:05 AM") are read back from this column.
        q.BindDateTime(QStringLiteral("PTIME"), lumoraclock::FromDateTime(paid));
        q.BindBool(QStringLiteral("VAT"), vat);
        q.BindMoney(QStringLiteral("VAT1"), vat1);
        q.BindMoney(QStringLiteral("VAT2"), vat2);
        q.Execute();
    }
    // Inserts one BILLITEM row. A missing VAT class is stored as NULL, and the receipt then prints
    // that item at 0% and counts it in the class without VAT.
    void Item(int64_t billNo, const QString& item, int type, int number, money price,
              std::optional<int> vat) {
        db::Query q(data->database,
                    QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                                   "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)"));
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.BindText(QStringLiteral("ITEM"), item);
        q.BindInt(QStringLiteral("ITEMTYPE"), type);
        q.BindInt(QStringLiteral("NUMBER"), number);
        q.BindMoney(QStringLiteral("PRICE"), price);
        if (vat)
            q.BindInt(QStringLiteral("VAT"), *vat);
        else
            q.BindNull(QStringLiteral("VAT"));
        q.Execute();
    }
    // Inserts one BILLPAYMENT row. The receipt lists these under the paid label.
    void Payment(int64_t billNo, int order, const QString& payment, money amount) {
        db::Query q(data->database,
                    QStringLiteral("insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) "
                                   "values (:BILLNO, :PORDER, :PAYMENT, :AMOUNT)"));
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.BindInt(QStringLiteral("PORDER"), order);
        q.BindText(QStringLiteral("PAYMENT"), payment);
        q.BindMoney(QStringLiteral("AMOUNT"), amount);
        q.Execute();
    }

    // A paid computer bill: computer time after a discount, printed pages,
    // a prepaid card sold on it and goods without a VAT class.
    void ComputerBill(bool vat) {
        // VAT1 is 5% and VAT2 19%. MoneyOne is 10000, as the coffee at 12500 printing "$1.25"
        // shows.
        Bill(42, QStringLiteral("operator"), QDateTime(QDate(2024, 3, 15), QTime(9, 30, 5)), vat,
             5 * MoneyOne, 19 * MoneyOne);
        // Class 2, so it prints at 19%. Together with the pages, the class 2 gross is 54.00 + 12 x
        // 0.50 = 60.00.
        Item(42, QStringLiteral("Computer (1:05, PC01)"), 1, 1, 54 * MoneyOne, 2);
        Item(42, QStringLiteral("Print (mono)"), 3, 12, MoneyOne / 2, 2);
        Item(42, QStringLiteral("Card 60 min"), 2, 1, 100 * MoneyOne, 1);
        // 3 x 1.25 = 3.75. Without a class, the item is shown at 0% and as the VAT-free base.
        Item(42, QStringLiteral("Coffee"), 0, 3, 12500, std::nullopt);
        // 1637500 is 163.75 = 100.00 + 3.75 + 54.00 + 6.00, the sum of the four items.
        Payment(42, 1, QStringLiteral("Cash"), 1637500);
    }

    // Restored in TearDown.
    QLocale m_savedLocale;
    // Owns the temporary database file created in SetUp and removed in TearDown.
    testsupport::TestDatabase m_database;
};

// Pins the padding rules. A width at or below the text's length leaves the text whole, except that
// a width of zero or less gives an empty string.
TEST(ReceiptPadding, PadAndCentre) {
    struct Case {
        QString text;
        int width;
        QString right, left;
    } cases[] = {
        {L("ab"), 5, L("ab   "), L("   ab")},
        {L("abcde"), 5, L("abcde"), L("abcde")},
        {L("abcdef"), 5, L("abcdef"), L("abcdef")}, // never cut
        {L("ab"), 0, L(""), L("")},
        {L("ab"), -3, L(""), L("")},
        {L(""), 3, L("   "), L("   ")},
        {L("£1"), 4, L("£1  "), L("  £1")}, // characters, not bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadRight(c.text, c.width), c.right) << c.text.toStdString() << ' ' << c.width;
        EXPECT_EQ(PadLeft(c.text, c.width), c.left) << c.text.toStdString() << ' ' << c.width;
    }

    // Centring on 40 columns: 38 characters get (40 - 38) / 2 = 1 blank, 39 get 0, and 40 or more
    // are left as they are. An empty line becomes 20 blanks, and every output line ends with CR LF
    // even when the input's last line did not.
    const QString l38(38, QLatin1Char('x')), l39(39, QLatin1Char('y')), l40(40, QLatin1Char('z')),
        l41(41, QLatin1Char('w'));
    struct Centre {
        QString text, centred;
    } centres[] = {
        {L(""), L("")},
        {L("abc"), B(18) + L("abc\r\n")},
        {l38, B(1) + l38 + L("\r\n")},
        {l39, l39 + L("\r\n")},
        {l40 + L("\r\n") + l41, l40 + L("\r\n") + l41 + L("\r\n")},
        {L("a\r\n\r\nb\r\n"), B(19) + L("a\r\n") + B(20) + L("\r\n") + B(19) + L("b\r\n")},
        {L("\r\n"), B(20) + L("\r\n")},
    };
    // Each case is reported with its input text when it fails.
    for (const Centre& c : centres)
        EXPECT_EQ(CenterLines(c.text), c.centred) << c.text.toStdString();
}

// The VAT of a class is rounded half to even to 0.1; the base is the gross
// sum less that VAT.
TEST(ReceiptVAT, TableRows) {
    // Worked values. With a gross of 10.00 at 19%, VAT is 10 x 19 / 119 = 1.597, rounded to 1.6,
    // so the base is 8.40. With 1.65 at 10%, VAT is 0.15, which ties to the even 0.2, so the base
    // is 1.45.
    struct Case {
        money rate, gross;
        QString vat, base;
    } cases[] = {
        {19 * MoneyOne, 119 * MoneyOne, L("$19.00"), L("$100.00")},
        {19 * MoneyOne, 10 * MoneyOne, L("$1.60"), L("$8.40")},  // 1.597 before rounding
        {5 * MoneyOne, 100 * MoneyOne, L("$4.80"), L("$95.20")}, // 4.7619
        {10 * MoneyOne, 5500, L("$0.00"), L("$0.55")},           // 0.05 ties to the even 0.0
        {10 * MoneyOne, 16500, L("$0.20"), L("$1.45")},          // 0.15 ties to the even 0.2
        {0, 50 * MoneyOne, L("$0.00"), L("$50.00")},
    };
    // A plain TEST has no fixture, so it sets the US locale and restores it itself.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        // The receipt input is built by hand, without a database. VAT2 carries the rate under test
        // and VAT1 a fixed 7%, which the second row checks.
        treceiptinput in;
        in.LabelVATRate = QStringLiteral("VAT rate");
        in.VAT = true;
        in.VAT2 = c.rate;
        in.VAT1 = 7 * MoneyOne;
        in.Items.push_back({QStringLiteral("Goods"), 1, 2, c.gross});
        // The receipt for number 1 is built from the input alone.
        const QStringList lines = Lines(ReceiptText(1, in));
        // A VAT row is 14 columns of label and rate, then the VAT and the base each right-aligned
        // in 13, for 40 in all.
        const QString row = PadRight(QStringLiteral("VAT rate ") + PercentText(c.rate), 14) +
                            PadLeft(c.vat, 13) + PadLeft(c.base, 13);
        // indexOf gives -1 when no line matches, and the next check reports the row that was
        // looked for.
        const qsizetype at = lines.indexOf(row);
        EXPECT_GE(at, 0) << row.toStdString();
        // Class 2, then class 1, then the class without VAT, all three always.
        if (at >= 0 && at + 2 < lines.size()) {
            // With no goods in class 1, both of its amounts print as $0.00.
            EXPECT_EQ(lines.at(at + 1), PadRight(QStringLiteral("VAT rate 7%"), 14) +
                                            PadLeft(L("$0.00"), 13) + PadLeft(L("$0.00"), 13));
            // The VAT-free class leaves its VAT column blank and shows only a base.
            EXPECT_EQ(lines.at(at + 2),
                      PadRight(QStringLiteral("VAT rate 0%"), 14) + B(13) + PadLeft(L("$0.00"), 13));
        }
    }
    QLocale::setDefault(saved);
}

// Worked VAT table. Class 2 holds 60.00 gross, so VAT is 60 x 19 / 119 = 9.58, rounded to 9.60,
// with a base of 50.40. Class 1 holds the 100.00 card, so VAT is 4.76, rounded to 4.80, with a
// base of 95.20.
TEST_F(ReceiptTest, ComputerBillWithVAT) {
    ComputerBill(true);
    const QStringList expected = {
        B(14) + L("Lumora Cafe"),
        B(13) + L("Main Street 1"),
        L(""),
        L("#0000000042             ") + L("         3/15/24"),
        L("operator                ") + L("      9:30:05 AM"),
        L(""),
        L("VAT  Qty         Price/unit        Total"),
        Dashes,
        // Items come in the database's order (by item text).
        L("Card 60 min"),
        L("5%   1              $100.00      $100.00"),
        L("Coffee"),
        L("0%   3                $1.25        $3.75"),
        L("Computer (1:05, PC01)"),
        L("19%  1               $54.00       $54.00"),
        L("Print (mono)"),
        L("19%  12               $0.50        $6.00"),
        L(""),
        L("Amount due                       $163.75"),
        Dashes,
        L("                        VAT         Base"),
        L("VAT rate 19%          $9.60       $50.40"),
        L("VAT rate 5%           $4.80       $95.20"),
        L("VAT rate 0%                        $3.75"),
        Dashes,
        L("Paid"),
        L("Cash                             $163.75"),
        L(""),
        B(15) + L("Thank you"),
        L(""),
        ComputedByLine(),
        L(""),
    };
    {
        // false builds the receipt of a stored bill. The preview test passes true.
        const QStringList actual = Lines(BuildReceipt(42, false));
        ExpectLines(actual, expected);
        // Every text here fits its column, so no line may pass 40.
        ExpectWithin40(actual);
    }
}

// Without VAT the VAT column and the VAT table disappear. With a second currency, each item gets a
// converted line below it.
TEST_F(ReceiptTest, ComputerBillWithoutVATInTwoCurrencies) {
    ComputerBill(false);
    ServerConfig.DualCurrency = true;
    ServerConfig.DCCurrency = QStringLiteral("EUR");
    ServerConfig.DCRate = 25 * MoneyOne;
    // Converting at 25: the card's 100.00 / 25 = 4.00, and the computer's 54.00 / 25 = 2.16 rounds
    // to 2.20. A page's 0.50 / 25 = 0.02 rounds to 0.00 and is raised to 0.10, so 12 pages give
    // 1.20. The converted total is the quantity times the converted unit price.
    ServerConfig.DCRounding = 2; // 0.10
    const QStringList expected = {
        B(14) + L("Lumora Cafe"),
        B(13) + L("Main Street 1"),
        L(""),
        L("#0000000042                      3/15/24"),
        L("operator                      9:30:05 AM"),
        L(""),
        L("Qty              Price/unit        Total"),
        Dashes,
        L("Card 60 min"),
        L("1                   $100.00      $100.00"),
        L("                    EUR4.00      EUR4.00"),
        L("Coffee"),
        L("3                     $1.25        $3.75"),
        // 0.05 rounds to 0.00 and is raised to one step.
        L("                    EUR0.10      EUR0.30"),
        L("Computer (1:05, PC01)"),
        L("1                    $54.00       $54.00"),
        L("                    EUR2.20      EUR2.20"),
        L("Print (mono)"),
        L("12                    $0.50        $6.00"),
        L("                    EUR0.10      EUR1.20"),
        L(""),
        L("Amount due                       $163.75"),
        // The sum of the converted lines, not the converted total.
        L("                                 EUR7.70"),
        Dashes,
        L("Paid"),
        L("Cash                             $163.75"),
        L(""),
        B(15) + L("Thank you"),
        L(""),
        ComputedByLine(),
        L(""),
    };
    {
        const QStringList actual = Lines(BuildReceipt(42, false));
        ExpectLines(actual, expected);
        ExpectWithin40(actual);
    }
}

// A plain bill of goods, with texts that do not fit their columns and a
// header of awkward lines; the labels are the settings of the moment.
TEST_F(ReceiptTest, PlainBillWithLongTexts) {
    const QString l38(38, QLatin1Char('h')), l39(39, QLatin1Char('i'));
    // The 39-character line gets no blank ((40 - 39) / 2 = 0), the 38-character line gets one, the
    // empty line gets 20 blanks and "End" gets 18.
    ServerConfig.ReceiptHeader = l39 + QStringLiteral("\r\n") + l38 + QStringLiteral("\r\n\r\nEnd");
    ServerConfig.ReceiptFooter = QString();
    ServerConfig.ReceiptPriceUnit = QStringLiteral("Price for a single unit");
    ServerConfig.ReceiptAmountDue = QStringLiteral("Amount due from the customer today");
    // With VAT off and zero rates, no VAT column is printed, whatever the items' classes.
    Bill(7, QStringLiteral("a-very-long-operator-name-of-32c"),
         QDateTime(QDate(2024, 12, 1), QTime(18, 5, 0)), false, 0, 0);
    const QString item40(40, QLatin1Char('g'));
    // The unit price shows rounded to $12,345.68, and the line total is 2 x 12345.68 = 24,691.36.
    Item(7, item40, 0, 2, 123456789, 0); // 12345.6789 rounds to 12345.68
    // The % signs must come through unchanged, so the item text is printed as given, not used as a
    // format.
    Item(7, QStringLiteral("Tea %s %1"), 0, 1, 20000, 1);
    // 246933578 is 24,693.3578, which prints as $24,693.36, matching the amount due.
    Payment(7, 1, QStringLiteral("Cash"), 246933578);
    const QStringList expected = {
        l39,
        B(1) + l38,
        B(20),
        B(18) + L("End"),
        L(""),
        L("#0000000007                      12/1/24"),
        L("a-very-long-operator-name-of-32c") + B(6) + L("6:05:00 PM"),
        L(""),
        L("Qty           Price for a single unit        Total"),
        Dashes,
        L("Tea %s %1"),
        L("1                     $2.00        $2.00"),
        item40,
        L("2                $12,345.68   $24,691.36"),
        L(""),
        L("Amount due from the customer today   $24,693.36"),
        Dashes,
        L("Paid"),
        PadRight(L("Cash"), 27) + PadLeft(L("$24,693.36"), 13),
        L(""),
        L(""), // the empty footer
        ComputedByLine(),
        L(""),
    };
    // Items print in ITEM order, and "Tea %s %1" sorts before the line of 'g's.
    QStringList actual = Lines(BuildReceipt(7, false));
    ExpectLines(actual, expected);
}

// No BILL row exists for 99. The receipt still prints the number, takes the date and time from the
// fixed clock, leaves the operator blank and shows an amount due of $0.00 with no payment lines.
TEST_F(ReceiptTest, NumberWithoutBill) {
    lumoraclock::SetFixed(QDateTime(QDate(2025, 1, 2), QTime(14, 0, 9)));
    // The receipt takes its VAT layout from the bill, not from this setting.
    ServerConfig.VAT = true; // the current setting does not count: the bill has none
    const QStringList expected = {
        B(14) + L("Lumora Cafe"),
        B(13) + L("Main Street 1"),
        L(""),
        L("#0000000099                       1/2/25"),
        L("                              2:00:09 PM"),
        L(""),
        L("Qty              Price/unit        Total"),
        Dashes,
        L(""),
        L("Amount due                         $0.00"),
        Dashes,
        L("Paid"),
        L(""),
        B(15) + L("Thank you"),
        L(""),
        ComputedByLine(),
        L(""),
    };
    {
        const QStringList actual = Lines(BuildReceipt(99, false));
        ExpectLines(actual, expected);
        ExpectWithin40(actual);
    }
}

// The preview takes everything from the configuration dialog's controls and
// shows the sample bill 123.
TEST_F(ReceiptTest, PreviewFromTheDialog) {
    lumoraclock::SetFixed(QDateTime(QDate(2025, 6, 30), QTime(8, 1, 2)));
    treceiptpreview c;
    // The bare LF is split like CR LF: "Cafe" is centred with 18 blanks and "Street" with 17.
    c.mbheader = QStringLiteral("Cafe\nStreet"); // a memo gives bare line feeds
    c.mbfooter = QStringLiteral("Bye");
    c.ervat = QStringLiteral("Tax");
    c.erquantity = QStringLiteral("Pcs");
    c.erpriceunit = QStringLiteral("Unit");
    c.erpricetotal = QStringLiteral("Sum");
    c.eramountdue = QStringLiteral("Due");
    c.ervatbase = QStringLiteral("Net");
    c.ervatrate = QStringLiteral("Rate");
    c.erpaid = QStringLiteral("Settled");
    c.ercash = QStringLiteral("Coins");
    c.cbvat = true;
    c.evat1 = QStringLiteral("7");
    c.evat2 = QStringLiteral("twenty"); // reads as 0
    c.cbdualcurrency = true;
    c.edccurrency = QStringLiteral("XYZ");
    c.edcrate = QStringLiteral("n/a"); // reads as 1
    c.dcrounding = 0;
    c.eititle = QStringLiteral("Internet");
    // Puts the Internet item in class 1 at 7%. VAT is 60 x 7 / 107 = 3.93, rounded to 3.90, with a
    // base of 56.10.
    c.cbivat = 1;
    c.cbprintedpages = true;
    // A page price of 0 leaves the printed pages out of the sample bill.
    c.epriceperpagem = QStringLiteral("0");
    c.eptitlem = QStringLiteral("Printing");
    c.cbpvat = 0;
    // Captures c by reference, so the change to the page price below is seen by the next
    // BuildReceipt.
    ReceiptPreviewControls = [&c] {
        return c;
    };

    // The preview's operator is the name GetUserNameText gives, padded to 24 columns.
    const QString user = GetUserNameText();
    const QStringList expected = {
        B(18) + L("Cafe"),
        B(17) + L("Street"),
        L(""),
        L("#0000000123                      6/30/25"),
        PadRight(user, 24) + PadLeft(L("8:01:02 AM"), 16),
        L(""),
        L("Tax  Pcs               Unit          Sum"),
        Dashes,
        L("Espresso"),
        L("0%   2               $15.00       $30.00"),
        L("                   XYZ15.00     XYZ30.00"),
        L("Internet"),
        L("7%   1               $60.00       $60.00"),
        L("                   XYZ60.00     XYZ60.00"),
        L(""),
        L("Due                               $90.00"),
        L("                                XYZ90.00"),
        Dashes,
        L("                        Tax          Net"),
        L("Rate 0%               $0.00       $30.00"),
        L("Rate 7%               $3.90       $56.10"),
        L("Rate 0%                            $0.00"),
        Dashes,
        L("Settled"),
        L("Coins                             $90.00"),
        L(""),
        B(18) + L("Bye"),
        L(""),
        ComputedByLine(),
        L(""),
    };
    {
        // true builds the sample bill from the dialog's controls instead of reading a stored bill.
        const QStringList actual = Lines(BuildReceipt(ReceiptPreviewNumber, true));
        ExpectLines(actual, expected);
        ExpectWithin40(actual);
    }

    // A page price above 0 adds the printed pages at 1.00 a page, whatever
    // the price typed.
    c.epriceperpagem = QStringLiteral("0.50");
    // The total rises by 10 x 1.00 to 100.00, and the pages print at 0% because their VAT class is
    // 0.
    const QStringList withPages = Lines(BuildReceipt(ReceiptPreviewNumber, true));
    const qsizetype at = withPages.indexOf(QStringLiteral("Printing"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(withPages.at(at + 1), L("0%   10               $1.00       $10.00"));
    EXPECT_TRUE(withPages.contains(L("Due                              $100.00")));

    // Without the dialog there is no preview.
    ReceiptPreviewControls = nullptr;
    // With no controls hook left, asking for the preview throws instead of producing a receipt.
    EXPECT_THROW(BuildReceipt(ReceiptPreviewNumber, true), std::exception);
}

// --- payment ---

timestamp At(int h, int m, int sec) {
    // Every time here falls on the same day as the fixed clock set in PayTest::SetUp.
    return lumoraclock::FromDateTime(QDateTime(QDate(2024, 3, 15), QTime(h, m, sec)));
}

using testsupport::DumpAll;
using testsupport::Row;
using testsupport::tdump;

QVariant Money(money m) {
    // Wraps a money value as DumpAll shows it, so expected rows compare equal to dumped ones.
    return testsupport::MoneyCell(m);
}

// A default QVariant stands for a NULL cell in the expected rows.
const QVariant Null;

void Exec(const QString& statement) {
    testsupport::ExecSql(statement);
}

using testsupport::Words;

// Each payment test runs against a real database with a fixed clock at 13:10:00, which becomes the
// bill's paid time. The computer is in VAT class 2 at 19%, pages are in class 1 at 5%, and mono
// pages cost 0.50 and colour 2.00.
class PayTest : public BillingTest {
protected:
    static void SetUpTestSuite() {
        // No print server: a receipt cannot find a printer (libcups reads
        // this once, before its first use).
        qputenv("CUPS_SERVER", (testsupport::TempRoot() + QStringLiteral("/no-cupsd")).toUtf8());
    }
    void SetUp() override {
        BillingTest::SetUp();
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(13, 10, 0)));
        ServerConfig.ComputerItem = QStringLiteral("Computer");
        ServerConfig.ComputerVAT = 2;
        ServerConfig.PrintedPages = true;
        ServerConfig.PricePerPageM = MoneyOne / 2;
        ServerConfig.PricePerPageC = 2 * MoneyOne;
        ServerConfig.PrintItemMono = QStringLiteral("Print (mono)");
        ServerConfig.PrintItemColor = QStringLiteral("Print (colour)");
        ServerConfig.PrintVAT = 1;
        ServerConfig.VAT = true;
        ServerConfig.VAT1 = 5 * MoneyOne;
        ServerConfig.VAT2 = 19 * MoneyOne;
        ServerConfig.ReceiptCash = QStringLiteral("Cash");
        // Starts the pay dialog with its print box checked, as the cancel test expects.
        ServerConfig.PrintBill = true;
    }
    void TearDown() override {
        BillingTest::TearDown();
        // The station peer is dropped after the base fixture's teardown.
        m_peer.reset();
    }

    // CREATED is stored as 45000, and the dumps read it back as 45000.0.
    static void AddCard(int cid, int balance) {
        db::Query q(data->database,
                    QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                                   "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE)"));
        q.BindInt(QStringLiteral("CID"), cid);
        q.BindDateTime(QStringLiteral("CREATED"), 45000);
        q.BindText(QStringLiteral("DESCRIPTION"), QStringLiteral("Hour"));
        q.BindInt(QStringLiteral("AMOUNT"), 60);
        q.BindInt(QStringLiteral("BALANCE"), balance);
        q.Execute();
    }

    // A computer whose session ended, connected over a socket pair, with
    // its open bill holding two coffees: 1:05:30 at 65.50 after a 10 %
    // student discount, two prepaid cards (one drawn on for 30 minutes, one
    // not at all), 3 - 1 monochrome pages and 1 colour page.
    Tfbill* SessionBill() {
        // Card 5 starts with 30 and card 6 with 60. After payment, card 5's balance is 0 and card
        // 6 is untouched.
        AddCard(5, 30);
        AddCard(6, 60);
        m_pc = RegisterComputer(nullptr, QStringLiteral("PC01"), QString());
        m_peer = std::make_unique<StationPeer>();
        // The computer and the link point at each other, so anything sent to the computer reaches
        // the peer's socket.
        m_pc->PeerThread = m_peer->link.get();
        m_peer->link->BoundComputer = m_pc;
        // A new open bill carries BillNo -1 until it is paid.
        Tfbill* bill = NewBill(m_pc);
        // Two coffees at 1.25 in class 2, 2.50 in all.
        AddBillItem(bill, QStringLiteral("Coffee"), 0, 2, 12500, 2);
        // The ended session, as the session engine leaves it.
        m_pc->Login = At(12, 0, 0);
        m_pc->Logout = At(13, 5, 30);
        m_pc->CurrentT = m_pc->Logout;
        // 65.50, the session price the computer item is paid at.
        m_pc->CurrentP = 655000;
        m_pc->Discount = {QStringLiteral("Student"), 10 * MoneyOne};
        m_pc->CustomerName = QStringLiteral("Ann");
        m_pc->Cards = {tcard{5, {}, 60, 30, 30, 0}, tcard{6, {}, 60, 60, 0, 0}};
        m_pc->PrnPagesMono = 3;
        // 3 pages less the correction of 1 bill 2 mono pages at 0.50, which is 1.00.
        m_pc->CorrectionMono = -1;
        m_pc->PrnPagesColor = 1;
        // Drains what creating the bill sent, so later checks see only what payment sends.
        m_peer->Words(); // what the bill's creation pushed
        return bill;
    }

    // The rows of a paid session bill: every table exactly.
    static tdump PaidRows(money amount, int monoPages) {
        const QString user = GetUserNameText();
        tdump rows;
        // BILL records the VAT flag as 1 and copies both rates from the configuration.
        rows[QStringLiteral("BILL")] = {Row({1, QStringLiteral("0000000001"), user, At(13, 10, 0), 1,
                                             Money(5 * MoneyOne), Money(19 * MoneyOne), Null, Null})};
        rows[QStringLiteral("BILLITEM")] = {
            Row({1, QStringLiteral("Coffee"), 0, Null, 2, Money(12500), 2}),
            Row({1, QStringLiteral("Computer (01:06, PC01)"), 1, Null, 1, Money(655000), 2}),
            Row({1, QStringLiteral("Print (colour)"), 3, Null, 1, Money(2 * MoneyOne), 1}),
            Row({1, QStringLiteral("Print (mono)"), 3, Null, monoPages, Money(MoneyOne / 2), 1}),
        };
        rows[QStringLiteral("BILLPAYMENT")] = {Row({1, 1, QStringLiteral("Cash"), Money(amount)})};
        // 3930 seconds and a price of 65.50 after the 10% "Student" discount, for customer "Ann".
        rows[QStringLiteral("TRANSACTION")] = {
            Row({1, user, QStringLiteral("PC01"), At(12, 0, 0), At(13, 5, 30), 3930, Money(655000),
                 Money(10 * MoneyOne), QStringLiteral("Student"), 1, QStringLiteral("Ann")})};
        rows[QStringLiteral("CARD")] = {
            Row({5, 45000.0, QStringLiteral("Hour"), 60, 0, Null, Null}),
            Row({6, 45000.0, QStringLiteral("Hour"), 60, 60, Null, Null}),
        };
        // The card not drawn on has no history row.
        rows[QStringLiteral("CARDHISTORY")] = {Row({5, 1, 30, 30})};
        // The generator counters the payment leaves behind, one row each.
        rows[QStringLiteral("GENERATOR")] = {
            Row({QStringLiteral("BILL-BILLNO--1"), 1}),
            Row({QStringLiteral("BILL-BILLNO-0"), -1}),
            Row({QStringLiteral("TRANSACTION-TID--1"), 1}),
        };
        // Sorting puts each table's list in a fixed order for comparison with the dump.
        for (auto& entry : rows)
            entry.second.sort();
        return rows;
    }

    // Every table but COMPUTER (checked through the computer's state) holds
    // exactly the expected rows; the others none.
    static void ExpectRows(const tdump& expected) {
        // COMPUTER is left out, since the stored state is checked through Saved and the computer's
        // fields.
        tdump actual = DumpAll();
        actual.erase(QStringLiteral("COMPUTER"));
        // A dumped table missing from the expectation must be empty.
        for (const auto& [table, rows] : actual) {
            const auto it = expected.find(table);
            EXPECT_EQ(rows, it == expected.end() ? QStringList() : it->second) << table.toStdString();
        }
        // Catches an expected table that DumpAll did not return at all.
        for (const auto& [table, rows] : expected)
            EXPECT_TRUE(actual.count(table)) << table.toStdString();
    }

    // The bill, its computer and its station as an unpaid bill leaves them.
    void ExpectStillOpen(Tfbill* bill) {
        // An unpaid bill stays in BillList with BillNo -1. The computer keeps the bill, both cards
        // and the customer, and nothing is sent to the station.
        EXPECT_GE(BillList.IndexOf(bill), 0);
        EXPECT_EQ(bill->BillNo, -1);
        EXPECT_EQ(bill->Computer, m_pc);
        EXPECT_EQ(m_pc->BillNo, -1);
        EXPECT_EQ(m_pc->Cards.size(), 2u);
        EXPECT_EQ(m_pc->CustomerName, QStringLiteral("Ann"));
        EXPECT_TRUE(m_peer->Words().isEmpty());
    }

    // The paid bill's window is out of the list at once and freed by the
    // event loop; the computer is free for the next session.
    // A window freed already (by the event loop run while the receipt
    // waits for the print service) is passed as a pointer taken before.
    void ExpectReleased(const QPointer<Tfbill>& window) {
        // The window must leave BillList at once.
        EXPECT_EQ(BillList.IndexOf(window.data()), -1);
        // Runs pending deleteLater calls, after which the QPointer must be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }

    // Reads the state stored in COMPUTER for the named computer. With no row, a default state is
    // returned.
    static tstoredstate Saved(const QString& name) {
        db::Query q(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME=:CNAME"));
        q.BindText(QStringLiteral("CNAME"), name);
        q.Open();
        // Eof right after Open means no row matched the name.
        return q.Eof() ? tstoredstate{} : ReadComputerState(q.Text(QStringLiteral("CSTATE")));
    }

    std::unique_ptr<StationPeer> m_peer;
    tcomputer* m_pc = nullptr;
};

// Bytes the station had received at each commit.
std::vector<int> PendingAtCommit;
// The peer whose pending bytes OnCommit records. While it is null, each commit records -1.
StationPeer* CommitPeer = nullptr;
// Installed as SQLite's commit hook, it notes how many bytes had reached the station at the moment
// of the commit. Returning 0 lets the commit go ahead.
int OnCommit(void*) {
    PendingAtCommit.push_back(CommitPeer ? CommitPeer->Pending() : -1);
    return 0;
}

TEST_F(PayTest, WholeSessionPaidEndToEnd) {
    Tfbill* bill = SessionBill();
    // 710000 is 71.00.
    EXPECT_EQ(CurrentBillTotal(bill), 710000); // 2.50 + 65.50 + 1.00 + 2.00

    PendingAtCommit.clear();
    CommitPeer = m_peer.get();
    // Installed on the raw SQLite handle only around CloseBill and removed right after, so no
    // other commit is recorded.
    sqlite3_commit_hook(data->database.Handle(), &OnCommit, nullptr);
    const int32_t paid = CloseBill(bill, false);
    sqlite3_commit_hook(data->database.Handle(), nullptr, nullptr);
    CommitPeer = nullptr;

    EXPECT_EQ(paid, 1);
    ExpectRows(PaidRows(710000, 2));
    // The station hears of the payment only after the commit.
    ASSERT_FALSE(PendingAtCommit.empty());
    // A first entry of 0 shows that no message was waiting at the station when the payment
    // committed.
    EXPECT_EQ(PendingAtCommit.front(), 0);
    EXPECT_EQ(m_peer->Words(), Words({"PAY", "ONPAY"}));

    // 0 means the computer no longer holds a bill. The cards and the customer are cleared with it.
    EXPECT_EQ(m_pc->BillNo, 0);
    EXPECT_TRUE(m_pc->Cards.empty());
    EXPECT_TRUE(m_pc->CustomerName.isEmpty());
    // The state stored in COMPUTER must match the cleared state and keep the logout time.
    const tstoredstate saved = Saved(QStringLiteral("PC01"));
    EXPECT_EQ(saved.BillNo, 0);
    EXPECT_TRUE(saved.Cards.empty());
    EXPECT_TRUE(saved.CustomerName.isEmpty());
    EXPECT_EQ(lumoraclock::ToMs(saved.Logout), lumoraclock::ToMs(m_pc->Logout));
    // The raw pointer is wrapped in a QPointer before the deferred delete runs.
    ExpectReleased(bill);
    // A payment without trouble shows no message box.
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

// One trigger at a time aborts one step of the payment. Each time, CloseBill must throw, the
// database must match the dump taken before, no transaction may stay open and the bill must still
// be payable afterwards.
TEST_F(PayTest, FailureAtEveryStepLeavesEverythingAsBefore) {
    Tfbill* bill = SessionBill();
    const struct {
        const char* step;
        const char* trigger;
    } cases[] = {
        {"computer-time item", "before insert on BILLITEM when NEW.ITEMTYPE=1"},
        {"monochrome pages", "before insert on BILLITEM when NEW.ITEM='Print (mono)'"},
        {"colour pages", "before insert on BILLITEM when NEW.ITEM='Print (colour)'"},
        {"paid number", "before insert on GENERATOR when NEW.GENNAME='BILL-BILLNO--1'"},
        {"items renumbered", "before update on BILLITEM"},
        {"bill paid", "before update on BILL"},
        {"payment", "before insert on BILLPAYMENT"},
        {"session number", "before insert on GENERATOR when NEW.GENNAME='TRANSACTION-TID--1'"},
        {"session record", "before insert on \"TRANSACTION\""},
        {"card balance", "before update on CARD when NEW.CID=6"},
        {"card history", "before insert on CARDHISTORY"},
        {"computer state", "before insert on COMPUTER"},
    };
    // The reference every case's rollback is compared against.
    const tdump before = DumpAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // SQLite's raise(abort, ...) aborts the statement the trigger fires on, carrying the given
        // text into the error.
        Exec(QStringLiteral("create trigger FAULT ") + QLatin1String(c.trigger) +
             QStringLiteral(" begin select raise(abort, 'injected fault'); end"));
        try {
            CloseBill(bill, true);
            ADD_FAILURE() << "paid despite the fault";
        } catch (const db::Error& e) {
            // The database's own message is kept inside the error's text.
            EXPECT_TRUE(e.message().contains(QStringLiteral("injected fault"))) << e.what();
            // The box names what was not stored, and where.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The payment of the bill ") + bill->BillName +
                                               QStringLiteral(" was not stored in the database ") +
                                               m_database.Path()))
                << e.what();
        }
        // Dropped before comparing, so the next case starts with no trigger. The dump must equal
        // the one taken before the loop.
        Exec(QStringLiteral("drop trigger FAULT"));
        EXPECT_EQ(DumpAll(), before);
        EXPECT_FALSE(data->database.InTransaction());
        ExpectStillOpen(bill);
        // The error is thrown to the caller instead of being shown in a box.
        EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    }

    // A goods row named like a print item breaks the key of BILLITEM.
    AddBillItem(bill, QStringLiteral("Print (colour)"), 0, 2, MoneyOne, 1);
    const tdump withClash = DumpAll();
    EXPECT_THROW(CloseBill(bill, false), db::Error);
    EXPECT_EQ(DumpAll(), withClash);
    ExpectStillOpen(bill);
    // The same item with a count of -1 takes the clashing row back out of the bill.
    AddBillItem(bill, QStringLiteral("Print (colour)"), 0, 2, MoneyOne, -1);

    // Still payable, as if nothing had happened.
    EXPECT_EQ(CloseBill(bill, false), 1);
    // The retry writes exactly the rows of a first successful payment.
    ExpectRows(PaidRows(710000, 2));
    EXPECT_EQ(m_peer->Words(), Words({"PAY", "ONPAY"}));
    ExpectReleased(bill);
}

// A total beyond the range of money is refused with a clear error; nothing
// is written and the bill stays open.
TEST_F(PayTest, ATotalOutOfRangeIsRefused) {
    // Pages at 1,000,000,000.00 times INT32_MAX pages, plus a session price of half the maximum,
    // push the total past the money range. CurrentBillTotal stops at the maximum value.
    Tfbill* bill = SessionBill();
    ServerConfig.PricePerPageC = 1000000000 * MoneyOne;
    m_pc->PrnPagesColor = std::numeric_limits<int32_t>::max();
    m_pc->CurrentP = std::numeric_limits<money>::max() / 2;
    EXPECT_EQ(CurrentBillTotal(bill), std::numeric_limits<money>::max());
    const tdump before = DumpAll();
    try {
        CloseBill(bill, false);
        ADD_FAILURE() << "paid";
    } catch (const std::runtime_error& e) {
        // The overflow is caught before any write, so the dump stays unchanged and no transaction
        // is left open.
        EXPECT_STREQ(e.what(), "The amount of the bill is too large to be paid.");
    }
    EXPECT_EQ(DumpAll(), before);
    EXPECT_FALSE(data->database.InTransaction());
    ExpectStillOpen(bill);
}

TEST_F(PayTest, BillNoLongerOpenIsRefused) {
    Tfbill* bill = SessionBill();
    // The first payment succeeds. Words drains PAY and ONPAY, so later checks see only new
    // messages.
    ASSERT_EQ(CloseBill(bill, false), 1);
    m_peer->Words();
    const tdump paid = DumpAll();

    // The paid window, before the event loop frees it.
    EXPECT_THROW(CloseBill(bill, false), EBillNotOpen);
    ExpectReleased(bill);

    // A plain window whose BILL row is gone.
    auto* gone = new Tfbill(-9, nullptr, QStringLiteral("Gone"));
    EXPECT_THROW(CloseBill(gone, false), EBillNotOpen);
    EXPECT_GE(BillList.IndexOf(gone), 0);

    // A computer bill whose computer holds another bill, and one whose
    // session still runs.
    Tfbill* other = NewBill(m_pc);
    m_peer->Words();
    m_pc->Login = At(13, 0, 0);
    m_pc->Logout = At(13, 9, 0);
    const tdump open = DumpAll();
    // A computer holding a different bill number refuses the payment.
    m_pc->BillNo = -7;
    EXPECT_THROW(CloseBill(other, false), EBillNotOpen);
    m_pc->BillNo = other->BillNo;
    // A logout of 0 means the session still runs, which also refuses the payment.
    m_pc->Logout = 0;
    EXPECT_THROW(CloseBill(other, false), EBillNotOpen);
    EXPECT_EQ(DumpAll(), open);
    // Only the new open bill was written since the first payment.
    EXPECT_NE(DumpAll(), paid); // only the new open bill was written meanwhile
    EXPECT_TRUE(m_peer->Words().isEmpty());
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

// A plain bill has no computer, so no session record, cards or station messages are involved.
TEST_F(PayTest, PlainBills) {
    // Without items the bill is deleted: no number, no payment, no receipt.
    Exec(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (-3, 'Empty')"));
    auto* empty = new Tfbill(-3, nullptr, QStringLiteral("Empty"));
    // Returns 0 for a deleted empty bill. Afterwards every table is empty, so no generator number
    // was drawn.
    EXPECT_EQ(CloseBill(empty, true), 0);
    ExpectReleased(empty);
    ExpectRows({});
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());

    // With goods it is paid; a plain bill has no session record.
    Exec(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (-4, 'Table 2')"));
    auto* table = new Tfbill(-4, nullptr, QStringLiteral("Table 2"));
    // Three teas at 2.00 with VAT class 0 make the 60000 payment below.
    AddBillItem(table, QStringLiteral("Tea"), 0, 0, 20000, 3);
    // With VAT off the bill's flag is stored as 0, though both rates are still copied into BILL.
    ServerConfig.VAT = false;
    EXPECT_EQ(CloseBill(table, false), 1);
    ExpectReleased(table);
    ExpectRows({
        {QStringLiteral("BILL"),
         {Row({1, QStringLiteral("0000000001"), GetUserNameText(), At(13, 10, 0), 0, Money(5 * MoneyOne),
               Money(19 * MoneyOne), Null, Null})}},
        {QStringLiteral("BILLITEM"), {Row({1, QStringLiteral("Tea"), 0, Null, 3, Money(20000), 0})}},
        {QStringLiteral("BILLPAYMENT"), {Row({1, 1, QStringLiteral("Cash"), Money(60000)})}},
        {QStringLiteral("GENERATOR"), {Row({QStringLiteral("BILL-BILLNO--1"), 1})}},
    });
}

// The payment is committed first, and the failed print only raises a warning box afterwards.
TEST_F(PayTest, FailuresAfterTheCommitKeepThePayment) {
    // No printer for the receipt.
    Tfbill* bill = SessionBill();
    // Taken before CloseBill because the event loop can free the window while the receipt waits
    // for the print service.
    const QPointer<Tfbill> window(bill);
    EXPECT_EQ(CloseBill(bill, true), 1);

    ExpectRows(PaidRows(710000, 2));
    EXPECT_EQ(m_peer->Words(), Words({"PAY", "ONPAY"}));
    EXPECT_EQ(m_pc->BillNo, 0);
    ExpectReleased(window);
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, msgbox::Kind::Warning);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("The receipt could not be printed.")));
}

// Runs f once the next modal dialog runs.
void WhenShown(std::function<void(Tfpay&)> f) {
    // The callback runs inside the dialog's modal loop. Clicking Pay or Cancel there ends the
    // loop.
    testsupport::WhenModalShown<Tfpay>(std::move(f));
}

// Paying re-reads the bill. If the total has grown, the dialog stays open with the new price and
// writes nothing.
TEST_F(PayTest, PayRechecksTheTotal) {
    Tfbill* bill = SessionBill();
    ServerConfig.PrintBill = false;
    WhenShown([this](Tfpay& d) {
        // 71 is the 71.00 total of SessionBill, and Total starts as a copy of the price.
        EXPECT_EQ(d.eprice->text(), QStringLiteral("71"));
        EXPECT_EQ(d.etotal->text(), QStringLiteral("71"));
        // Four more pages reported while the dialog is open.
        m_pc->PrnPagesMono += 4;
        QTest::mouseClick(d.bbpay, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.eprice->text(), QStringLiteral("73"));
        // The typed 71 is now below the price of 73, so Tip cannot be worked out and Pay is
        // disabled.
        EXPECT_EQ(d.etip->text(), QStringLiteral("???"));
        EXPECT_FALSE(d.bbpay->isEnabled());
        EXPECT_EQ(DumpAll()[QStringLiteral("BILLPAYMENT")], QStringList());
        d.etotal->clear();
        // 75 covers the new price, so Pay is enabled again.
        QTest::keyClicks(d.etotal, QStringLiteral("75"));
        QTest::mouseClick(d.bbpay, Qt::LeftButton);
    });
    ExecutePayDialog(bill);
    // The amount recorded is the one shown, not the one typed.
    ExpectRows(PaidRows(730000, 6));
    ExpectReleased(bill);
    // The print box started unchecked from PrintBill false and its state was written back.
    EXPECT_FALSE(ServerConfig.PrintBill);
}

// Cancel leaves every table untouched but still stores the print box's state in PrintBill.
TEST_F(PayTest, CancelWritesNothingButKeepsThePrintChoice) {
    Tfbill* bill = SessionBill();
    const tdump before = DumpAll();
    WhenShown([](Tfpay& d) {
        EXPECT_TRUE(d.cbprint->isChecked());
        d.cbprint->setChecked(false);
        QTest::mouseClick(d.bbcancel, Qt::LeftButton);
    });
    ExecutePayDialog(bill);
    EXPECT_EQ(DumpAll(), before);
    ExpectStillOpen(bill);
    EXPECT_FALSE(ServerConfig.PrintBill);
}

TEST_F(PayTest, DialogTypingRules) {
    const struct {
        const char* total;
        const char* cash; // null: as copied from Total
        const char* tip;
        const char* change;
        bool pay;
    } cases[] = {
        {"12.5", nullptr, "0", "0", true},
        {"15", nullptr, "2.5", "0", true}, // Total is copied into Cash
        {"15", "20", "2.5", "5", true},
        {"15", "15.01", "2.5", "0.01", true},
        {"15", "14.99", "2.5", "???", false},
        {"15", "abc", "2.5", "???", false},
        {"15", "", "2.5", "???", false},
        {"12.49", nullptr, "???", "???", false},
        {"twelve", nullptr, "???", "???", false},
        {"", nullptr, "???", "???", false},
        {"-15", nullptr, "???", "???", false},
    };
    Tfpay d;
    // 125000 is 12.5, which fills both Price and Cash.
    d.SetAmount(125000);
    EXPECT_EQ(d.eprice->text(), QStringLiteral("12.5"));
    EXPECT_EQ(d.ecash->text(), QStringLiteral("12.5"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + " / " + (c.cash ? c.cash : "copied"));
        d.etotal->clear();
        QTest::keyClicks(d.etotal, QString::fromUtf8(c.total));
        // Every keystroke in Total copies it into Cash, even an invalid text.
        EXPECT_EQ(d.ecash->text(), QString::fromUtf8(c.total));
        if (c.cash) {
            d.ecash->clear();
            QTest::keyClicks(d.ecash, QString::fromUtf8(c.cash));
        }
        EXPECT_EQ(d.etip->text(), QString::fromUtf8(c.tip));
        EXPECT_EQ(d.ereturn->text(), QString::fromUtf8(c.change));
        EXPECT_EQ(d.bbpay->isEnabled(), c.pay);
    }

    // A bill of 0 can be paid as it is.
    d.SetAmount(0);
    EXPECT_TRUE(d.bbpay->isEnabled());
    EXPECT_EQ(d.etip->text(), QStringLiteral("0"));
}

// The dialog has no close button and stays on top. No button is the default, so Enter, Escape and
// close requests leave it open, and only Cancel or Pay end it.
TEST_F(PayTest, DialogIgnoresEnterEscAndClose) {
    Tfpay d;
    d.SetAmount(125000);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(d.bbpay->autoDefault() || d.bbpay->isDefault());
    EXPECT_FALSE(d.bbcancel->autoDefault() || d.bbcancel->isDefault());
    // The currency label shows the default locale's currency symbol.
    EXPECT_EQ(d.lcurrency[0]->text(), QLocale().currencySymbol());
    d.show();
    QCoreApplication::processEvents();
    // Total has the focus, the caret at its end, nothing selected.
    EXPECT_EQ(d.focusWidget(), d.etotal);
    // 4 is the length of "12.5", so the caret sits after the last character.
    EXPECT_EQ(d.etotal->cursorPosition(), 4);
    EXPECT_FALSE(d.etotal->hasSelectedText());

    QTest::keyClick(d.etotal, Qt::Key_Return);
    QTest::keyClick(d.etotal, Qt::Key_Enter);
    QTest::keyClick(d.etotal, Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Escape);
    // close() returns false because the close is refused.
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    // No result is set until a button is clicked.
    EXPECT_EQ(d.result(), 0);
    QTest::mouseClick(d.bbcancel, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
}

// A café in Prague on the nights the clocks change. The clock passes the
// change as the machine's clock does (its UTC offset changes, the system
// clock is not set); the session tick runs every ten seconds (or not at all
// before the logout).
class DaylightSavingPayTest : public PayTest {
protected:
    // Restores the previous time zone when the fixture is destroyed.
    testsupport::ScopedTimeZone m_zone{"Europe/Prague"};
};

TEST_F(DaylightSavingPayTest, ASessionAcrossAClockChangeIsBilledAndPaidForTheTimeUsed) {
    // 03:00 summer time becomes 02:00 winter time at 01:00 UTC.
    const QDate autumn(2024, 10, 27);
    // 02:00 winter time becomes 03:00 summer time at 01:00 UTC.
    const QDate spring(2024, 3, 31);
    // Turns a UTC time on the given day into Prague wall time, such as 00:58:49 UTC on the autumn
    // date into 02:58:49 summer time.
    const auto wall = [](QDate date, QTime utc) {
        return QDateTime(date, utc, Qt::UTC).toLocalTime();
    };
    const QString hourly = QStringLiteral("1\r\n60\r\n");
    // 600.00 an hour from 02:00 to 03:00, else 60.00.
    const QString nightRate = QStringLiteral("3\r\n60\r\n0\\60\r\n2\\600\r\n3\\60\r\n");
    constexpr int64_t Second = 1000;
    constexpr int64_t Minute = 60 * Second;
    const struct Case {
        const char* name;
        QDateTime login;
        int64_t stayMs; // how long the customer would stay
        int64_t tickMs;
        int limitMinutes; // 0: none
        QString tariff;
        int64_t usedMs; // the session's real length
        money price;
        int64_t warnedAtMs; // -1: no warning
    } cases[] = {
        {"autumn, from 02:58:49 summer time", wall(autumn, QTime(0, 58, 49)), 2 * Minute, 10 * Second, 0,
         hourly, 2 * Minute, 2 * MoneyOne, -1},
        {"autumn, from 02:10 summer time", wall(autumn, QTime(0, 10)), 50 * Minute, 10 * Second, 0, hourly,
         50 * Minute, 50 * MoneyOne, -1},
        {"spring, from 01:59:38, no tick", wall(spring, QTime(0, 59, 38)), 40 * Second, Minute, 0, hourly,
         40 * Second, MoneyOne, -1},
        {"autumn, 30-minute limit from 02:50 summer time", wall(autumn, QTime(0, 50)), 40 * Minute,
         10 * Second, 30, hourly, 30 * Minute, 30 * MoneyOne, 25 * Minute},
        {"spring, 30-minute limit from 01:50", wall(spring, QTime(0, 50)), 40 * Minute, 10 * Second, 30,
         hourly, 30 * Minute, 30 * MoneyOne, 25 * Minute},
        // The night rate for the minutes used between 02:00 and 03:00 only.
        {"spring, night rate from 01:50", wall(spring, QTime(0, 50)), 20 * Minute, 10 * Second, 0, nightRate,
         20 * Minute, 20 * MoneyOne, -1},
        {"autumn, night rate from 02:50 summer time", wall(autumn, QTime(0, 50)), 20 * Minute, 10 * Second, 0,
         nightRate, 20 * Minute, 200 * MoneyOne, -1},
    };
    // Both settings are zeroed, so each expected price is the minutes used at the tariff's rate,
    // such as 40 seconds giving 1.00.
    ServerConfig.MinMinutes = 0;
    ServerConfig.Rounding = 0;
    InstallBillHooks();
    m_pc = RegisterComputer(nullptr, QStringLiteral("PC01"), QString());
    m_peer = std::make_unique<StationPeer>();
    m_pc->PeerThread = m_peer->link.get();
    m_peer->link->BoundComputer = m_pc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs its own tariff.
        ResetPriceScheme();
        ParsePriceScheme(c.tariff);
        lumoraclock::SetFixed(c.login);
        LoginComputer(*m_pc, NoDiscount, c.limitMinutes ? ltTime : ltNone, QString(), {},
                      c.limitMinutes * MoneyOne, 0);
        ASSERT_TRUE(IsInSession(*m_pc));
        // Drains the login's messages, so the listener below sees only the session's.
        m_peer->Take();

        // The station's clock never runs backwards; the warning comes once.
        QByteArray lastTime = "00:00";
        int64_t warnedAt = -1;
        const auto listen = [&](int64_t at) {
            for (const QByteArray& line : m_peer->Take()) {
                if (line.startsWith("TIME ")) {
                    EXPECT_GE(line.mid(5), lastTime) << at;
                    lastTime = line.mid(5);
                } else if (line.startsWith("MESSAGE")) {
                    EXPECT_EQ(warnedAt, -1) << at;
                    warnedAt = at;
                }
            }
        };
        int64_t elapsed = 0;
        // Stops early once a limit ends the session.
        while (IsInSession(*m_pc) && elapsed < c.stayMs) {
            // The last step is cut to what remains of the stay. In the "no tick" case, 40 s is
            // shorter than a minute, so one step covers the whole stay.
            const int64_t step = std::min(c.tickMs, c.stayMs - elapsed);
            lumoraclock::Advance(step);
            elapsed += step;
            // No tick on the last step. The logout below settles the session instead.
            if (elapsed < c.stayMs)
                SessionTick();
            listen(elapsed);
        }
        LogoutComputer(*m_pc, false);
        listen(elapsed);

        // Minutes rounded up: 40 seconds gives (40000 + 59999) / 60000 = 1.
        const int minutes = int((c.usedMs + Minute - 1) / Minute);
        EXPECT_EQ(lumoraclock::ToMs(m_pc->Logout) - lumoraclock::ToMs(m_pc->Login), c.usedMs);
        EXPECT_EQ(BilledMinutes(m_pc->Logout, m_pc->Login), minutes);
        // The last time sent to the station equals the billed minutes in MinutesText form.
        EXPECT_EQ(lastTime, MinutesText(minutes).toUtf8());
        EXPECT_EQ(m_pc->CurrentP, c.price);
        EXPECT_EQ(warnedAt, c.warnedAtMs);

        Tfbill* bill = FindBillByComputer(m_pc);
        ASSERT_TRUE(bill);
        // Paying returns the bill number, which is the key to the session's TRANSACTION and
        // BILLITEM rows.
        const int32_t paid = CloseBill(bill, false);
        ASSERT_GT(paid, 0);
        EXPECT_EQ(m_pc->BillNo, 0);
        db::Query q(data->database, QStringLiteral("select LOGIN, LOGOUT, DURATION, PRICE from TRANSACTION "
                                                   "where BILLNO=:BILLNO"));
        q.BindInt(QStringLiteral("BILLNO"), paid);
        q.Open();
        ASSERT_FALSE(q.Eof());
        // DURATION is stored in seconds.
        EXPECT_EQ(q.Int(QStringLiteral("DURATION")) * 1000, c.usedMs);
        EXPECT_EQ(lumoraclock::ToMs(q.DateTime(QStringLiteral("LOGOUT"))) -
                      lumoraclock::ToMs(q.DateTime(QStringLiteral("LOGIN"))),
                  c.usedMs);
        EXPECT_EQ(q.Money(QStringLiteral("PRICE")), c.price);
        q.SetSql(QStringLiteral("select ITEM, PRICE from BILLITEM where BILLNO=:BILLNO and ITEMTYPE=1"));
        q.BindInt(QStringLiteral("BILLNO"), paid);
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.Text(QStringLiteral("ITEM")),
                  QStringLiteral("Computer (%1, PC01)").arg(MinutesText(minutes)));
        EXPECT_EQ(q.Money(QStringLiteral("PRICE")), c.price);
        q.Close();
        // Frees the paid bill's window before the next case starts a new session on PC01.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

// What the console writes to its log while it restores the computers.
QStringList* LoggedLines = nullptr;
// A Qt message handler that keeps each message's text and drops the rest.
void KeepLogLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (LoggedLines)
        *LoggedLines << text;
}

// The console is stopped while a session runs and started again later; the
// station goes on all the while. The customer pays the minutes he really
// used, whatever the clock's offset, the time zone or the clock itself did
// meanwhile. The session tick runs every ten seconds.
TEST_F(DaylightSavingPayTest, ASessionRestoredAfterTheClockChangedIsBilledForTheTimeUsed) {
    const QDate autumn(2024, 10, 27); // 03:00 summer time becomes 02:00 at 01:00 UTC
    const QDate spring(2024, 3, 31);  // 02:00 winter time becomes 03:00 at 01:00 UTC
    const QDate winter(2024, 3, 15);
    const auto utc = [](QDate date, QTime time) {
        return QDateTime(date, time, Qt::UTC);
    };
    constexpr int64_t Second = 1000;
    constexpr int64_t Minute = 60 * Second;
    const struct Case {
        const char* name;
        // Converted to Prague time where the clock is set from it.
        QDateTime login;      // in UTC, in Prague
        int64_t runMs;        // used before the console stops
        int64_t downMs;       // the console not running
        const char* zone;     // the second run's time zone (null: Prague)
        int64_t clockErrorMs; // the second run starts on a clock this far off, not yet
                              // synchronised; time synchronisation puts it right 10 s later
        bool olderState;      // stored without its UTC offset, as older versions did
        int64_t stayMs;       // how long the customer stays in all
        int limitMinutes;     // 0: none
        int64_t usedMs;       // the session's real length
        const char* assumed;  // the offset the log says was assumed ("": no line)
    } cases[] = {
        {"spring: stopped at 01:50 winter time, started at 03:10 summer time", utc(spring, QTime(0, 30)),
         20 * Minute, 20 * Minute, nullptr, 0, false, 50 * Minute, 0, 50 * Minute, ""},
        {"autumn: stopped at 02:50 summer time, started at 02:10 winter time", utc(autumn, QTime(0, 40)),
         10 * Minute, 20 * Minute, nullptr, 0, false, 40 * Minute, 0, 40 * Minute, ""},
        {"spring: a 30-minute limit ends 30 real minutes after the login", utc(spring, QTime(0, 50)),
         5 * Minute, 10 * Minute, nullptr, 0, false, 40 * Minute, 30, 30 * Minute, ""},
        {"Prague, then New York", utc(winter, QTime(13, 0)), Minute, Minute, "America/New_York", 0, false,
         3 * Minute, 0, 3 * Minute, ""},
        {"started on a clock an hour ahead, then put right", utc(winter, QTime(11, 0)), 10 * Second,
         5 * Second, nullptr, 3600000, false, 30 * Second, 0, 30 * Second, ""},
        {"started on a clock an hour behind, then put right", utc(winter, QTime(11, 0)), 10 * Second,
         5 * Second, nullptr, -3600000, false, 30 * Second, 0, 30 * Second, ""},
        {"an older version's state: spring", utc(spring, QTime(0, 30)), 20 * Minute, 20 * Minute, nullptr, 0,
         true, 50 * Minute, 0, 50 * Minute, "UTC+01:00"},
        {"an older version's state: autumn, started in the repeated hour", utc(autumn, QTime(0, 40)),
         10 * Minute, 20 * Minute, nullptr, 0, true, 40 * Minute, 0, 40 * Minute, "UTC+02:00"},
    };
    ServerConfig.MinMinutes = 0;
    ServerConfig.Rounding = 0;
    InstallBillHooks();
    QStringList logged;
    LoggedLines = &logged;
    // Every qDebug or qWarning line in this test goes to KeepLogLine until the guard puts the
    // former handler back.
    const QtMessageHandler formerHandler = qInstallMessageHandler(&KeepLogLine);
    // Runs on any exit, including an ASSERT leaving early, so later tests log as usual.
    const auto restoreHandler = qScopeGuard([formerHandler] {
        qInstallMessageHandler(formerHandler);
        LoggedLines = nullptr;
    });
    // The console's close: every computer saved, then everything goes.
    const auto stopConsole = [this] {
        SaveAllComputers();
        if (m_peer) {
            m_pc->PeerThread = nullptr;
            m_peer->link->BoundComputer = nullptr;
            m_peer.reset();
        }
        BillList.Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ComputerList.Clear();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPriceScheme();
        ParsePriceScheme(QStringLiteral("1\r\n60\r\n"));
        // The clock reads the login moment as Prague wall time.
        lumoraclock::SetFixed(c.login.toLocalTime());
        m_pc = RegisterComputer(nullptr, QStringLiteral("PC01"), QString());
        m_peer = std::make_unique<StationPeer>();
        m_pc->PeerThread = m_peer->link.get();
        m_peer->link->BoundComputer = m_pc;
        LoginComputer(*m_pc, NoDiscount, c.limitMinutes ? ltTime : ltNone, QString(), {},
                      c.limitMinutes * MoneyOne, 0);
        ASSERT_TRUE(IsInSession(*m_pc));
        int64_t elapsed = 0;
        // Ticks after every 10-second step, including the last, and stops early when a limit ends
        // the session.
        const auto stayUntil = [&](int64_t until) {
            while (IsInSession(*m_pc) && elapsed < until) {
                const int64_t step = std::min(10 * Second, until - elapsed);
                lumoraclock::Advance(step);
                elapsed += step;
                SessionTick();
            }
        };
        stayUntil(c.runMs);
        stopConsole();
        // Strips the UTCOffset line from the stored state. On loading, the offset must then be
        // assumed and logged.
        if (c.olderState) {
            db::Query q(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME='PC01'"));
            q.Open();
            ASSERT_FALSE(q.Eof());
            QString state = q.Text(QStringLiteral("CSTATE"));
            q.Close();
            // The pattern takes the whole "UTCOffset=..." line up to and including its CR LF.
            state.remove(QRegularExpression(QStringLiteral("UTCOffset=[^\r]*\r\n")));
            data->WriteComputerState(QStringLiteral("PC01"), state);
        }

        // Lives for this iteration only, so the next case starts in Prague again.
        std::optional<testsupport::ScopedTimeZone> zone;
        if (c.zone)
            zone.emplace(c.zone);
        // The console's down time counts as time used.
        elapsed += c.downMs;
        // The clock restarts at the real moment plus the case's error, such as an hour ahead, and
        // reads as unsynchronised while that error stands.
        lumoraclock::SetFixed(c.login.addMSecs(elapsed + c.clockErrorMs).toLocalTime());
        lumoraclock::SetSynchronized(c.clockErrorMs == 0);
        logged.clear();
        // Bills are loaded after the computers they belong to.
        LoadComputers();
        LoadOpenBills();
        const QStringList assumptions = logged.filter(QStringLiteral("UTC offset"));
        // An empty text in the table means no such line is expected.
        if (*c.assumed) {
            EXPECT_EQ(assumptions.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
            for (const QString& line : assumptions) {
                EXPECT_TRUE(line.contains(QStringLiteral("PC01")));
                EXPECT_TRUE(line.contains(QLatin1String(c.assumed))) << line.toStdString();
            }
        } else {
            EXPECT_TRUE(assumptions.isEmpty()) << assumptions.join(QLatin1Char('\n')).toStdString();
        }
        // The pointer is taken again because the computer list was cleared and rebuilt.
        m_pc = FindComputer(QStringLiteral("PC01"));
        ASSERT_TRUE(m_pc);
        ASSERT_TRUE(IsInSession(*m_pc));
        SessionTick();
        if (c.clockErrorMs != 0) {
            // 10 seconds on the wrong clock, then the clock is stepped back by the error, marked
            // synchronised and the change is handled.
            stayUntil(elapsed + 10 * Second);
            lumoraclock::Step(-c.clockErrorMs);
            lumoraclock::SetSynchronized(true);
            CorrectClockChange(true);
        }
        stayUntil(c.stayMs);
        // A limit ends the session no sooner than its real end.
        EXPECT_GE(elapsed, c.usedMs);
        LogoutComputer(*m_pc, false);

        const int minutes = int((c.usedMs + Minute - 1) / Minute);
        EXPECT_EQ(lumoraclock::ToMs(m_pc->Logout) - lumoraclock::ToMs(m_pc->Login), c.usedMs);
        // Whole minutes at 1.00 each under the hourly tariff, such as 30 seconds giving 1.00.
        EXPECT_EQ(m_pc->CurrentP, minutes * MoneyOne);
        // The login is the customer's moment, in the offset in force now.
        EXPECT_EQ(lumoraclock::ToMs(m_pc->Login),
                  lumoraclock::ToMs(lumoraclock::SessionTime(c.login.toLocalTime())));
        Tfbill* bill = FindBillByComputer(m_pc);
        ASSERT_TRUE(bill);
        // The paid bill's TRANSACTION row must record the same real duration and price.
        const int32_t paid = CloseBill(bill, false);
        ASSERT_GT(paid, 0);
        db::Query q(
            data->database,
            QStringLiteral("select LOGIN, LOGOUT, DURATION, PRICE from TRANSACTION where BILLNO=:BILLNO"));
        q.BindInt(QStringLiteral("BILLNO"), paid);
        q.Open();
        ASSERT_FALSE(q.Eof());
        // DURATION is stored in seconds.
        EXPECT_EQ(q.Int(QStringLiteral("DURATION")) * 1000, c.usedMs);
        EXPECT_EQ(lumoraclock::ToMs(q.DateTime(QStringLiteral("LOGOUT"))) -
                      lumoraclock::ToMs(q.DateTime(QStringLiteral("LOGIN"))),
                  c.usedMs);
        EXPECT_EQ(q.Money(QStringLiteral("PRICE")), minutes * MoneyOne);
        q.Close();
        // Clears everything again, so the next case registers PC01 afresh.
        stopConsole();
    }
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
}

} // namespace
