#pragma once

#include "common/clock.h"
#include "server/core/money.h"

#include <QString>
#include <cstdint>
#include <vector>

class tcomputer;

// One row of a tariff: where it starts (minutes of billed time in a duration
// tariff, an hour of the day in a time-of-day tariff) and the price per hour
// from there on.
struct ttariffrow {
    int32_t Start = 0;
    money Price = 0;
    bool operator==(const ttariffrow&) const = default;
};

// The tariff. PriceMode 1: one price per hour; 2: price by elapsed time
// (DurationTariff); 3: price by time of day (DayTimeTariff); any other mode
// prices computer time at 0.
extern int PriceMode;
extern money PricePerHour;
extern std::vector<ttariffrow> DurationTariff;
extern std::vector<ttariffrow> DayTimeTariff;

// Back to the program-start tariff: mode 1 at 60.00 per hour, no rows.
void ResetPriceScheme();

// Loads the tariff from its stored text (CR LF lines: the mode, the price
// per hour, then for modes 2 and 3 one "start\price" row per line). Rows are
// appended. The first value that does not read ends the parse silently and
// keeps what was read before; a time-of-day tariff whose hours are not
// strictly ascending within 0..23 is dropped.
void ParsePriceScheme(const QString& text);

// Whole minutes billed for the span between two timestamps, at least 1:
// whole seconds (from whole milliseconds), rounded up to minutes.
int32_t BilledMinutes(timestamp end, timestamp start);

// The price of the computer's session from Login to CurrentT, with free,
// prepaid-card, minimum and block minutes, the tariff, the discount and the
// rounding of the settings. A time-of-day tariff prices each minute by the
// wall clock's local time when it was used (see lumoraclock::WallClockAt).
// Sets Used of each attached card, except when the session lies within the
// free minutes.
money SessionPrice(tcomputer& computer);

// Money rounded to the step of a rounding mode (0: 0.01, 1: 0.05, 2: 0.10,
// 3: 0.50, 4: 1.00, 5: 5.00, 6: 10.00, any other: 1.00), ties to the even
// multiple of the step.
money RoundMoney(int mode, money value);

// The step of a rounding mode as text ("0.50"), empty for an unknown mode.
QString RoundingStepText(int mode);

// Charges for the pages printed during the open bill (count plus the
// operator's correction, times the page price), 0 when not chargeable.
money PagesPriceMono(const tcomputer& computer);
money PagesPriceColor(const tcomputer& computer);

// A price converted into the second currency (price / rate), rounded by the
// mode and at least one rounding step; 0 for a rate of 0.
money SecondCurrencyPrice(int mode, money rate, money price);
