/*
 * Scrambles bytes with a repeating key and converts them to and from upper-case hexadecimal text.
 * Encipher XORs a copy of the text and hex-encodes it; Decipher hex-decodes and applies the same
 * XOR. XORing twice with the same mask restores each byte, so Decipher undoes Encipher for the
 * same key. Each mask depends on the whole buffer length, so a buffer scrambled in pieces does not
 * match one scrambled whole.
 */
#include "common/qkxh2.h"

void XorStream(char* buffer, int64_t n, const QByteArray& key) {
    const int64_t k = key.size();
    // An empty key or buffer leaves the bytes unchanged. Encipher and Decipher instead return
    // empty text for an empty key.
    if (k == 0 || n <= 0)
        return;
    // Only the low 8 bits of the sum matter, so unsigned wrap-around is harmless.
    const uint64_t base = static_cast<uint64_t>(n) + static_cast<uint64_t>(k);
    for (int64_t i = 1; i <= n; ++i) {
        const auto c = static_cast<uint8_t>(key[(i - 1) % k]);
        // Mask for byte i (counted from 1): key byte + n + k + i, low 8 bits. With key byte 0x10,
        // n = 2 and k = 1, byte 1 gets 0x10 + 3 + 1 = 0x14.
        const auto mask = static_cast<uint8_t>((c + base + static_cast<uint64_t>(i)) & 0xFF);
        buffer[i - 1] = static_cast<char>(static_cast<uint8_t>(buffer[i - 1]) ^ mask);
    }
}

void XorStream(QByteArray& buffer, const QByteArray& key) {
    XorStream(buffer.data(), buffer.size(), key);
}

void EncipherBuffer(QByteArray& buffer, const QByteArray& key) {
    XorStream(buffer, key);
}

void DecipherBuffer(QByteArray& buffer, const QByteArray& key) {
    XorStream(buffer, key);
}

char CipherHexDigit(uint8_t value) {
    const uint8_t v = value & 0x0F;
    return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10);
}

QByteArray CipherByteToHex(uint8_t value) {
    QByteArray result(2, Qt::Uninitialized);
    result[0] = CipherHexDigit(value >> 4);
    result[1] = CipherHexDigit(value);
    return result;
}

uint8_t CipherHexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    // Unlike HexCharToByte, a character that is not a hex digit counts as 0, so "G1" decodes as
    // 0x01 without an error.
    return 0;
}

uint8_t CipherHexPair(char high, char low) {
    return static_cast<uint8_t>(CipherHexValue(high) * 16 + CipherHexValue(low));
}

QByteArray TextToHex(const QByteArray& text) {
    QByteArray result(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        result[2 * i] = CipherHexDigit(b >> 4);
        result[2 * i + 1] = CipherHexDigit(b);
    }
    return result;
}

QByteArray HexToText(const QByteArray& hex) {
    // Text of odd length decodes to nothing at all; it is not cut short.
    if (hex.size() % 2 != 0)
        return QByteArray();
    QByteArray result(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i] = static_cast<char>(CipherHexPair(hex[2 * i], hex[2 * i + 1]));
    return result;
}

QByteArray Encipher(const QByteArray& text, const QByteArray& key) {
    if (key.isEmpty())
        return QByteArray();
    QByteArray copy = text;
    XorStream(copy, key);
    return TextToHex(copy);
}

QByteArray Decipher(const QByteArray& hex, const QByteArray& key) {
    if (key.isEmpty())
        return QByteArray();
    QByteArray plain = HexToText(hex);
    XorStream(plain, key);
    return plain;
}
