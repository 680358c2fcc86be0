#include "common/clock.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(lumoraclock::ToMs(b) - lumoraclock::ToMs(a), (20 * 60 + 1) * 1000);
    EXPECT_EQ(lumoraclock::ToDateTime(a), login);
}

TEST(Clock, FixedClockMovesOnlyWhenTold) {
    const QDateTime start(QDate(2026, 1, 1), QTime(23, 59, 0));
    lumoraclock::SetFixed(start);
    EXPECT_EQ(lumoraclock::NowDateTime(), start);
    lumoraclock::Advance(90 * 1000);
    EXPECT_EQ(lumoraclock::NowDateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0, 30)));
    EXPECT_EQ(lumoraclock::ToMs(lumoraclock::Now()),
              lumoraclock::ToMs(lumoraclock::FromDateTime(start)) + 90000);
    lumoraclock::Release();
    EXPECT_LE(qAbs(lumoraclock::NowDateTime().secsTo(QDateTime::currentDateTime())), 1);
}
