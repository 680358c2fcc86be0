/*
 * Checks the helpers that turn counts, minutes, money amounts, percentages, bill numbers and
 * catalogue entries into display strings under pinned locales. Each test runs in the MessagesTest
 * fixture. It sets the default locale to US English and resets the server settings before and
 * after each test, so a test that switches locale with UseLocale or changes settings leaves
 * nothing behind. The last test installs a fake translator. It shows that catalogue texts, message
 * helpers and reset setting defaults are all looked up through Qt translation at call time.
 */
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_messages.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// No-break space: the Czech locale puts it between digit groups and before the currency symbol, so
// the expected Czech strings are built with it.
const QChar Nbsp(0x00A0);

// Pins the locale for each test and puts the settings back afterwards.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change so TearDown can restore whatever default the process had.
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Settings are global, and the tests below change VAT2, LimitMessage and, through the
        // translator, the defaults, so every test starts from the reset values.
        ResetServerConfig();
    }
    void TearDown() override {
        QLocale::setDefault(m_saved);
        ResetServerConfig();
    }
    // Switches the default locale by name partway through a test; these switches only show in the
    // results if the helpers read the current default on every call.
    static void UseLocale(const char* name) { QLocale::setDefault(QLocale(QLatin1String(name))); }

private:
    QLocale m_saved;
};

// A language module stand-in: answers a few texts of the catalogue and
// records the disambiguations it was asked with.
class FakeCzechModule : public QTranslator {
public:
    // Answers only the u_messages context and only the listed source texts; a null result lets
    // lookup fall back to the English source, which the checks after removal expect.
    QString translate(const char* context, const char* source, const char* comment, int) const override {
        if (qstrcmp(context, "u_messages") != 0)
            return {};
        const QString text = QString::fromUtf8(source);
        if (text == QLatin1String("Cancelled"))
            return QStringLiteral("Stornováno");
        if (text == QLatin1String("Internet"))
            return QStringLiteral("Internet CZ");
        if (text == QLatin1String("5 minutes left to the end of the limit."))
            return QStringLiteral("Do konce limitu zbývá 5 minut.");
        // Appends the disambiguation comment, so the same source asked with different comments
        // yields different texts; the two EXPECT_NE checks below rely on this.
        if (text == QLatin1String("Total"))
            return QStringLiteral("Celkem ") + QString::fromUtf8(comment ? comment : "");
        return {};
    }
    // Reports itself as holding translations although nothing was loaded from a file.
    bool isEmpty() const override { return false; }
};

// TwoDigits pads to two digits and never truncates. MinutesText shows a minute count as hours and
// minutes, so 123 is 2 h 3 min, 02:03, and the hours may pass 99.
TEST_F(MessagesTest, TwoDigitsAndDurations) {
    struct Case {
        int64_t n;
        const char* twoDigits;
        const char* minutes;
    } cases[] = {
        {0, "00", "00:00"},    {7, "07", "00:07"},    {59, "59", "00:59"},     {60, "60", "01:00"},
        {123, "123", "02:03"}, {600, "600", "10:00"}, {1500, "1500", "25:00"}, {6000, "6000", "100:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TwoDigits(c.n), QLatin1String(c.twoDigits)) << c.n;
        EXPECT_EQ(MinutesText(c.n), QLatin1String(c.minutes)) << c.n;
    }
    // Padding does not apply to negatives: -5 stays as is.
    EXPECT_EQ(TwoDigits(-5), QStringLiteral("-5"));
    // SecondsText drops leftover seconds: 119 s is 1 whole minute, 59 s is 0 and 3600 s is 60
    // minutes, shown as 01:00.
    EXPECT_EQ(SecondsText(119), MinutesText(1));
    EXPECT_EQ(SecondsText(59), QStringLiteral("00:00"));
    EXPECT_EQ(SecondsText(3600), QStringLiteral("01:00"));

    // Billed minutes: rounded up, at least one, in either order.
    const timestamp start = 45000.25;
    EXPECT_EQ(DurationText(start, start), QStringLiteral("00:01"));
    // A zero span gives 00:01, and 1201 s gives ceil(20.02) = 21 minutes. The reversed 5400 s span
    // gives 90 minutes, 01:30.
    EXPECT_EQ(DurationText(start, lumoraclock::FromMs(lumoraclock::ToMs(start) + (20 * 60 + 1) * 1000)),
              QStringLiteral("00:21"));
    EXPECT_EQ(DurationText(lumoraclock::FromMs(lumoraclock::ToMs(start) + 90 * 60 * 1000), start),
              QStringLiteral("01:30"));
}

TEST_F(MessagesTest, TimeSeparatorFollowsTheLocale) {
    UseLocale("fi_FI"); // short time "H.mm"
    // The separator comes from the Finnish short time form, and MinutesText joins hours and
    // minutes with it, so 600 minutes gives 10.00.
    EXPECT_EQ(TimeSeparator(), QStringLiteral("."));
    EXPECT_EQ(MinutesText(600), QStringLiteral("10.00"));
    // Czech is expected to use a colon again, so nothing from the Finnish call lingers.
    UseLocale("cs_CZ");
    EXPECT_EQ(MinutesText(61), QStringLiteral("01:01"));
}

// Amounts are in ten-thousandths and are rounded to cents half away from zero before formatting.
// For example, 12350 is 1.2350, which gives 1.24, and 12250 gives 1.23 rather than 1.22.
TEST_F(MessagesTest, MoneyTextRoundsHalfAwayFromZeroOnTheInteger) {
    struct Case {
        money value;
        const char* text;
    } cases[] = {
        {0, "$0.00"},
        {12345, "$1.23"},
        {12350, "$1.24"},
        {12250, "$1.23"},    // a tie goes away from zero, not to even
        {-12350, "($1.24)"}, // the locale's negative form
        {-40, "$0.00"},      // rounds to zero: no minus sign
        {600000, "$60.00"},
        {12345678900000, "$1,234,567,890.00"},
        {INT64_MAX, "$922,337,203,685,477.58"},
        {INT64_MIN, "($922,337,203,685,477.58)"},
    };
    // Both int64 extremes format. INT64_MIN has no positive counterpart, yet it is expected to
    // print the same digits as INT64_MAX in the negative form.
    for (const Case& c : cases)
        EXPECT_EQ(MoneyText(c.value), QString::fromUtf8(c.text)) << c.value;

    UseLocale("cs_CZ");
    // Czech places the symbol after the amount with a no-break space and uses a decimal comma;
    // negatives take a plain minus sign instead of parentheses.
    EXPECT_EQ(MoneyText(12350), QStringLiteral("1,24") + Nbsp + QStringLiteral("Kč"));
    EXPECT_EQ(MoneyText(123456780000), QStringLiteral("12") + Nbsp + QStringLiteral("345") + Nbsp +
                                           QStringLiteral("678,00") + Nbsp + QStringLiteral("Kč"));
    EXPECT_EQ(MoneyText(-12350), QStringLiteral("-1,24") + Nbsp + QStringLiteral("Kč"));

    UseLocale("ja_JP"); // a currency without decimals
    // Rounding follows the currency digits of the locale: 15000 is 1.5 units, which rounds away
    // from zero to 2 and shows with no decimals.
    EXPECT_EQ(MoneyText(15000), QStringLiteral("￥2"));
}

// The code given to each call stands in place of the locale currency symbol, while the locale
// still decides placement, decimals and the negative form.
TEST_F(MessagesTest, SecondCurrencyShowsTheCodeOfEachCall) {
    EXPECT_EQ(SecondCurrencyText(QStringLiteral("EUR"), 12350), QStringLiteral("EUR1.24"));
    EXPECT_EQ(SecondCurrencyText(QStringLiteral("USD"), 12350), QStringLiteral("USD1.24"));
    EXPECT_EQ(SecondCurrencyText(QStringLiteral("EUR"), -10000), QStringLiteral("(EUR1.00)"));
    UseLocale("cs_CZ");
    EXPECT_EQ(SecondCurrencyText(QStringLiteral("EUR"), 25000),
              QStringLiteral("2,50") + Nbsp + QStringLiteral("EUR"));
}

// CurrToStr writes the shortest plain decimal, with no grouping or currency and up to four places.
// TryStrToCurr must read each string back to the exact value in both locales.
TEST_F(MessagesTest, PlainDecimalTextRoundTrips) {
    struct Case {
        money value;
        const char* en;
        const char* cs;
    } cases[] = {
        {0, "0", "0"},
        {10000, "1", "1"},
        {15000, "1.5", "1,5"},
        {1, "0.0001", "0,0001"},
        {-15000, "-1.5", "-1,5"},
        {123456789012345, "12345678901.2345", "12345678901,2345"},
    };
    for (const Case& c : cases) {
        UseLocale("en_US");
        EXPECT_EQ(CurrToStr(c.value), QLatin1String(c.en));
        // Seeded with 7 so that a read which left the value untouched would fail the next check.
        money back = 7;
        EXPECT_TRUE(TryStrToCurr(QLatin1String(c.en), back));
        EXPECT_EQ(back, c.value);
        UseLocale("cs_CZ");
        EXPECT_EQ(CurrToStr(c.value), QLatin1String(c.cs));
        back = 7;
        EXPECT_TRUE(TryStrToCurr(QLatin1String(c.cs), back));
        EXPECT_EQ(back, c.value);
    }
}

TEST_F(MessagesTest, DecimalReaderAcceptsOnlyTheLocalesForm) {
    struct Case {
        const char* text;
        bool ok;
        money value;
    } cases[] = {
        {" 2 ", true, 20000}, {"+3", true, 30000},    {"5.", true, 50000},
        {".5", true, 5000},   {"1e2", true, 1000000}, {"2.5E-1", true, 2500},
        {"0.00015", true, 2}, {"0.00025", true, 2},   {"-0.00005", true, 0}, // ties to even
        {"1,5", false, 0},    {"1.000,5", false, 0},  {"1,000.5", false, 0},
        {"abc", false, 0},    {"", false, 0},         {".", false, 0},
        {"1.5x", false, 0},   {"1e", false, 0},       {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A failed read must leave the output at 42.
        money value = 42;
        EXPECT_EQ(TryStrToCurr(QLatin1String(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 42) << c.text;
    }
}

// Percent values are money-scaled, so 12500 is 1.25 %; PercentTextOrEmpty gives an empty string
// for zero only.
TEST_F(MessagesTest, PercentDiscountPagesAndBillNumbers) {
    EXPECT_EQ(PercentText(5 * MoneyOne), QStringLiteral("5%"));
    EXPECT_EQ(PercentText(12500), QStringLiteral("1.25%"));
    EXPECT_EQ(PercentText(0), QStringLiteral("0%"));
    EXPECT_EQ(PercentTextOrEmpty(0), QString());
    EXPECT_EQ(PercentTextOrEmpty(100 * MoneyOne), QStringLiteral("100%"));

    EXPECT_EQ(DiscountText(tdiscount{QStringLiteral("Students"), 10 * MoneyOne}),
              QStringLiteral("10% - Students"));
    // A zero rate leaves the percent part empty but keeps the separator.
    EXPECT_EQ(DiscountText(tdiscount{QStringLiteral("Regulars"), 0}), QStringLiteral(" - Regulars"));

    // With a correction, the corrected count (5 + -2 = 3) comes first and the raw count follows in
    // parentheses; with none, only the count shows.
    EXPECT_EQ(PageCountText(5, -2), QStringLiteral("3 (5)"));
    EXPECT_EQ(PageCountText(5, 0), QStringLiteral("5"));
    EXPECT_EQ(PageCountText(0, 3), QStringLiteral("3 (0)"));

    // Bill numbers are zero-padded to ten characters, and longer ones are kept whole. A minus sign
    // counts inside the padding, and a cancelled bill gets the translated word appended.
    struct Case {
        int64_t n;
        bool cancelled;
        const char* text;
    } bills[] = {
        {42, false, "0000000042"},           {42, true, "0000000042 Cancelled"},
        {12345678901, false, "12345678901"}, {1234567890, false, "1234567890"},
        {-42, false, "0000000-42"},          {0, false, "0000000000"},
    };
    for (const Case& c : bills)
        EXPECT_EQ(BillNumberText(c.n, c.cancelled), QLatin1String(c.text)) << c.n;

    UseLocale("cs_CZ");
    EXPECT_EQ(PercentText(12500), QStringLiteral("1,25%"));
}

// Index 0 is always 0 %, index 1 reads the reset default of 5 %, and index 2 reads VAT2, where
// 195000 is 19.5 %. Any other index gives an empty string.
TEST_F(MessagesTest, VatRatesAndLimitMessageFollowTheSettings) {
    ServerConfig.VAT2 = 195000;
    EXPECT_EQ(VATRateText(0), QStringLiteral("0%"));
    EXPECT_EQ(VATRateText(1), QStringLiteral("5%"));
    EXPECT_EQ(VATRateText(2), QStringLiteral("19.5%"));
    EXPECT_EQ(VATRateText(3), QString());
    EXPECT_EQ(VATRateText(-1), QString());

    // With no text set, the limit message is the catalogue default; a set text is returned
    // unchanged.
    EXPECT_EQ(LimitMessageText(), QStringLiteral("5 minutes left to the end of the limit."));
    ServerConfig.LimitMessage = QStringLiteral("Time is almost up");
    EXPECT_EQ(LimitMessageText(), QStringLiteral("Time is almost up"));
}

// Placeholders are filled left to right, and %% gives a literal percent sign. A %s with no
// argument stays, and inserted text is not scanned again, so an argument of %d survives.
TEST_F(MessagesTest, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(
        ResFormat(rsCardBalanceUsed, {QStringLiteral("123-4"), QStringLiteral("60"), QStringLiteral("15")}),
        QStringLiteral("123-4 (Balance: 60 / used: 15)"));
    EXPECT_EQ(FormatText(QStringLiteral("100%% of %s"), {QStringLiteral("x")}), QStringLiteral("100% of x"));
    EXPECT_EQ(FormatText(QStringLiteral("%s and %s"), {QStringLiteral("one")}), QStringLiteral("one and %s"));
    EXPECT_EQ(FormatText(QStringLiteral("%s"), {QStringLiteral("%d")}),
              QStringLiteral("%d")); // not re-expanded
    EXPECT_EQ(ResFormat(rsCloseWithSessions, {QStringLiteral("PC1\r\nPC2\r\n")}),
              QStringLiteral(
                  "There is some computer logged in:\r\n\r\nPC1\r\nPC2\r\n\r\nDo you really want to close "
                  "the Lumora Server?"));
}

// The count of 117 entries fails the test if the catalogue size changes, and every entry must have
// text.
TEST_F(MessagesTest, CatalogueIsCompleteAndTranslatable) {
    ASSERT_EQ(int(rsCount), 117);
    for (int id = 0; id < rsCount; ++id)
        EXPECT_FALSE(ResText(tres(id)).isEmpty()) << id;
    EXPECT_EQ(ResText(rsPrintItemMono), QStringLiteral("Tisk (ČB)"));
    EXPECT_EQ(ResText(rsPrintItemColor), QStringLiteral("Tisk (Barevně)"));
    EXPECT_EQ(ResText(rsReceiptHeader),
              QStringLiteral("Company name\r\nAddress\r\nWeb / Phone\r\nIN: xxxxxxxx   TIN: xxxxxxxxxx"));
    EXPECT_EQ(ResText(rsColumnLimit), QStringLiteral("Limit"));
    EXPECT_EQ(ServerConfig.ComputerItem, QStringLiteral("Internet"));
    EXPECT_EQ(ServerConfig.ReceiptPriceTotal, QStringLiteral("Total"));

    // Installed only until the removal below, after which lookups return the English source again.
    FakeCzechModule module;
    QCoreApplication::installTranslator(&module);
    EXPECT_EQ(BillNumberText(7, true), QStringLiteral("0000000007 Stornováno"));
    EXPECT_EQ(LimitMessageText(), QStringLiteral("Do konce limitu zbývá 5 minut."));
    // The three "Total" texts stay apart for a translator.
    EXPECT_NE(ResText(rsReceiptPriceTotal), ResText(rsReportTotal));
    EXPECT_NE(ResText(rsReportTotal), ResText(rsBillTotal));
    // Defaults of the settings take the loaded language when reset.
    ResetServerConfig();
    EXPECT_EQ(ServerConfig.ComputerItem, QStringLiteral("Internet CZ"));
    QCoreApplication::removeTranslator(&module);
    EXPECT_EQ(ResText(rsCancelled), QStringLiteral("Cancelled"));
}

} // namespace
