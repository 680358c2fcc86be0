#pragma once

#include <QByteArray>
#include <cstdint>

// The system's symmetric text cipher: a keyed XOR over the bytes of a text,
// written as upper-case hexadecimal text, two digits per byte. Every protocol
// line and the stored database password go through it. All functions are
// pure and reentrant (connection threads decipher while the main thread
// enciphers). Lengths are byte counts: a UTF-8 text's length is its number of
// bytes, not of characters.

// The cipher key every program starts with. The programs read the key actually
// used from their settings (CIPHERKEY), with this text as its default.
inline constexpr char DefaultCipherKey[] = "Qorb";

// Changes the n bytes of buffer in place: byte i (from 1) is XORed with
// (key[(i - 1) mod k] + n + k + i) mod 256, k being the key's byte length.
// Applying it twice with the same key and length restores the buffer. An
// empty key leaves the buffer unchanged.
void XorStream(char* buffer, int64_t n, const QByteArray& key);
void XorStream(QByteArray& buffer, const QByteArray& key);
// Both are XorStream itself: the transformation is its own inverse.
void EncipherBuffer(QByteArray& buffer, const QByteArray& key);
void DecipherBuffer(QByteArray& buffer, const QByteArray& key);

// Two upper-case digits per byte, high nibble first.
QByteArray TextToHex(const QByteArray& text);
// The bytes a hexadecimal text denotes; never fails: an odd length gives the
// empty text, a character that is no digit counts as 0, both cases accepted.
QByteArray HexToText(const QByteArray& hex);

// XorStream over a copy of the text, then TextToHex. The empty text and the
// empty key give the empty text.
QByteArray Encipher(const QByteArray& text, const QByteArray& key = QByteArray(DefaultCipherKey));
// HexToText, then XorStream with n = the decoded length. The empty key gives
// the empty text.
QByteArray Decipher(const QByteArray& hex, const QByteArray& key = QByteArray(DefaultCipherKey));

// The cipher's own digit helpers (they never fail).
char CipherHexDigit(uint8_t value); // low 4 bits -> '0'-'9', 'A'-'F'
QByteArray CipherByteToHex(uint8_t value);
uint8_t CipherHexValue(char c); // '0'-'9', 'A'-'F', 'a'-'f' -> 0-15, else 0
uint8_t CipherHexPair(char high, char low);
