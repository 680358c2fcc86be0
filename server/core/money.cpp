#include "server/core/money.h"

#include <cfenv>
#include <cmath>

money MoneyFromDouble(double value) {
    // nearbyint rounds in the current mode, which is to-nearest-even unless
    // someone changed it; ask for it explicitly.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double scaled = std::nearbyint(value * 10000.0);
    std::fesetround(saved);
    return static_cast<money>(scaled);
}

double MoneyToDouble(money value) {
    return static_cast<double>(value) / 10000.0;
}
