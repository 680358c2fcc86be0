#pragma once

#include <cstdint>

// Money: a fixed-point decimal with four places, held as a count of
// ten-thousandths. Money arithmetic never goes through double.
using money = int64_t;

constexpr money MoneyOne = 10000;

// A floating value becomes money by rounding to the nearest ten-thousandth,
// ties to the even neighbour; beyond the range it saturates (NaN gives 0).
money MoneyFromDouble(double value);
double MoneyToDouble(money value);

// Sums and products of amounts that may come from outside (a station's page
// count, a stored row): they saturate at the ends of the range instead of
// overflowing.
money MoneyAdd(money a, money b);
money MoneySub(money a, money b);
money MoneyTimes(int64_t number, money price);
// True for a value at either end of the range: a saturated sum.
bool MoneySaturated(money value);
