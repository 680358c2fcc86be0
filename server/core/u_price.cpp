#include "server/core/u_price.h"

#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computer.h"

#include <QLocale>
#include <algorithm>
#include <limits>

int PriceMode = 1;
money PricePerHour = 60 * MoneyOne;
std::vector<ttariffrow> DurationTariff;
std::vector<ttariffrow> DayTimeTariff;

namespace {

using wide = __int128;

constexpr int64_t MsPerMinute = 60000;
constexpr int64_t MsPerDay = 86400000;

int64_t ClampToInt64(wide v) {
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// num / den rounded to a whole number, ties to the even neighbour, in exact
// integer arithmetic.
int64_t DivRoundHalfEven(wide num, wide den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    wide q = num / den;
    const wide r = num % den;
    const wide twice = (r < 0 ? -r : r) * 2;
    if (twice > den || (twice == den && q % 2 != 0))
        q += num < 0 ? -1 : 1;
    return ClampToInt64(q);
}

// The step of a rounding mode in ten-thousandths; 0 for a mode without one.
money RoundingStep(int mode) {
    static constexpr money steps[] = {100, 500, 1000, 5000, 10000, 50000, 100000};
    return mode >= 0 && mode < 7 ? steps[mode] : 0;
}

// Text helpers of the tariff text: the text before the first separator,
// trimmed of blanks and control characters, taken off the front of s. A
// missing separator leaves both empty (so does a last line without CR LF).
QString TrimControlChars(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 32)
        --end;
    return s.mid(begin, end - begin);
}

QString TakeToken(QString& s, const QString& separator) {
    const qsizetype at = s.indexOf(separator);
    if (at < 0) {
        s.clear();
        return QString();
    }
    const QString token = TrimControlChars(s.left(at));
    s.remove(0, at + separator.size());
    return token;
}

bool ReadInt(const QString& text, int32_t& value) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

// A money number in the current locale's format: optional sign, digits, the
// locale's decimal separator and more digits; no grouping. Digits beyond the
// fourth decimal round half to even.
bool ReadMoney(const QString& text, money& value) {
    const QString point = QLocale().decimalPoint();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    wide whole = 0;
    wide fraction = 0;
    wide fractionScale = 1;
    int digits = 0;
    bool inFraction = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            if (++digits > 30)
                return false;
            if (inFraction) {
                fraction = fraction * 10 + (c.unicode() - u'0');
                fractionScale *= 10;
            } else {
                whole = whole * 10 + (c.unicode() - u'0');
            }
        } else if (!inFraction && !point.isEmpty() && QStringView(text).mid(i).startsWith(point)) {
            inFraction = true;
            i += point.size() - 1;
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    const wide raw = whole * MoneyOne + DivRoundHalfEven(fraction * MoneyOne, fractionScale);
    if (raw > std::numeric_limits<int64_t>::max())
        return false;
    value = static_cast<money>(negative ? -raw : raw);
    return true;
}

// Hours strictly ascending within 0..23 (and at least one row).
bool IsValidDayTimeTariff(const std::vector<ttariffrow>& rows) {
    if (rows.empty())
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Start < 0 || rows[i].Start > 23)
            return false;
        if (i > 0 && rows[i].Start <= rows[i - 1].Start)
            return false;
    }
    return true;
}

// p plus minutes at a price per hour, rounded to ten-thousandths.
money AddMinutes(money p, int64_t minutes, money pricePerHour) {
    return DivRoundHalfEven(wide(p) * 60 + wide(pricePerHour) * minutes, 60);
}

money DurationPrice(int64_t billed) {
    const std::vector<ttariffrow>& rows = DurationTariff;
    if (rows.empty())
        return 0;
    money p = 0;
    int64_t from = 0;
    for (size_t i = 0; i < rows.size() && from < billed; ++i) {
        const int64_t to = i + 1 == rows.size() ? billed : std::min<int64_t>(billed, rows[i + 1].Start);
        // Rows out of order: a row whose successor starts no later than where
        // the walk stands covers nothing.
        if (to > from) {
            p = AddMinutes(p, to - from, rows[i].Price);
            from = to;
        }
    }
    return p;
}

// p plus the billed minutes walked over the day's rows from the local time
// startMs (its seconds ignored).
money WalkDayTime(money p, int64_t billed, int64_t startMs) {
    const std::vector<ttariffrow>& rows = DayTimeTariff;
    const int n = static_cast<int>(rows.size());
    const int64_t timeOfDay = (startMs % MsPerDay + MsPerDay) % MsPerDay;
    const int hour = static_cast<int>(timeOfDay / 3600000);
    const int minute = static_cast<int>(timeOfDay / MsPerMinute % 60);

    // The row whose slice holds the start: the last one at or before the
    // hour, else the last row (its slice began the day before).
    int r = n - 1;
    for (int i = 0; i < n; ++i) {
        if (rows[i].Start <= hour)
            r = i;
    }
    const auto slice = [&](int i) -> int64_t {
        return i == n - 1 ? (24 - rows[i].Start + rows[0].Start) * 60
                          : (rows[i + 1].Start - rows[i].Start) * 60;
    };
    const int64_t intoSlice = rows[r].Start <= hour ? (hour - rows[r].Start) * 60 + minute
                                                    : (24 - rows[r].Start + hour) * 60 + minute;
    int64_t chunk = slice(r) - intoSlice;

    int64_t remaining = billed;
    while (remaining > 0) {
        chunk = std::min(chunk, remaining);
        p = AddMinutes(p, chunk, rows[r].Price);
        remaining -= chunk;
        r = (r + 1) % n;
        chunk = slice(r);
    }
    return p;
}

// The walk over the day from the session time startMs follows the wall
// clock: at a change of its UTC offset it goes on from the local time after
// the change, so an hour skipped in spring is not priced and one repeated in
// autumn is priced twice, as the minutes were used.
money DayTimePrice(int64_t billed, int64_t startMs) {
    if (!IsValidDayTimeTariff(DayTimeTariff))
        return 0;
    money p = 0;
    int64_t at = startMs;
    while (billed > 0) {
        const lumoraclock::twallclock wall = lumoraclock::WallClockAt(at);
        int64_t minutes = billed;
        if (wall.untilChangeMs >= 0) {
            // From the start of the minute the walk stands in to the change.
            const int64_t toChange =
                (wall.localMs % MsPerMinute + MsPerMinute) % MsPerMinute + wall.untilChangeMs;
            minutes = std::min(billed, (toChange + MsPerMinute - 1) / MsPerMinute);
        }
        p = WalkDayTime(p, minutes, wall.localMs);
        billed -= minutes;
        at += wall.untilChangeMs;
    }
    return p;
}

bool HasChargeablePages(int32_t pages, int32_t correction, money pricePerPage) {
    return ServerConfig.PrintedPages && pricePerPage > 0 && int64_t(pages) + correction > 0;
}

} // namespace

void ResetPriceScheme() {
    PriceMode = 1;
    PricePerHour = 60 * MoneyOne;
    DurationTariff.clear();
    DayTimeTariff.clear();
}

void ParsePriceScheme(const QString& text) {
    if (text.isEmpty())
        return;
    const QString lineEnd = QStringLiteral("\r\n");
    QString rest = text;

    int32_t mode = 0;
    if (!ReadInt(TakeToken(rest, lineEnd), mode))
        return;
    PriceMode = mode;
    money price = 0;
    if (!ReadMoney(TakeToken(rest, lineEnd), price))
        return;
    PricePerHour = price;

    std::vector<ttariffrow>* rows = mode == 2 ? &DurationTariff : mode == 3 ? &DayTimeTariff : nullptr;
    if (!rows)
        return;
    while (!rest.isEmpty()) {
        ttariffrow row;
        if (!ReadInt(TakeToken(rest, QStringLiteral("\\")), row.Start))
            break;
        if (!ReadMoney(TakeToken(rest, lineEnd), row.Price))
            break;
        rows->push_back(row);
    }
    // A time-of-day tariff out of order or outside the day would make the
    // walk over the day meaningless: treat it as empty.
    if (mode == 3 && !IsValidDayTimeTariff(DayTimeTariff))
        DayTimeTariff.clear();
}

int32_t BilledMinutes(timestamp end, timestamp start) {
    wide ms = wide(lumoraclock::ToMs(end)) - lumoraclock::ToMs(start);
    if (ms < 0)
        ms = -ms;
    const wide seconds = ms / 1000;
    if (seconds == 0)
        return 1;
    const wide minutes = (seconds + 59) / 60;
    return minutes > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(minutes);
}

money SessionPrice(tcomputer& computer) {
    int64_t m = BilledMinutes(computer.CurrentT, computer.Login);
    int64_t startMs = lumoraclock::ToMs(computer.Login);

    const int64_t freeMinutes = ServerConfig.FreeMinutes;
    if (m <= freeMinutes)
        return 0;
    m -= freeMinutes;
    startMs += freeMinutes * MsPerMinute;

    int64_t minimum = ServerConfig.MinMinutes;
    if (!computer.Cards.empty()) {
        const int64_t u = std::max<int64_t>(0, std::min<int64_t>(CardsBalance(computer), m));
        int64_t left = u;
        for (tcard& card : computer.Cards) {
            const int64_t used = std::clamp<int64_t>(card.Balance, 0, left);
            card.Used = static_cast<int32_t>(used);
            left -= used;
        }
        m -= u;
        startMs += u * MsPerMinute;
        if (u >= ServerConfig.MinMinutes)
            minimum = 0;
    }
    if (m <= 0)
        return 0;

    const int64_t multiple = std::max(1, ServerConfig.MultipleMinutes);
    const int64_t billed =
        m <= minimum ? minimum : minimum + (m - minimum + multiple - 1) / multiple * multiple;

    money p = 0;
    switch (PriceMode) {
    case 1:
        p = DivRoundHalfEven(wide(billed) * PricePerHour, 60);
        break;
    case 2:
        p = DurationPrice(billed);
        break;
    case 3:
        p = DayTimePrice(billed, startMs);
        break;
    default:
        p = 0;
        break;
    }

    // The discount rate is a percentage held as money: p * (100 - rate) / 100.
    p = DivRoundHalfEven(wide(p) * (100 * MoneyOne - computer.Discount.Rate), 100 * MoneyOne);
    return RoundMoney(ServerConfig.Rounding, p);
}

money RoundMoney(int mode, money value) {
    const money step = RoundingStep(mode) ? RoundingStep(mode) : MoneyOne;
    return ClampToInt64(wide(DivRoundHalfEven(value, step)) * step);
}

QString RoundingStepText(int mode) {
    static const char* const texts[] = {"0.01", "0.05", "0.10", "0.50", "1.00", "5.00", "10.00"};
    return mode >= 0 && mode < 7 ? QString::fromLatin1(texts[mode]) : QString();
}

money PagesPriceMono(const tcomputer& computer) {
    if (!HasChargeablePages(computer.PrnPagesMono, computer.CorrectionMono, ServerConfig.PricePerPageM))
        return 0;
    return ClampToInt64(wide(int64_t(computer.PrnPagesMono) + computer.CorrectionMono) *
                        ServerConfig.PricePerPageM);
}

money PagesPriceColor(const tcomputer& computer) {
    if (!HasChargeablePages(computer.PrnPagesColor, computer.CorrectionColor, ServerConfig.PricePerPageC))
        return 0;
    return ClampToInt64(wide(int64_t(computer.PrnPagesColor) + computer.CorrectionColor) *
                        ServerConfig.PricePerPageC);
}

money SecondCurrencyPrice(int mode, money rate, money price) {
    if (rate == 0)
        return 0;
    money r = RoundMoney(mode, DivRoundHalfEven(wide(price) * MoneyOne, rate));
    const money step = RoundingStep(mode);
    if (step > 0 && step > r)
        r = step;
    return r;
}
