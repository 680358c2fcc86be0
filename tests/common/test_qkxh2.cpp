#include "common/qkxh2.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

const QByteArray qorb(DefaultCipherKey);

bool OnlyUpperHexDigits(const QByteArray& text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

TEST(Qkxh2, DefaultKeyIsQorb) {
    EXPECT_EQ(qorb, QByteArray("Qorb"));
    EXPECT_EQ(Encipher("AB"), Encipher("AB", qorb));
}

// Worked out by hand from the keystream (c + n + k + i) mod 256, i from 1.
TEST(Qkxh2, KnownAnswers) {
    struct Case {
        const char* name;
        QByteArray plain;
        QByteArray key;
        QByteArray hex;
    } cases[] = {
        // 'A'(41) ^ ('Q'(81) + 1 + 4 + 1 = 87 = 57h) = 16h
        {"one byte", "A", "Qorb", "16"},
        // n = 2: 41h ^ (81+2+4+1 = 58h) = 19h; 42h ^ ('o'(111)+2+4+2 = 77h) = 35h
        {"two bytes", "AB", "Qorb", "1935"},
        // k = 7 counts whole even though only the first key byte is used:
        // 41h ^ (81+1+7+1 = 5Ah) = 1Bh
        {"key longer than text", "A", "Qorbxyz", "1B"},
        // FFh ^ ((255+1+1+1) mod 256 = 02h) = FDh
        {"sum wraps at 256", "\xFF", "\xFF", "FD"},
        // "Ž" is two UTF-8 bytes C5 BD, so n = 2: C5h ^ 58h = 9Dh; BDh ^ 77h = CAh
        {"UTF-8 counts bytes", QString::fromUtf8("\xC5\xBD").toUtf8(), "Qorb", "9DCA"},
        // k = 1 repeats the key byte: 'x'(120); n = 3
        // 61h ^ (120+3+1+1 = 7Dh) = 1Ch; 62h ^ 7Eh = 1Ch; 63h ^ 7Fh = 1Ch
        {"key shorter than text", "abc", "x", "1C1C1C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encipher(c.plain, c.key), c.hex) << c.name;
        EXPECT_EQ(Decipher(c.hex, c.key), c.plain) << c.name;
    }
}

TEST(Qkxh2, RoundTripsAnyBytes) {
    const QByteArray allBytes = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b += static_cast<char>(i);
        return b;
    }();
    const QByteArray texts[] = {
        QByteArray("\x00", 1),
        QByteArray("a\x00\n\r\xFF"
                   "b",
                   6),
        QByteArray("\r\n"),
        QByteArray("LOGOUT"),
        QByteArray("NAME PC-07"),
        QString::fromUtf8("MESSAGE Žluťoučký kůň úpěl ďábelské ódy").toUtf8(),
        allBytes,
        allBytes.repeated(40), // 10240 bytes, longer than any protocol line
    };
    const QByteArray keys[] = {
        "Qorb", "x", "80000001", "7FFFFFFF", QByteArray("k\x00\xFF", 3), QByteArray(300, 'K')};
    for (const QByteArray& key : keys) {
        for (const QByteArray& text : texts) {
            const QByteArray hex = Encipher(text, key);
            EXPECT_EQ(hex.size(), 2 * text.size());
            EXPECT_TRUE(OnlyUpperHexDigits(hex));
            EXPECT_EQ(Decipher(hex, key), text) << "key " << key.toHex().constData();
            EXPECT_EQ(Decipher(hex.toLower(), key), text);
        }
    }
}

TEST(Qkxh2, TotalLengthEntersEveryByte) {
    // The same first byte enciphers differently in a one- and a two-byte text.
    EXPECT_NE(Encipher("A").left(2), Encipher("AA").left(2));
    // A trailing blank changes every byte before it, not just the end.
    const QByteArray bare = HexToText(Encipher("LOGOUT"));
    const QByteArray blank = HexToText(Encipher("LOGOUT "));
    ASSERT_EQ(bare.size(), 6);
    ASSERT_EQ(blank.size(), 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(bare[i], blank[i]) << "byte " << i;
    // Under the wrong key a line does not decipher to itself.
    EXPECT_NE(Decipher(Encipher("LOGOUT ", "Qorb"), "80000001"), QByteArray("LOGOUT "));
}

TEST(Qkxh2, EmptyTextsAndKeys) {
    EXPECT_EQ(Encipher("", "Qorb"), QByteArray());
    EXPECT_EQ(Decipher("", "Qorb"), QByteArray());
    // An empty key never divides by zero; it gives the empty text.
    EXPECT_EQ(Encipher("LOGOUT ", ""), QByteArray());
    EXPECT_EQ(Decipher("1935", ""), QByteArray());
    QByteArray buffer("unchanged");
    XorStream(buffer, QByteArray());
    EXPECT_EQ(buffer, QByteArray("unchanged"));
}

TEST(Qkxh2, OddLengthDeciphersToNothing) {
    for (const QByteArray& hex : {QByteArray("1"), QByteArray("193"), QByteArray("19350"), QByteArray("\r")})
        EXPECT_EQ(Decipher(hex, "Qorb"), QByteArray()) << hex.constData();
    EXPECT_EQ(HexToText("616"), QByteArray());
}

TEST(Qkxh2, XorStreamIsItsOwnInverse) {
    const QByteArray original("some \x00 bytes \xFF", 14);
    QByteArray buffer = original;
    EncipherBuffer(buffer, "Qorb");
    EXPECT_NE(buffer, original);
    DecipherBuffer(buffer, "Qorb");
    EXPECT_EQ(buffer, original);

    // The raw form works on the first n bytes and leaves the rest alone.
    QByteArray raw("ABxyz");
    XorStream(raw.data(), 2, "Qorb");
    EXPECT_EQ(raw, HexToText("1935") + "xyz");
}

TEST(Qkxh2, HexText) {
    EXPECT_EQ(TextToHex("abc"), QByteArray("616263"));
    EXPECT_EQ(TextToHex(QByteArray("\x00\x0A\x0D\xFF", 4)), QByteArray("000A0DFF"));
    EXPECT_EQ(HexToText("616263"), QByteArray("abc"));
    EXPECT_EQ(HexToText("6g"), QByteArray("\x60"));
    EXPECT_EQ(HexToText("6G"), QByteArray("\x60"));
    EXPECT_EQ(HexToText("G6"), QByteArray("\x06"));
    EXPECT_EQ(HexToText("zz"), QByteArray(1, '\0'));
    EXPECT_EQ(HexToText("fF"), QByteArray("\xFF"));
}

TEST(Qkxh2, DigitHelpers) {
    const char digits[] = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(CipherHexDigit(static_cast<uint8_t>(v)), digits[v]);
        EXPECT_EQ(CipherHexDigit(static_cast<uint8_t>(v | 0xF0)), digits[v]) << "high bits ignored";
        EXPECT_EQ(CipherHexValue(digits[v]), v);
    }
    EXPECT_EQ(CipherByteToHex(0xA5), QByteArray("A5"));
    EXPECT_EQ(CipherByteToHex(0x0F), QByteArray("0F"));
    struct Case {
        char c;
        uint8_t value;
    } values[] = {{'a', 10}, {'f', 15},   {'g', 0}, {'G', 0}, {' ', 0},
                  {'\0', 0}, {'\xFF', 0}, {'/', 0}, {':', 0}};
    for (const auto& c : values)
        EXPECT_EQ(CipherHexValue(c.c), c.value) << int(c.c);
    EXPECT_EQ(CipherHexPair('f', 'F'), 255);
    EXPECT_EQ(CipherHexPair('6', 'G'), 0x60);
}
