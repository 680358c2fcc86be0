/*
 * Drives the pricing code through its global settings and tariff. Each test writes ServerConfig,
 * PriceMode, PricePerHour and the two tariff tables, builds a tcomputer with login and current
 * times, and checks SessionPrice and the card minutes it records. Further tests cover the helpers
 * for billed minutes, rounding steps, page prices, second-currency conversion and tariff text
 * parsing. Money is in ten-thousandths of a unit, built with M and compared through MoneyString.
 * The Pricing fixture resets settings, tariff and locale and pins the clock before each test, then
 * undoes this afterwards, because all of these are shared state.
 */
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"
#include "server/core/u_price.h"
#include "tests/support/testsupport.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Converts units to ten-thousandths, rounding half away from zero so that binary fractions land on
// the intended value: M(18.9) gives 189000.
constexpr money M(double units) {
    return static_cast<money>(units * 10000 + (units < 0 ? -0.5 : 0.5));
}

// Compared as four-decimal strings so that a failing check prints a readable amount.
QString MoneyString(money v) {
    return QString::number(v / 10000.0, 'f', 4);
}

// Every session time falls on the same fixed day and is read as local wall time.
timestamp At(int hour, int minute, int second = 0) {
    return lumoraclock::FromDateTime(QDateTime(QDate(2024, 3, 15), QTime(hour, minute, second)));
}

// Adds milliseconds through the integer form of the timestamp, not its floating form.
timestamp Plus(timestamp t, int64_t ms) {
    return lumoraclock::FromMs(lumoraclock::ToMs(t) + ms);
}

// Every test starts from the built-in settings and tariff in an English
// locale, and leaves them so.
class Pricing : public ::testing::Test {
protected:
    void SetUp() override {
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Both resets are needed: the settings hold the minimum, block size, rounding and free
        // minutes, and the scheme holds the mode, the hourly price and the rows.
        ResetServerConfig();
        ResetPriceScheme();
        // Session times are read in the UTC offset in force now.
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
    }
    void TearDown() override {
        lumoraclock::Release();
        ResetServerConfig();
        ResetPriceScheme();
        QLocale::setDefault(savedLocale);
    }
    QLocale savedLocale;
};

// One row of the session table. The field defaults give minimum 15 minutes, blocks of one,
// rounding mode 3 (steps of 0.50) and mode 1 at 60.00 an hour, which is 1.00 a minute.
struct SessionCase {
    const char* name = "";
    int freeMinutes = 0;
    int minMinutes = 15;
    int multipleMinutes = 1;
    int rounding = 3;
    int mode = 1;
    money perHour = M(60);
    std::vector<ttariffrow> rows = {};
    // 0 means never logged in, and the loop then leaves CurrentT at 0 as well.
    timestamp login = 0;
    int64_t durationMs = 0;
    std::vector<int32_t> cardBalances = {};
    money discountRate = 0;
    money price = 0;
    std::vector<int32_t> used = {}; // expected Used per card
};

std::vector<SessionCase> SessionCases() {
    const int64_t min = 60000;
    const timestamp noon = At(12, 0);
    std::vector<SessionCase> cases;
    const auto add = [&](SessionCase c) {
        cases.push_back(std::move(c));
    };
    const auto mode2 = [](SessionCase c, std::vector<ttariffrow> rows) {
        c.mode = 2;
        c.rows = std::move(rows);
        return c;
    };
    const std::vector<ttariffrow> dayRows{{8, M(60)}, {20, M(120)}};

    // One price per hour, the defaults.
    add({.name = "7 min 10 s bills 8, raised to the minimum",
         .login = noon,
         .durationMs = 7 * min + 10000,
         .price = M(15)});
    // The case before bills 8 minutes, raised to the 15-minute minimum. Here 1201 s bills 21
    // minutes, above the minimum, at 1.00 each.
    add({.name = "20 min 1 s bills 21", .login = noon, .durationMs = 20 * min + 1000, .price = M(21)});
    // Zero-length and never-started sessions are still charged the 15-minute minimum.
    add({.name = "zero-length session bills 1 minute", .login = noon, .durationMs = 0, .price = M(15)});
    add({.name = "never in session", .login = 0, .durationMs = 0, .price = M(15)});
    // After the minimum, the extra minutes go in blocks: 21 is 15 plus 6, and the 6 round up to
    // two blocks of 5, so 25.
    add({.name = "blocks of 5 after the minimum",
         .multipleMinutes = 5,
         .login = noon,
         .durationMs = 20 * min + 1000,
         .price = M(25)});
    // With no minimum, 16 minutes round up to two blocks of 15, which gives 30.00; exactly 15
    // minutes stays one block.
    add({.name = "blocks without minimum",
         .minMinutes = 0,
         .multipleMinutes = 15,
         .login = noon,
         .durationMs = 16 * min,
         .price = M(30)});
    add({.name = "exact block without minimum",
         .minMinutes = 0,
         .multipleMinutes = 15,
         .login = noon,
         .durationMs = 15 * min,
         .price = M(15)});
    // Block sizes below one act as one, so 21 minutes bills 21.
    add({.name = "blocks of 0 count as 1",
         .multipleMinutes = 0,
         .login = noon,
         .durationMs = 21 * min,
         .price = M(21)});
    add({.name = "negative blocks count as 1",
         .multipleMinutes = -3,
         .login = noon,
         .durationMs = 21 * min,
         .price = M(21)});

    // Free minutes.
    add({.name = "exactly the free minutes is free",
         .freeMinutes = 10,
         .login = noon,
         .durationMs = 10 * min,
         .cardBalances = {30},
         .price = 0,
         .used = {7}});
    // Exactly ten free minutes cost nothing and leave the card at 7. One second more makes the
    // session chargeable, and the minimum brings it to 15.00.
    add({.name = "one second past the free minutes",
         .freeMinutes = 10,
         .login = noon,
         .durationMs = 10 * min + 1000,
         .price = M(15)});

    // Prepaid cards.
    add({.name = "card covers the minimum: it falls away",
         .login = noon,
         .durationMs = 40 * min,
         .cardBalances = {30},
         .price = M(10),
         .used = {30}});
    // In the case before, 40 minutes with 30 on the card leaves 10 to pay, and the minimum is not
    // applied because the card minutes reach it. Here the card covers all 20 minutes, and Used
    // records 20.
    add({.name = "cards cover the whole session",
         .login = noon,
         .durationMs = 20 * min,
         .cardBalances = {30},
         .price = 0,
         .used = {20}});
    // Cards are drained first to last: 45 minutes takes 10, then 10, then 25 of the 30, and the
    // fourth card is left at 0.
    add({.name = "cards drawn in list order",
         .login = noon,
         .durationMs = 45 * min,
         .cardBalances = {10, 10, 30, 40},
         .price = 0,
         .used = {10, 10, 25, 0}});
    // 10 card minutes are under the minimum, so the minimum still holds, but the remaining 20
    // already exceed it.
    add({.name = "card minutes below the minimum keep it",
         .login = noon,
         .durationMs = 30 * min,
         .cardBalances = {10},
         .price = M(20),
         .used = {10}});
    // 15 minutes less 10 on the card leaves 5, which the minimum raises to 15.00.
    add({.name = "rest below the minimum is raised",
         .login = noon,
         .durationMs = 15 * min,
         .cardBalances = {10},
         .price = M(15),
         .used = {10}});
    // Card minutes equal to the minimum are enough to drop it: 20 less 15 bills 5.
    add({.name = "card minutes exactly the minimum",
         .login = noon,
         .durationMs = 20 * min,
         .cardBalances = {15},
         .price = M(5),
         .used = {15}});
    // Two cards of 5 cover 10 of the 60 minutes; the other 50 are paid.
    add({.name = "balance exhausted",
         .login = noon,
         .durationMs = 60 * min,
         .cardBalances = {5, 5},
         .price = M(50),
         .used = {5, 5}});
    // Ten free minutes and 20 card minutes leave 10 to pay, and these are not raised to the
    // minimum.
    add({.name = "free minutes then a card",
         .freeMinutes = 10,
         .login = noon,
         .durationMs = 40 * min,
         .cardBalances = {20},
         .price = M(10),
         .used = {20}});

    // Discount, applied before the rounding.
    add({.name = "10 % discount",
         .rounding = 0,
         .login = noon,
         .durationMs = 21 * min,
         .discountRate = M(10),
         .price = M(18.90)});
    // In the case before, 21.00 less 10 % is 18.90, unchanged at steps of 0.01. Here 15.00 less 25
    // % is 11.25, a tie between 11.00 and 11.50 at steps of 0.50, and it goes to the even
    // multiple, 11.00.
    add({.name = "25 % discount, rounding tie to even",
         .login = noon,
         .durationMs = 15 * min,
         .discountRate = M(25),
         .price = M(11)});
    // A full discount makes all 90 minutes free.
    add({.name = "100 % discount",
         .login = noon,
         .durationMs = 90 * min,
         .discountRate = M(100),
         .price = 0});
    // 60.00 less 12.5 % is 52.50.
    add({.name = "fractional discount rate",
         .rounding = 0,
         .login = noon,
         .durationMs = 60 * min,
         .discountRate = M(12.5),
         .price = M(52.50)});

    // Rounding of the per-minute price to ten-thousandths, ties to even:
    // 30 x 0.0101 / 60 = 0.00505 -> 0.0050 -> rounds to 0.00 (a tie at 0.01).
    add({.name = "ten-thousandths tie goes to even",
         .rounding = 0,
         .perHour = 101,
         .login = noon,
         .durationMs = 30 * min,
         .price = 0});
    // 90 x 0.0101 / 60 = 0.01515 is kept to ten-thousandths as 0.0152 and then rounded to 0.02.
    add({.name = "ten-thousandths above the tie",
         .rounding = 0,
         .perHour = 101,
         .login = noon,
         .durationMs = 90 * min,
         .price = M(0.02)});

    // Price by elapsed time.
    add(mode2({.name = "duration tariff across a row", .login = noon, .durationMs = 90 * min, .price = M(75)},
              {{0, M(60)}, {60, M(30)}}));
    // In the case before, 60 minutes at 60.00 an hour plus 30 minutes at 30.00 an hour gives 75.
    // Here 45 minutes never reach the second row, so all of them are priced at the first row's
    // rate.
    add(mode2({.name = "shorter than the second row", .login = noon, .durationMs = 45 * min, .price = M(45)},
              {{0, M(60)}, {60, M(30)}}));
    // The last row runs to the end: 60 + 30 + 30 minutes at 12.00 an hour (6.00) gives 96.
    add(mode2({.name = "beyond the last row", .login = noon, .durationMs = 150 * min, .price = M(96)},
              {{0, M(60)}, {60, M(30)}, {120, M(12)}}));
    // An empty duration table prices the session at zero.
    add(mode2({.name = "duration tariff without rows", .login = noon, .durationMs = 90 * min, .price = 0},
              {}));
    // Out of order: the row at 60 reaches back to 30, covers nothing, and the
    // last row prices minutes 60 to 90.
    add(mode2({.name = "rows out of order", .login = noon, .durationMs = 90 * min, .price = M(360)},
              {{0, M(60)}, {60, M(30)}, {30, M(600)}}));

    // Price by time of day.
    const auto mode3 = [&](SessionCase c, std::vector<ttariffrow> rows) {
        // Same as mode2, but fills the time-of-day table.
        c.mode = 3;
        c.rows = std::move(rows);
        return c;
    };
    // Each row holds from its hour until the next row's hour: 19:30 to 20:00 at 60.00 an hour is
    // 30, and 20:00 to 20:30 at 120.00 is 60, so 90.
    add(mode3({.name = "19:30 for an hour", .login = At(19, 30), .durationMs = 60 * min, .price = M(90)},
              dayRows));
    // Hours before the first row belong to the last row, which wraps past midnight.
    add(mode3({.name = "03:00 lies in the slice of 20:00",
               .login = At(3, 0),
               .durationMs = 60 * min,
               .price = M(120)},
              dayRows));
    // 07:30 to 08:00 at 120.00 and 08:00 to 08:30 at 60.00 give 60 + 30.
    add(mode3({.name = "07:30 across the boundary at 8",
               .login = At(7, 30),
               .durationMs = 60 * min,
               .price = M(90)},
              dayRows));
    // 23:30 to 00:00 at 120.00 is 60, then 00:00 to 00:30 at 30.00 is 15.
    add(mode3({.name = "across midnight", .login = At(23, 30), .durationMs = 60 * min, .price = M(75)},
              {{0, M(30)}, {8, M(60)}, {20, M(120)}}));
    // 1500 minutes from 08:00 is twelve hours at 60, twelve at 120 and one more at 60: 720 + 1440
    // + 60.
    add(mode3({.name = "longer than a day", .login = At(8, 0), .durationMs = 1500 * min, .price = M(2220)},
              dayRows));
    // Free minutes are taken from the start, so pricing runs from 19:40 to 20:40: 20 + 80 = 100.
    add(mode3({.name = "free minutes move the start",
               .freeMinutes = 10,
               .login = At(19, 30),
               .durationMs = 70 * min,
               .price = M(100)},
              dayRows));
    // Card minutes are taken from the start in the same way, so pricing runs from 19:30 to 20:30:
    // 30 + 60.
    add(mode3({.name = "card minutes move the start",
               .login = At(19, 0),
               .durationMs = 90 * min,
               .cardBalances = {30},
               .price = M(90),
               .used = {30}},
              dayRows));
    // The start is taken as 19:59. The 2 minutes are raised to the 15-minute minimum, with one
    // minute at 1.00 and fourteen at 2.00, so 29.
    add(mode3({.name = "seconds of the start are ignored",
               .login = At(19, 59, 59),
               .durationMs = 2 * min,
               .price = M(29)},
              dayRows));
    // One row covers all 24 hours whatever its hour, so 04:00 to 06:00 costs 120.
    add(mode3({.name = "a single row is the whole day",
               .login = At(4, 0),
               .durationMs = 120 * min,
               .price = M(120)},
              {{5, M(60)}}));
    // Rows whose hours do not strictly rise, or that reach 24, give a price of zero.
    add(mode3({.name = "hours not ascending", .login = At(19, 30), .durationMs = 60 * min, .price = 0},
              {{20, M(120)}, {8, M(60)}}));
    add(mode3({.name = "an hour beyond the day", .login = At(19, 30), .durationMs = 60 * min, .price = 0},
              {{8, M(60)}, {24, M(120)}}));
    add(mode3(
        {.name = "time-of-day tariff without rows", .login = At(19, 30), .durationMs = 60 * min, .price = 0},
        {}));

    // Other modes.
    SessionCase other{.name = "mode 4 prices computer time at 0",
                      .mode = 4,
                      .login = noon,
                      .durationMs = 60 * min,
                      .price = 0};
    // The same case is reused with only the name and mode changed; modes 0 and 4 both price
    // computer time at zero.
    add(other);
    other.name = "mode 0 prices computer time at 0";
    other.mode = 0;
    add(other);
    return cases;
}

TEST_F(Pricing, SessionPriceTable) {
    for (const SessionCase& c : SessionCases()) {
        ServerConfig.FreeMinutes = c.freeMinutes;
        ServerConfig.MinMinutes = c.minMinutes;
        ServerConfig.MultipleMinutes = c.multipleMinutes;
        ServerConfig.Rounding = c.rounding;
        PriceMode = c.mode;
        PricePerHour = c.perHour;
        // Only the table for the case's mode is filled. The other table is cleared so that rows
        // from an earlier case cannot carry over.
        DurationTariff = c.mode == 2 ? c.rows : std::vector<ttariffrow>{};
        DayTimeTariff = c.mode == 3 ? c.rows : std::vector<ttariffrow>{};

        // A new computer for each case, so card usage and other state start over.
        tcomputer computer(QStringLiteral("PC1"));
        computer.Login = c.login;
        computer.CurrentT = c.login == 0 ? 0 : Plus(c.login, c.durationMs);
        computer.Discount.Rate = c.discountRate;
        // Cards get ids 1, 2 and so on in list order. A card that SessionPrice leaves alone is
        // expected to read 7 afterwards, the value passed when it is built.
        for (int32_t balance : c.cardBalances)
            computer.Cards.push_back(
                tcard{static_cast<int32_t>(computer.Cards.size() + 1), QString(), 60, balance, 7, 0});
        EXPECT_EQ(MoneyString(SessionPrice(computer)), MoneyString(c.price)) << c.name;
        // Used is checked only when the case has cards; with no expected list, every card must
        // still read 7.
        if (!c.cardBalances.empty()) {
            std::vector<int32_t> used;
            for (const tcard& card : computer.Cards)
                used.push_back(card.Used);
            const std::vector<int32_t> expected =
                c.used.empty() ? std::vector<int32_t>(c.cardBalances.size(), 7) : c.used;
            EXPECT_EQ(used, expected) << c.name;
        }
    }
}

// The nights the clocks change in Prague, priced as the minutes were used:
// 600.00 an hour from 02:00 to 03:00, else 60.00.
TEST_F(Pricing, DayTimeTariffFollowsTheWallClockAcrossAChange) {
    // Switches the process time zone for this test only.
    const testsupport::ScopedTimeZone zone("Europe/Prague");
    // No minimum and steps of 0.01, so the price equals the minute sums exactly.
    ServerConfig.MinMinutes = 0;
    ServerConfig.Rounding = 0;
    PriceMode = 3;
    DayTimeTariff = {{0, M(60)}, {2, M(600)}, {3, M(60)}};
    // Turns a UTC instant into local wall time in the scoped zone, so cases can name instants on
    // either side of a change.
    const auto wall = [](QDate date, QTime utc) {
        return QDateTime(date, utc, Qt::UTC).toLocalTime();
    };
    const struct {
        const char* name;
        QDateTime login;
        QDateTime now;
        money price;
    } cases[] = {
        // 01:30 summer time to 03:30 winter time: 02:00-03:00 twice.
        {"autumn", wall(QDate(2024, 10, 26), QTime(23, 30)), wall(QDate(2024, 10, 27), QTime(2, 30)),
         M(30 + 600 + 600 + 30)},
        // 01:30 winter time to 03:30 summer time: no 02:00-03:00.
        {"spring", wall(QDate(2024, 3, 31), QTime(0, 30)), wall(QDate(2024, 3, 31), QTime(1, 30)),
         M(30 + 30)},
        // 22:00 to 04:00 on an ordinary night.
        {"ordinary", wall(QDate(2024, 3, 14), QTime(21, 0)), wall(QDate(2024, 3, 15), QTime(3, 0)),
         M(4 * 60 + 600 + 60)},
    };
    for (const auto& c : cases) {
        // Pins the clock for each case so that Now returns the case's end time.
        lumoraclock::SetFixed(c.now);
        tcomputer computer(QStringLiteral("PC1"));
        computer.Login = lumoraclock::SessionTime(c.login);
        computer.CurrentT = lumoraclock::Now();
        EXPECT_EQ(MoneyString(SessionPrice(computer)), MoneyString(c.price)) << c.name;
    }
}

// Minutes are whole seconds rounded up, with at least one. 999 ms counts as no seconds yet bills
// 1, 60999 ms is 60 s or exactly 1 minute, and 61000 ms is 2. The order of the arguments does not
// matter.
TEST_F(Pricing, BilledMinutes) {
    const timestamp start = At(10, 0);
    struct Case {
        int64_t ms;
        int32_t minutes;
    } cases[] = {{0, 1},
                 {999, 1},
                 {1000, 1},
                 {60000, 1},
                 {60999, 1},
                 {61000, 2},
                 {20 * 60000 + 1000, 21},
                 {24LL * 3600000, 1440}};
    for (const Case& c : cases) {
        EXPECT_EQ(BilledMinutes(Plus(start, c.ms), start), c.minutes) << c.ms << " ms";
        EXPECT_EQ(BilledMinutes(start, Plus(start, c.ms)), c.minutes) << c.ms << " ms, reversed";
    }
}

TEST_F(Pricing, TwentyMinutesOneSecondBillsTwentyOneAtAnyStart) {
    // Exact-second spans at many start times: none may lose its last second
    // to the floating representation of the timestamps.
    const timestamp base = At(0, 0);
    // Every seventh second of a day is tried; ASSERT stops at the first failing start instead of
    // printing thousands of failures.
    for (int64_t s = 0; s < 86400; s += 7) {
        const timestamp login = Plus(base, s * 1000);
        const timestamp end = Plus(login, (20 * 60 + 1) * 1000);
        ASSERT_EQ(BilledMinutes(end, login), 21) << "start second " << s;
        ASSERT_EQ(BilledMinutes(Plus(login, 20 * 60000), login), 20) << "start second " << s;
    }
}

// Rounds to the step of each mode (0 to 6 as in RoundingStepText), with ties going to the even
// multiple: 1.2250 at 0.01 gives 1.22, 12.25 at 0.50 gives 12.00 and 12.75 gives 13.00. Modes 7
// and -1 act as steps of 1.00 here. Negatives mirror positives, unlike the away-from-zero ties of
// MoneyText.
TEST_F(Pricing, RoundMoneyEveryStepWithTies) {
    struct Case {
        int mode;
        double value;
        double rounded;
    } cases[] = {
        {0, 1.2349, 1.23},   {0, 1.2350, 1.24}, {0, 1.2250, 1.22},   {0, 1.2251, 1.23}, {0, 0.2350, 0.24},
        {1, 1.0250, 1.00},   {1, 1.0750, 1.10}, {1, 1.0251, 1.05},   {1, 1.0249, 1.00}, {2, 1.0500, 1.00},
        {2, 1.1500, 1.20},   {2, 1.1499, 1.10}, {2, 0.3500, 0.40},   {3, 12.25, 12.00}, {3, 12.75, 13.00},
        {3, 12.2501, 12.50}, {3, 0.25, 0.00},   {4, 2.50, 2.00},     {4, 3.50, 4.00},   {4, 2.4999, 2.00},
        {5, 12.50, 10.00},   {5, 17.50, 20.00}, {5, 12.5001, 15.00}, {6, 25.00, 20.00}, {6, 35.00, 40.00},
        {6, 25.0001, 30.00}, {7, 2.50, 2.00},   {-1, 3.50, 4.00},    {7, 2.51, 3.00},   {3, -12.25, -12.00},
        {3, -12.75, -13.00}, {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoneyString(RoundMoney(c.mode, M(c.value))), MoneyString(M(c.rounded)))
            << "mode " << c.mode << " value " << c.value;
}

TEST_F(Pricing, RoundingStepText) {
    const char* texts[] = {"0.01", "0.05", "0.10", "0.50", "1.00", "5.00", "10.00"};
    for (int mode = 0; mode < 7; ++mode)
        EXPECT_EQ(RoundingStepText(mode), QString::fromLatin1(texts[mode]));
    // No text for 7 or -1, although RoundMoney still rounds with them.
    EXPECT_EQ(RoundingStepText(7), QString());
    EXPECT_EQ(RoundingStepText(-1), QString());
}

// Pages are the printed count plus the correction, times the page price: (3 - 1) x 2.00 = 4.00 and
// (2 + 1) x 7.50 = 22.50. With PrintedPages off, both are zero.
TEST_F(Pricing, PagesPrice) {
    tcomputer c(QStringLiteral("PC1"));
    c.PrnPagesMono = 3;
    c.CorrectionMono = -1;
    c.PrnPagesColor = 2;
    c.CorrectionColor = 1;
    ServerConfig.PricePerPageM = M(2);
    ServerConfig.PricePerPageC = M(7.5);

    ServerConfig.PrintedPages = false;
    EXPECT_EQ(PagesPriceMono(c), 0);
    EXPECT_EQ(PagesPriceColor(c), 0);

    ServerConfig.PrintedPages = true;
    EXPECT_EQ(PagesPriceMono(c), M(4));
    EXPECT_EQ(PagesPriceColor(c), M(22.5));

    // 3 - 3 = 0 pages.
    c.CorrectionMono = -3; // corrected to 0 pages
    EXPECT_EQ(PagesPriceMono(c), 0);
    c.CorrectionMono = 0;
    ServerConfig.PricePerPageC = 0;
    EXPECT_EQ(PagesPriceMono(c), M(6));
    EXPECT_EQ(PagesPriceColor(c), 0);
}

// Divides the price by the rate and rounds at the mode's step: 100 / 25 = 4.00, 10 / 3 = 3.33, and
// 10.1 / 0.5 = 20.2 at steps of 0.50 gives 20.00. A zero rate gives 0. A result below one step,
// including from a zero or negative price, is raised to one step, 0.10 in mode 2. Mode 9 gives 0
// for a zero price and 4.00 for 100.
TEST_F(Pricing, SecondCurrencyPrice) {
    struct Case {
        int mode;
        double rate;
        double price;
        double converted;
    } cases[] = {
        {2, 25, 100, 4.00},    {0, 3, 10, 3.33},       {2, 0, 100, 0}, {2, 25, 1, 0.10}, // raised to a step
        {2, 25, 0, 0.10},      {2, 25, -50, 0.10},     {9, 25, 0, 0},  {9, 25, 100, 4.00},
        {3, 0.5, 10.1, 20.00}, {0, 27.25, 545, 20.00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoneyString(SecondCurrencyPrice(c.mode, M(c.rate), M(c.price))),
                  MoneyString(M(c.converted)))
            << "mode " << c.mode << " rate " << c.rate << " price " << c.price;
}

// One parse case: the text, plus the mode, hourly price and both tables expected after parsing it.
struct SchemeCase {
    const char* name;
    const char* text;
    int mode;
    money perHour;
    std::vector<ttariffrow> durationRows;
    std::vector<ttariffrow> dayRows;
};

// The text is CR LF lines: the mode, the hourly price, then start\price rows, read for modes 2 and
// 3 only. A line missing its CR LF is not used, whether it is the price or a row. An unreadable
// mode or price keeps the reset values, and a bad price also reads no rows; the first bad row ends
// the rows. Time-of-day rows not strictly rising within 0 to 23 are all dropped. 1.23455 is
// 12345.5 ten-thousandths, which rounds to the even 12346.
TEST_F(Pricing, ParsePriceSchemeTable) {
    const SchemeCase cases[] = {
        {"empty text", "", 1, M(60), {}, {}},
        {"mode 1", "1\r\n45.50\r\n", 1, M(45.5), {}, {}},
        {"last line without CR LF is lost", "1\r\n45.50", 1, M(60), {}, {}},
        {"first line unreadable", "x\r\n50\r\n", 1, M(60), {}, {}},
        {"mode only", "2\r\n", 2, M(60), {}, {}},
        {"mode 2 with an unreadable price", "2\r\nabc\r\n0\\60\r\n", 2, M(60), {}, {}},
        {"mode 2", "2\r\n60\r\n0\\60\r\n60\\30\r\n", 2, M(60), {{0, M(60)}, {60, M(30)}}, {}},
        {"mode 2, blanks trimmed", " 2 \r\n 60.5 \r\n 0 \\ 60 \r\n", 2, M(60.5), {{0, M(60)}}, {}},
        {"row without separator ends the parse", "2\r\n60\r\n0\\60\r\n60\r\n", 2, M(60), {{0, M(60)}}, {}},
        {"row with a bad price ends the parse",
         "2\r\n60\r\n0\\60\r\n60\\x\r\n90\\10\r\n",
         2,
         M(60),
         {{0, M(60)}},
         {}},
        {"row with an empty start ends the parse",
         "2\r\n60\r\n0\\60\r\n\\30\r\n",
         2,
         M(60),
         {{0, M(60)}},
         {}},
        {"last row price without CR LF", "3\r\n60\r\n8\\60\r\n20\\120", 3, M(60), {}, {{8, M(60)}}},
        {"mode 3", "3\r\n50\r\n8\\60\r\n20\\120\r\n", 3, M(50), {}, {{8, M(60)}, {20, M(120)}}},
        {"mode 3 descending is dropped", "3\r\n50\r\n20\\120\r\n8\\60\r\n", 3, M(50), {}, {}},
        {"mode 3 equal hours are dropped", "3\r\n50\r\n8\\120\r\n8\\60\r\n", 3, M(50), {}, {}},
        {"mode 3 hour 24 is dropped", "3\r\n50\r\n8\\60\r\n24\\120\r\n", 3, M(50), {}, {}},
        {"mode 3 negative hour is dropped", "3\r\n50\r\n-1\\60\r\n8\\120\r\n", 3, M(50), {}, {}},
        {"other modes read no rows", "7\r\n50\r\n1\\2\r\n", 7, M(50), {}, {}},
        {"decimals beyond four round half even", "1\r\n1.23455\r\n", 1, 12346, {}, {}},
        {"sign and no integer part", "1\r\n-.5\r\n", 1, M(-0.5), {}, {}},
        {"grouping is not a number", "1\r\n1,000.00\r\n", 1, M(60), {}, {}},
        {"decimal comma in an English locale", "1\r\n45,5\r\n", 1, M(60), {}, {}},
    };
    for (const SchemeCase& c : cases) {
        // Rows are appended to the tables, so each case resets first.
        ResetPriceScheme();
        ParsePriceScheme(QString::fromLatin1(c.text));
        EXPECT_EQ(PriceMode, c.mode) << c.name;
        EXPECT_EQ(MoneyString(PricePerHour), MoneyString(c.perHour)) << c.name;
        EXPECT_TRUE(DurationTariff == c.durationRows) << c.name;
        EXPECT_TRUE(DayTimeTariff == c.dayRows) << c.name;
    }
}

TEST_F(Pricing, ParsePriceSchemeReadsTheLocaleDecimalSeparator) {
    // Decimals follow the default locale at the moment of parsing.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    ParsePriceScheme(QStringLiteral("2\r\n45,5\r\n0\\60,25\r\n30\\1.5\r\n"));
    EXPECT_EQ(PriceMode, 2);
    EXPECT_EQ(PricePerHour, M(45.5));
    ASSERT_EQ(DurationTariff.size(), 1u); // "1.5" does not read under a decimal comma
    EXPECT_EQ(DurationTariff[0].Price, M(60.25));
}

TEST_F(Pricing, ParsePriceSchemeAppendsRows) {
    // Rows already present are kept, and the parsed row goes after them.
    DurationTariff.push_back({0, M(10)});
    ParsePriceScheme(QStringLiteral("2\r\n60\r\n0\\60\r\n"));
    ASSERT_EQ(DurationTariff.size(), 2u);
    EXPECT_EQ(DurationTariff[1].Price, M(60));
}

TEST_F(Pricing, DroppedDayTariffPricesAtZero) {
    // Descending hours drop the rows but leave mode 3 in force, so a session prices at zero.
    ParsePriceScheme(QStringLiteral("3\r\n60\r\n20\\120\r\n8\\60\r\n"));
    tcomputer c(QStringLiteral("PC1"));
    c.Login = At(19, 30);
    c.CurrentT = Plus(c.Login, 3600000);
    EXPECT_EQ(SessionPrice(c), 0);
}

} // namespace
