/*
 * Converts doubles to and from the count of ten-thousandths, and adds, subtracts and multiplies
 * amounts using the compiler's overflow checks, clamping at the range ends that MoneySaturated
 * recognizes.
 */
#include "server/core/money.h"

#include <cfenv>
#include <cmath>
#include <limits>

money MoneyFromDouble(double value) {
    // nearbyint rounds in the current mode, which is to-nearest-even unless
    // someone changed it; ask for it explicitly.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double scaled = std::nearbyint(value * 10000.0);
    // The caller's rounding mode is restored, so only this conversion uses to-nearest; for example
    // 1.5 becomes 15000.
    std::fesetround(saved);
    if (std::isnan(scaled))
        return 0;
    // 2^63 is the first double beyond the range.
    if (scaled >= 9223372036854775808.0)
        return std::numeric_limits<money>::max();
    // -2^63 is exactly representable and fits, so only values below it clamp.
    if (scaled < -9223372036854775808.0)
        return std::numeric_limits<money>::min();
    return static_cast<money>(scaled);
}

double MoneyToDouble(money value) {
    return static_cast<double>(value) / 10000.0;
}

money MoneyAdd(money a, money b) {
    money sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Only a positive b can push a sum past the top; for example max plus 1 stays max.
    return b > 0 ? std::numeric_limits<money>::max() : std::numeric_limits<money>::min();
}

money MoneySub(money a, money b) {
    money difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // Subtracting a negative b overflows upward, and subtracting a positive b overflows downward.
    return b < 0 ? std::numeric_limits<money>::max() : std::numeric_limits<money>::min();
}

money MoneyTimes(int64_t number, money price) {
    money product = 0;
    if (!__builtin_mul_overflow(number, price, &product))
        return product;
    // Equal signs overflow toward max and unequal signs toward min.
    return (number < 0) == (price < 0) ? std::numeric_limits<money>::max()
                                       : std::numeric_limits<money>::min();
}

bool MoneySaturated(money value) {
    return value == std::numeric_limits<money>::max() || value == std::numeric_limits<money>::min();
}
