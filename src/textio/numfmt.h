// Exact decimal digits of a single-precision number, for the number fields.
#pragma once

#include <string>

namespace korvan {

// The exact decimal value of |v|: v = 0.DIGITS x 10^EXP (DIGITS without
// leading zeros; empty for zero).
struct Decimal {
    std::string digits;
    int exp = 0;
    bool negative = false;
};
Decimal exact_decimal(float v);

// Rounds to the first KEEP digits, halves away from zero; KEEP may be 0 or
// negative (then the result is zero or one unit of the digit at KEEP).
// The exponent grows by one when the rounding carries.
Decimal round_decimal(const Decimal& x, int keep);

}  // namespace korvan
