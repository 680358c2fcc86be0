/*
 * Tests shared values and helpers: the default port, session keys, the close-request check value
 * and its validation, command-line switch lookup, and the error box. ErrorBox is checked through
 * msgbox::TakeShown, which records the boxes shown.
 */
#include "common/messagebox.h"
#include "common/u_shared.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(UShared, DefaultServerPort) {
    EXPECT_EQ(DefaultServerPort, 57577);
}

TEST(UShared, NewSessionKeyIsEightHexDigits) {
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}$"));
    QSet<QByteArray> keys;
    bool negative = false;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray key = NewSessionKey();
        ASSERT_TRUE(shape.match(QString::fromLatin1(key)).hasMatch()) << key.toStdString();
        // Seeing keys that begin with 8 to F across the run shows that the top bit varies too.
        negative = negative || key.at(0) >= '8'; // sign and magnitude: the sign bit is the top bit
        keys.insert(key);
    }
    EXPECT_TRUE(negative);
    // Twenty thousand draws from 2^32 values give about 20000²/2^33 ≈ 0.05 expected repeats, so
    // the bound is loose.
    EXPECT_GT(keys.size(), 19900); // 32 random bits: repeats are rare
}

TEST(UShared, CloseCheckValue) {
    struct Case {
        int32_t x;
        int64_t expected;
    };
    // (x * 2654435761) % 2147483629, remainder truncated toward zero.
    const Case cases[] = {
        {0, 0},           {1, 506952132},           {2, 1013904264}, {INT32_MAX, 535203860},
        {-1, -506952132}, {INT32_MIN, -1042155992},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CloseCheckValue(c.x), c.expected) << c.x;
        EXPECT_EQ(CloseCheckValue(c.x), CloseCheckValue(c.x));
    }
    // For every non-negative x the value lies in [0, 2147483629).
    for (int32_t x = 0; x < 2000000; x += 997) {
        const int64_t v = CloseCheckValue(x);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 2147483629);
    }
}

TEST(UShared, CloseRequestNeedsEveryBitOfTheCheckValue) {
    for (const int32_t wparam : {0, 1, 12345, INT32_MAX, -7}) {
        // lparam is the low 32 bits of the check value, read as signed.
        const auto lparam = static_cast<int32_t>(static_cast<uint32_t>(CloseCheckValue(wparam)));
        EXPECT_TRUE(CloseRequestValid(wparam, lparam)) << wparam;
        // Flipping any single one of the 32 bits must make the request invalid.
        for (int bit = 0; bit < 32; ++bit)
            EXPECT_FALSE(
                CloseRequestValid(wparam, static_cast<int32_t>(static_cast<uint32_t>(lparam) ^ (1u << bit))))
                << wparam << " bit " << bit;
    }
}

TEST(UShared, FindCmdLineSwitch) {
    struct Case {
        QStringList arguments;
        bool found;
    };
    const QString program = QStringLiteral("/opt/lumora/lumora");
    // A switch is a single / or - followed by the name, matched without regard to case and in
    // full. Argument 0, the program, is never looked at.
    const Case cases[] = {
        {{program, QStringLiteral("/ADMIN")}, true},
        {{program, QStringLiteral("-admin")}, true},
        {{program, QStringLiteral("-CONFIG"), QStringLiteral("/Admin")}, true},
        {{program, QStringLiteral("ADMIN")}, false},
        {{program, QStringLiteral("--admin")}, false},
        {{program, QStringLiteral("/ADMINS")}, false},
        {{program}, false},
        {{QStringLiteral("/ADMIN")}, false}, // the program itself is not a switch
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCmdLineSwitch(c.arguments, QStringLiteral("ADMIN")), c.found)
            << c.arguments.join(u' ').toStdString();
}

TEST(UShared, ErrorBox) {
    // Draining first discards boxes left by earlier tests, so the count covers only this call.
    msgbox::TakeShown();
    ErrorBox(QStringLiteral("Something failed"));
    const QList<msgbox::ShownBox> shown = msgbox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).kind, msgbox::Kind::Error);
    EXPECT_EQ(shown.at(0).caption, QStringLiteral("Error"));
    EXPECT_EQ(shown.at(0).text, QStringLiteral("Something failed"));
}

} // namespace
