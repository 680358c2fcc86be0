#pragma once

#include <cstdint>

// Money: a fixed-point decimal with four places, held as a count of
// ten-thousandths. Money arithmetic never goes through double.
using money = int64_t;

constexpr money MoneyOne = 10000;

// A floating value becomes money by rounding to the nearest ten-thousandth,
// ties to the even neighbour.
money MoneyFromDouble(double value);
double MoneyToDouble(money value);
