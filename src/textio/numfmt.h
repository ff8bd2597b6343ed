// Decimal digits of a single-precision number, for the number fields.
//
// Every field rounds the exact decimal value of the float, halves away from
// zero.  The digits are found by integer arithmetic on the float's mantissa
// (a float is m x 2^q with m < 2^24, so m x 5^k x 2^(q+k) fits 128 bits for
// the scales the fields need); the few values outside that reach (very
// small or very large magnitudes at a fine scale) take the exact expansion
// through the C library.  round_significant and fixed_text stand alone in
// numfmt_digits.cpp.
#pragma once

#include <cstdint>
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

// |v| rounded to N significant digits (1 <= N <= 18), halves away from
// zero: |v| = 0.DIGITS x 10^EXP with DIGITS the N digits of the result
// (exactly N digits, or 0 for zero, then EXP is 0).  The same digits as
// round_decimal(exact_decimal(v), N), padded with zeros to N.  A value
// that is no number gives 0.
struct Significant {
    uint64_t digits = 0;
    int exp = 0;
    bool negative = false;
};
Significant round_significant(float v, int n);

// The fixed form of |v| with D decimals (0 <= D <= 30), rounded half away
// from zero, with its sign: "-12.340", ".500", "-.000" (no digit before the
// point below 1).  The text of the layouts' Fw.d before it is fitted to w.
std::string fixed_text(float v, int d);

// The same digits from the exact expansion through the C library (the slow
// way, as the fields were first written): what the two above fall back on
// beyond the reach of their integer arithmetic, and their reference.
Significant significant_exact(float v, int n);
std::string fixed_exact(float v, int d);

// The digits of a non-negative integer below 10^19, zero-padded to at
// least N digits, appended to S.
void append_digits(std::string& s, uint64_t v, int n = 1);

}  // namespace korvan
