// The number fields as first written: from the C library's exact decimal
// expansion of the float (all of its up to 112 digits), rounded as decimal
// text.  The reference for the fields' digits (tests) and the slow way of
// the formatter benchmark.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "textio/numfmt.h"

namespace korvan::exact_fields {

inline std::string ref_stars(int w) { return std::string(static_cast<size_t>(w), '*'); }
// The length check comes first because the subtraction below is unsigned and would wrap for a text
// longer than W.
inline std::string ref_fit(const std::string& s, int w) {
    if (static_cast<int>(s.size()) > w) return ref_stars(w);
    return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}
// Positions outside the stored digits read as zero, which supplies both the zeros after the point
// of a small number and the trailing ones.
inline char ref_digit(const Decimal& x, int pos) {
    return pos >= 0 && pos < static_cast<int>(x.digits.size()) ? x.digits[static_cast<size_t>(pos)] : '0';
}
// The value is 0.DIGITS times ten to EXP, so EXP + D digits reach the last decimal. The exponent
// is read again after rounding: 99.96 with D = 1 becomes 100.0, one integer digit more.
inline std::string ref_fixed(const Decimal& x, int d) {
    Decimal r = round_decimal(x, x.exp + d);
    std::string s;
    // The sign comes from the unrounded value, so -0.00004 with four decimals gives -.0000.
    if (x.negative) s += '-';
    for (int p = 0; p < r.exp; ++p) s += ref_digit(r, p);
    s += '.';
    for (int p = r.exp; p < r.exp + d; ++p) s += ref_digit(r, p);
    return s;
}
inline std::string ref_exp(const Decimal& x, int d) {
    Decimal r = round_decimal(x, d);
    int e = r.digits.empty() ? 0 : r.exp;
    std::string s;
    if (x.negative) s += '-';
    s += '.';
    for (int p = 0; p < d; ++p) s += ref_digit(r, p);
    int ae = e < 0 ? -e : e;
    char buf[16];
    if (ae >= 100) {
        std::snprintf(buf, sizeof buf, "%c%03d", e < 0 ? '-' : '+', ae);
    } else {
        // Both exponent forms take four characters; the three-digit one gives up the E.
        std::snprintf(buf, sizeof buf, "E%c%02d", e < 0 ? '-' : '+', ae);
    }
    return s + buf;
}
inline std::string ref_F(const Decimal& x, int w, int d) { return ref_fit(ref_fixed(x, d), w); }
inline std::string ref_E(const Decimal& x, int w, int d) { return ref_fit(ref_exp(x, d), w); }
// Rounding picks the form: 9.99996 with D = 4 becomes 10.00, exponent 2, hence two decimals. Four
// blanks stand where the exponent would be.
inline std::string ref_G(const Decimal& x, int w, int d) {
    Decimal r = round_decimal(x, d);
    int e = r.digits.empty() ? 0 : r.exp;
    if (e >= 0 && e <= d) return ref_F(x, w - 4, d - e) + "    ";
    return ref_E(x, w, d);
}
inline std::string ref_F_field(const Decimal& x, int w, int d) {
    std::string s = ref_F(x, w, d);
    // Sign, point and exponent need six columns, so width 7 is the least that leaves a digit.
    if (w >= 7 && s.find('*') != std::string::npos) s = ref_E(x, w, w - 6);
    return s;
}
inline std::string ref_free(float v, const Decimal& x) {
    float a = std::fabs(v);
    std::string s;
    if (a >= 1.0F && a < 1.0e7F) {
        s = ref_F(x, 14, 6);
    } else {
        Decimal r = round_decimal(x, 7);
        // One digit stands before the point here, so the exponent is one less than in ref_exp.
        int e = r.digits.empty() ? 0 : r.exp - 1;
        if (x.negative) s += '-';
        for (int p = 0; p < 7; ++p) {
            s += ref_digit(r, p);
            if (p == 0) s += '.';
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "E%c%02d", e < 0 ? '-' : '+', (e < 0 ? -e : e) % 100);
        s += buf;
    }
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    if (s.size() < 15) s.insert(0, 15 - s.size(), ' ');
    return " " + s;
}

}  // namespace korvan::exact_fields
