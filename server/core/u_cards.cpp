/*
 * Makes and checks card numbers with a Luhn check digit. FormatCardNumber appends the digit to a
 * card id and pads the result, while ParseCardNumber trims the text, tests it with
 * CardCheckRemainder and reads the body back. Both rely on a remainder of 0 marking a valid
 * number.
 */
#include "server/core/u_cards.h"

#include <limits>

namespace {

bool IsAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Blanks and control characters, as trimmed around a typed or scanned number.
bool IsTrimmed(QChar c) {
    const char16_t u = c.unicode();
    return u <= 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c.isSpace();
}

} // namespace

int CardCheckRemainder(const QString& text) {
    int sum = 0;
    int position = 1;
    // Counting from the right, odd positions add their digit and even positions add the digit sum
    // of twice the digit; a non-digit counts as 0.
    for (qsizetype i = text.size() - 1; i >= 0; --i, ++position) {
        const QChar c = text.at(i);
        const int digit = IsAsciiDigit(c) ? c.unicode() - u'0' : 0;
        if (position % 2 == 1) {
            sum += digit;
        } else {
            const int twice = digit * 2;
            sum += twice / 10 + twice % 10;
        }
        sum %= 10;
    }
    return sum;
}

QString FormatCardNumber(int32_t cid) {
    QString t = QString::number(cid) + QLatin1Char('0');
    const int r = CardCheckRemainder(t);
    // With cid 12, "120" gives 0+4+1=5, so the check digit is 5 and the result is "00000125".
    t[t.size() - 1] = QLatin1Char(static_cast<char>('0' + (10 - r) % 10));
    // Leading zeros add nothing in either position, so padding keeps the remainder 0.
    if (t.size() < 8)
        t.prepend(QString(8 - t.size(), QLatin1Char('0')));
    return t;
}

int32_t ParseCardNumber(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && IsTrimmed(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    if (trimmed.isEmpty() || CardCheckRemainder(trimmed) != 0)
        return 0;

    // The body before the check character: decimal digits only (leading zeros
    // allowed), within the range of a card id.
    const qsizetype bodyLength = trimmed.size() - 1;
    // A lone check character has no body and is refused like a bad check.
    if (bodyLength == 0)
        return 0;
    int64_t value = 0;
    for (qsizetype i = 0; i < bodyLength; ++i) {
        const QChar c = trimmed.at(i);
        if (!IsAsciiDigit(c))
            return 0;
        value = value * 10 + (c.unicode() - u'0');
        // The 64-bit value is tested after each digit, so it never overflows. Like every other
        // refusal, this returns 0.
        if (value > std::numeric_limits<int32_t>::max())
            return 0;
    }
    return static_cast<int32_t>(value);
}
