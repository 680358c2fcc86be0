/*
 * Checks the clock module. Timestamps are fractional days counted from the epoch in the first
 * test's name, and they convert to date-times and to whole milliseconds. A fixed clock moves only
 * by Advance (time passing) and Step (the clock being set) until Release. TakeWallClockShift
 * reports how far the wall clock jumped beyond the time that passed, and tells a daylight-saving
 * offset change apart from a step. SessionTime, WallClockAt and OffsetAtLocalTime map readings
 * across such a change, with the zone pinned by ScopedTimeZone.
 */
#include "common/clock.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

// Whole days give the integer part and the time of day the fraction: two days after the epoch is
// 2.0 and a day before it -1.0, while noon adds 0.5 and 18:00 adds 0.75; each value must also
// convert back to the exact date-time.
TEST(Clock, TimestampCountsDaysSince18991230) {
    struct Case {
        QDateTime at;
        timestamp expected;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {QDateTime(QDate(1899, 12, 29), QTime(0, 0)), -1.0},
        {QDateTime(QDate(2026, 12, 12), QTime(12, 0)), 46368.5},
        {QDateTime(QDate(2026, 12, 12), QTime(18, 0)), 46368.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(lumoraclock::FromDateTime(c.at), c.expected) << c.at.toString().toStdString();
        EXPECT_EQ(lumoraclock::ToDateTime(c.expected), c.at);
    }
}

TEST(Clock, WholeMillisecondsSurviveTheDoubleRoundTrip) {
    const QDateTime login(QDate(2026, 5, 5), QTime(1, 59, 59, 999));
    const QDateTime logout = login.addSecs(20 * 60 + 1);
    const timestamp a = lumoraclock::FromDateTime(login);
    const timestamp b = lumoraclock::FromDateTime(logout);
    // The 20 minutes and 1 second must come back as exactly 1201000 ms, although the login sits
    // one millisecond short of a full second and both moments pass through a double.
    EXPECT_EQ(lumoraclock::ToMs(b) - lumoraclock::ToMs(a), (20 * 60 + 1) * 1000);
    EXPECT_EQ(lumoraclock::ToDateTime(a), login);
}

TEST(Clock, FixedClockMovesOnlyWhenTold) {
    const QDateTime start(QDate(2026, 1, 1), QTime(23, 59, 0));
    lumoraclock::SetFixed(start);
    EXPECT_EQ(lumoraclock::NowDateTime(), start);
    // 90 s from 23:59:00 crosses midnight to 00:00:30, and Now moves by exactly 90000 ms on the
    // millisecond scale.
    lumoraclock::Advance(90 * 1000);
    EXPECT_EQ(lumoraclock::NowDateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0, 30)));
    EXPECT_EQ(lumoraclock::ToMs(lumoraclock::Now()),
              lumoraclock::ToMs(lumoraclock::FromDateTime(start)) + 90000);
    lumoraclock::Release();
    // Released, the clock reads real time again, within one second.
    EXPECT_LE(qAbs(lumoraclock::NowDateTime().secsTo(QDateTime::currentDateTime())), 1);
}

namespace {
// The wall-clock reading of a moment given in UTC, in the process's zone.
QDateTime WallAt(QDate date, QTime utc) {
    return QDateTime(date, utc, Qt::UTC).toLocalTime();
}
// A local time on the timestamp's scale, also one the wall clock skipped.
int64_t LocalMs(QDate date, QTime time) {
    // The time of day is added after the midnight conversion, so the time never passes through a
    // local date-time and a time the wall skipped, such as 02:30 on the spring change, can be
    // expressed.
    return lumoraclock::ToMs(lumoraclock::FromDateTime(QDateTime(date, QTime(0, 0)))) +
           time.msecsSinceStartOfDay();
}
} // namespace

TEST(Clock, WallClockShiftIsAStepOrAChangeOfTheOffset) {
    const testsupport::ScopedTimeZone zone("Europe/Prague");
    const QDate autumn(2024, 10, 27);
    const QDate spring(2024, 3, 31);
    lumoraclock::SetFixed(WallAt(autumn, QTime(0, 58, 49))); // 02:58:49 summer time
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), 0);         // the first reading
    lumoraclock::Advance(60000);
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), 0);
    // The wall moves from 02:59:49 summer time to 02:01:49 winter time, 3480 s back, while 120 s
    // passed; removing the elapsed time leaves the shift of -3600000.
    lumoraclock::Advance(120000); // 02:01:49 winter time
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), -3600000);
    lumoraclock::Step(5000);
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), 5000);
    lumoraclock::Step(-90000);
    // Time advanced after a step is no part of the shift, so only the -90000 step is reported.
    lumoraclock::Advance(30000);
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), -90000);

    lumoraclock::SetFixed(WallAt(spring, QTime(0, 59, 38))); // 01:59:38 winter time
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), 0);
    lumoraclock::Advance(40000); // 03:00:18 summer time
    // 40 s after 01:59:38 the wall jumps an hour ahead, and Now equals 03:00:18 local on the
    // timestamp scale: Now follows the wall.
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), 3600000);
    EXPECT_EQ(lumoraclock::ToMs(lumoraclock::Now()), LocalMs(spring, QTime(3, 0, 18)));
    lumoraclock::Release();
    EXPECT_EQ(lumoraclock::TakeWallClockShift(), 0);
}

TEST(Clock, SessionTimesAreKeptInTheOffsetInForceNow) {
    const testsupport::ScopedTimeZone zone("Europe/Prague");
    const QDate autumn(2024, 10, 27);
    const QDate spring(2024, 3, 31);
    const struct {
        QDateTime now;
        QDateTime wall;        // a reading before the change
        int64_t sessionMs;     // that moment in the offset in force now
        int64_t untilChangeMs; // from it to the change
    } cases[] = {
        // 02:58:49 summer time, read in winter time: 01:58:49.
        {WallAt(autumn, QTime(1, 5)), WallAt(autumn, QTime(0, 58, 49)), LocalMs(autumn, QTime(1, 58, 49)),
         71000},
        // 01:59:38 winter time, read in summer time: 02:59:38 (never on the wall).
        {WallAt(spring, QTime(1, 10)), WallAt(spring, QTime(0, 59, 38)), LocalMs(spring, QTime(2, 59, 38)),
         22000},
        // Nothing changed since: the reading itself.
        {WallAt(spring, QTime(0, 59, 50)), WallAt(spring, QTime(0, 59, 38)),
         LocalMs(spring, QTime(1, 59, 38)), 22000},
    };
    // SessionTime moves the earlier reading into the offset in force at c.now, and WallClockAt
    // must give back the original reading and the time until the change: 02:58:49 summer time is
    // 71 s before the autumn change at 03:00, and 01:59:38 is 22 s before the spring change at
    // 02:00.
    for (const auto& c : cases) {
        lumoraclock::SetFixed(c.now);
        const timestamp t = lumoraclock::SessionTime(c.wall);
        EXPECT_EQ(lumoraclock::ToMs(t), c.sessionMs) << c.now.toString().toStdString();
        const lumoraclock::twallclock wall = lumoraclock::WallClockAt(lumoraclock::ToMs(t));
        EXPECT_EQ(wall.localMs, lumoraclock::ToMs(lumoraclock::FromDateTime(c.wall)));
        EXPECT_EQ(wall.untilChangeMs, c.untilChangeMs);
    }
    lumoraclock::Release();
}

// The offset change is told apart from a step, and the session times' offset
// follows the readings.
TEST(Clock, WallClockShiftTellsTheOffsetChangeFromTheStep) {
    const testsupport::ScopedTimeZone zone("Europe/Prague");
    const QDate autumn(2024, 10, 27);
    lumoraclock::SetFixed(WallAt(autumn, QTime(0, 59, 30))); // 02:59:30 summer time
    EXPECT_EQ(lumoraclock::SessionOffsetMs(), 7200000);      // the first reading
    const struct {
        int64_t advanceMs;
        int64_t stepMs;
        int64_t shiftMs;
        int64_t offsetChangeMs;
        int64_t sessionOffsetMs;
    } cases[] = {
        {60000, 0, -3600000, -3600000, 3600000}, // 02:00:30 winter time
        {600000, 5000, 5000, 0, 3600000},
        {0, -90000, -90000, 0, 3600000}, // 02:09:05 winter time
        // Set an hour back across the change: 02:09:05 summer time on the
        // wall again, the clock's step undone by the offset.
        {0, -3600000, 0, 3600000, 7200000},
    };
    // The cases share one clock, each starting where the last ended: 02:59:30 plus 60 s is
    // 02:00:30 winter time, then 600 s, a 5 s step and a 90 s step back give 02:09:05.
    for (const auto& c : cases) {
        lumoraclock::Advance(c.advanceMs);
        lumoraclock::Step(c.stepMs);
        // Starting at -1 shows that the offset change is written also when it is 0.
        int64_t offsetChange = -1;
        EXPECT_EQ(lumoraclock::TakeWallClockShift(&offsetChange), c.shiftMs);
        EXPECT_EQ(offsetChange, c.offsetChangeMs);
        EXPECT_EQ(lumoraclock::SessionOffsetMs(), c.sessionOffsetMs);
    }
    lumoraclock::Release();
}

TEST(Clock, OffsetOfALocalTime) {
    const struct {
        const char* zone;
        QDate date;
        QTime time;
        int64_t offsetMs;
        int64_t earlierMs;
        bool skipped;
    } cases[] = {
        {"Europe/Prague", QDate(2024, 1, 10), QTime(12, 0), 3600000, 3600000, false},
        {"Europe/Prague", QDate(2024, 7, 10), QTime(12, 0), 7200000, 7200000, false},
        {"Europe/Prague", QDate(2024, 10, 27), QTime(1, 59), 7200000, 7200000, false},
        // Shown twice: summer time first.
        {"Europe/Prague", QDate(2024, 10, 27), QTime(2, 30), 3600000, 7200000, false},
        {"Europe/Prague", QDate(2024, 10, 27), QTime(3, 0), 3600000, 3600000, false},
        {"Europe/Prague", QDate(2024, 3, 31), QTime(1, 59), 3600000, 3600000, false},
        // Never shown: the offset after the change.
        {"Europe/Prague", QDate(2024, 3, 31), QTime(2, 30), 7200000, 7200000, true},
        {"Europe/Prague", QDate(2024, 3, 31), QTime(3, 0), 7200000, 7200000, false},
        {"America/New_York", QDate(2024, 11, 3), QTime(1, 30), -18000000, -14400000, false},
        {"America/New_York", QDate(2024, 3, 15), QTime(9, 0), -14400000, -14400000, false},
    };
    for (const auto& c : cases) {
        const testsupport::ScopedTimeZone zone(c.zone);
        // offsetMs is the offset applied to the local time, earlierMs that of its earlier showing,
        // and skipped marks a time never on the wall; an ambiguous time gives two values, as 02:30
        // on the autumn change gives one hour and two.
        const lumoraclock::tlocaloffset local = lumoraclock::OffsetAtLocalTime(LocalMs(c.date, c.time));
        const std::string where = std::string(c.zone) + " " + c.date.toString(Qt::ISODate).toStdString() +
                                  " " + c.time.toString().toStdString();
        EXPECT_EQ(local.offsetMs, c.offsetMs) << where;
        EXPECT_EQ(local.earlierMs, c.earlierMs) << where;
        EXPECT_EQ(local.skipped, c.skipped) << where;
    }
}
