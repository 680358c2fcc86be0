// The receipt text, line by line, from bills written into a real database
// file made from the schema script.
#include "common/clock.h"
#include "common/qkutils.h"
#include "server/billing/f_pay.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_messages.h"
#include "setup/schema/schema.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const QByteArray Password = QByteArrayLiteral("r3ce!pt-Test#Key-9f2Lq8Zw");
const QString Dashes(40, QLatin1Char('-'));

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
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\r'))) << line.toStdString();
    }
    return lines;
}

// The closing line, centred: the catalogue text with this program's short
// version.
QString ComputedByLine() {
    const QString text = QStringLiteral("Computed by Lumora Server ") +
                         ShortVersion(GetFileVersionText(QCoreApplication::applicationFilePath()));
    return B((40 - int(text.size())) / 2) + text;
}

// Every line of a receipt whose texts fit their columns is 40 wide at most.
void ExpectWithin40(const QStringList& lines) {
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 40) << line.toStdString();
}

void ExpectLines(const QStringList& actual, const QStringList& expected) {
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual.at(i), expected.at(i)) << "line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
}

class ReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ServerConfig.ReceiptHeader = QStringLiteral("Lumora Cafe\r\nMain Street 1");
        ServerConfig.ReceiptFooter = QStringLiteral("Thank you");
        m_dir = std::make_unique<QTemporaryDir>(testsupport::TempRoot() + QStringLiteral("/receipt-XXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
        const QString path = m_dir->filePath(QStringLiteral("lumorasrv.cdb"));
        {
            db::Database maker;
            maker.SetFile(path);
            maker.SetPassword(Password);
            maker.CreateEmpty();
            maker.ExecuteScript(DatabaseSchema());
            maker.Close();
        }
        m_data = std::make_unique<Tdata>(path, m_dir->filePath(QStringLiteral("lumorabak.cdb")), Password);
        data = m_data.get();
        data->Connect();
    }
    void TearDown() override {
        ReceiptPreviewControls = nullptr;
        lumoraclock::Release();
        data = nullptr;
        m_data.reset();
        m_dir.reset();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }

    void Bill(int64_t billNo, const QString& user, const QDateTime& paid, bool vat, money vat1, money vat2) {
        db::Query q(
            data->database,
            QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME, VAT, VAT1, VAT2) values "
                           "(:BILLNO, :BILLNAME, :USERNAME, :PTIME, :VAT, :VAT1, :VAT2)"));
        q.BindInt(QStringLiteral("BILLNO"), billNo);
        q.BindText(QStringLiteral("BILLNAME"), BillNumberText(billNo, false));
        q.BindText(QStringLiteral("USERNAME"), user);
        q.BindDateTime(QStringLiteral("PTIME"), lumoraclock::FromDateTime(paid));
        q.BindBool(QStringLiteral("VAT"), vat);
        q.BindMoney(QStringLiteral("VAT1"), vat1);
        q.BindMoney(QStringLiteral("VAT2"), vat2);
        q.Execute();
    }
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
        Bill(42, QStringLiteral("operator"), QDateTime(QDate(2024, 3, 15), QTime(9, 30, 5)), vat,
             5 * MoneyOne, 19 * MoneyOne);
        Item(42, QStringLiteral("Computer (1:05, PC01)"), 1, 1, 54 * MoneyOne, 2);
        Item(42, QStringLiteral("Print (mono)"), 3, 12, MoneyOne / 2, 2);
        Item(42, QStringLiteral("Card 60 min"), 2, 1, 100 * MoneyOne, 1);
        Item(42, QStringLiteral("Coffee"), 0, 3, 12500, std::nullopt);
        Payment(42, 1, QStringLiteral("Cash"), 1637500);
    }

    QLocale m_savedLocale;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tdata> m_data;
};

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
    for (const Centre& c : centres)
        EXPECT_EQ(CenterLines(c.text), c.centred) << c.text.toStdString();
}

// The VAT of a class is rounded half to even to 0.1; the base is the gross
// sum less that VAT.
TEST(ReceiptVAT, TableRows) {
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
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        treceiptinput in;
        in.LabelVATRate = QStringLiteral("VAT rate");
        in.VAT = true;
        in.VAT2 = c.rate;
        in.VAT1 = 7 * MoneyOne;
        in.Items.push_back({QStringLiteral("Goods"), 1, 2, c.gross});
        const QStringList lines = Lines(ReceiptText(1, in));
        const QString row = PadRight(QStringLiteral("VAT rate ") + PercentText(c.rate), 14) +
                            PadLeft(c.vat, 13) + PadLeft(c.base, 13);
        const qsizetype at = lines.indexOf(row);
        EXPECT_GE(at, 0) << row.toStdString();
        // Class 2, then class 1, then the class without VAT, all three always.
        if (at >= 0 && at + 2 < lines.size()) {
            EXPECT_EQ(lines.at(at + 1), PadRight(QStringLiteral("VAT rate 7%"), 14) +
                                            PadLeft(L("$0.00"), 13) + PadLeft(L("$0.00"), 13));
            EXPECT_EQ(lines.at(at + 2),
                      PadRight(QStringLiteral("VAT rate 0%"), 14) + B(13) + PadLeft(L("$0.00"), 13));
        }
    }
    QLocale::setDefault(saved);
}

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
        const QStringList actual = Lines(BuildReceipt(42, false));
        ExpectLines(actual, expected);
        ExpectWithin40(actual);
    }
}

TEST_F(ReceiptTest, ComputerBillWithoutVATInTwoCurrencies) {
    ComputerBill(false);
    ServerConfig.DualCurrency = true;
    ServerConfig.DCCurrency = QStringLiteral("EUR");
    ServerConfig.DCRate = 25 * MoneyOne;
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
    ServerConfig.ReceiptHeader = l39 + QStringLiteral("\r\n") + l38 + QStringLiteral("\r\n\r\nEnd");
    ServerConfig.ReceiptFooter = QString();
    ServerConfig.ReceiptPriceUnit = QStringLiteral("Price for a single unit");
    ServerConfig.ReceiptAmountDue = QStringLiteral("Amount due from the customer today");
    Bill(7, QStringLiteral("a-very-long-operator-name-of-32c"),
         QDateTime(QDate(2024, 12, 1), QTime(18, 5, 0)), false, 0, 0);
    const QString item40(40, QLatin1Char('g'));
    Item(7, item40, 0, 2, 123456789, 0); // 12345.6789 rounds to 12345.68
    Item(7, QStringLiteral("Tea %s %1"), 0, 1, 20000, 1);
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
    QStringList actual = Lines(BuildReceipt(7, false));
    ExpectLines(actual, expected);
}

TEST_F(ReceiptTest, NumberWithoutBill) {
    lumoraclock::SetFixed(QDateTime(QDate(2025, 1, 2), QTime(14, 0, 9)));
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
    c.cbivat = 1;
    c.cbprintedpages = true;
    c.epriceperpagem = QStringLiteral("0");
    c.eptitlem = QStringLiteral("Printing");
    c.cbpvat = 0;
    ReceiptPreviewControls = [&c] {
        return c;
    };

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
        const QStringList actual = Lines(BuildReceipt(ReceiptPreviewNumber, true));
        ExpectLines(actual, expected);
        ExpectWithin40(actual);
    }

    // A page price above 0 adds the printed pages at 1.00 a page, whatever
    // the price typed.
    c.epriceperpagem = QStringLiteral("0.50");
    const QStringList withPages = Lines(BuildReceipt(ReceiptPreviewNumber, true));
    const qsizetype at = withPages.indexOf(QStringLiteral("Printing"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(withPages.at(at + 1), L("0%   10               $1.00       $10.00"));
    EXPECT_TRUE(withPages.contains(L("Due                              $100.00")));

    // Without the dialog there is no preview.
    ReceiptPreviewControls = nullptr;
    EXPECT_THROW(BuildReceipt(ReceiptPreviewNumber, true), std::exception);
}

} // namespace
