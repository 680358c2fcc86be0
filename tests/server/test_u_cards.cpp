#include "server/core/u_cards.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

struct FormatCase {
    int32_t cid;
    const char* number;
};

TEST(CardNumber, FormatsCidWithCheckDigitPaddedToEight) {
    const FormatCase cases[] = {
        {1, "00000018"},
        {2, "00000026"},
        {9, "00000091"},
        {19, "00000190"},
        {123, "00001230"},
        {1234567, "12345674"}, // eight characters, no padding
        {9999999, "99999997"},
        {12345678, "123456782"}, // longer numbers are not cut
        {std::numeric_limits<int32_t>::max(), "21474836471"},
    };
    for (const FormatCase& c : cases) {
        const QString number = FormatCardNumber(c.cid);
        EXPECT_EQ(number, QString::fromLatin1(c.number)) << "CID " << c.cid;
        EXPECT_EQ(CardCheckRemainder(number), 0) << "CID " << c.cid;
        EXPECT_EQ(ParseCardNumber(number), c.cid) << "CID " << c.cid;
    }
}

TEST(CardNumber, EveryFormattedNumberReadsBack) {
    for (int32_t cid = 1; cid <= 20000; ++cid)
        ASSERT_EQ(ParseCardNumber(FormatCardNumber(cid)), cid);
}

TEST(CardNumber, CheckRemainderCountsFromTheRight) {
    EXPECT_EQ(CardCheckRemainder(QString()), 0);
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("0")), 0);
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("5")), 5);  // position 1: the digit itself
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("50")), 1); // position 2: 10 -> 1 + 0
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("70")), 5); // 14 -> 1 + 4
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("191")), 1);
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("0000019X")), 0); // a letter counts 0
    EXPECT_EQ(CardCheckRemainder(QStringLiteral("1a")), 2);
}

struct ParseCase {
    const char* text;
    int32_t cid;
};

TEST(CardNumber, ParseAcceptsValidNumbersOnly) {
    const ParseCase cases[] = {
        {"00000190", 19},
        {"00000191", 0},               // wrong check digit
        {"  00000018  ", 1},           // blanks around
        {"\t\r\n00000018\x01\x1f", 1}, // control characters around
        {"18", 1},                     // no padding needed
        {"000000000018", 1},           // extra leading zeros
        {"0000019X", 19},              // non-digit check character with remainder 0
        {"", 0},
        {"   ", 0},
        {"0", 0},
        {"00", 0},    // body 0 is no card
        {"12a47", 0}, // non-decimal body
        {"1 99", 0},  // blank inside
        {"+190", 0},  // sign in the body
        {"-59", 0},
        {"21474836471", std::numeric_limits<int32_t>::max()},
        {"21474836489", 0},           // beyond a card id
        {"999999999999999999990", 0}, // far beyond, valid check digit
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParseCardNumber(QString::fromLatin1(c.text)), c.cid) << '"' << c.text << '"';
}

TEST(CardNumber, ParseTreatsNonAsciiDigitsAsInvalid) {
    // Arabic-Indic digits are not decimal digits of a card number.
    EXPECT_EQ(ParseCardNumber(QString::fromUtf8("\xd9\xa1\xd9\xa9"
                                                "0")),
              0);
    // A no-break space around the number is trimmed like a blank.
    EXPECT_EQ(ParseCardNumber(QString::fromUtf8("\xc2\xa0"
                                                "00000190"
                                                "\xc2\xa0")),
              19);
}

TEST(CardRecord, DefaultsAreEmpty) {
    const tcard card;
    EXPECT_EQ(card.CID, 0);
    EXPECT_TRUE(card.Description.isEmpty());
    EXPECT_EQ(card.Amount, 0);
    EXPECT_EQ(card.Balance, 0);
    EXPECT_EQ(card.Used, 0);
    EXPECT_EQ(card.Price, 0);
}

} // namespace
