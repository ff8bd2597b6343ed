/*
 * Writes integers and reals as text of a fixed width. For reals the exact decimal digits of the
 * float can be laid out and rounded as text, so a tie is judged on the value the float really
 * holds. The FMT functions pass their text through fit, which pads it on the left or gives
 * asterisks. The fmt_f functions look at the finished text and change to the exponent form when it
 * shows too little.
 */
#include "textio/numfmt.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/layout.h"

namespace korvan {

// The result reads as a point, the digits, and a power of ten: 12.5 becomes digits 125 with exp 2.
// Zero has no digits, which callers test for, and negative zero loses its sign. The value must be
// finite, since the text of an infinity has no exponent to find.
Decimal exact_decimal(float v) {
    Decimal r;
    r.negative = std::signbit(v) && v != 0.0F;
    double a = std::fabs(static_cast<double>(v));
    if (a == 0.0) return r;
    // A float's exact decimal expansion has at most 112 significant digits.
    char buf[160];
    // 115 decimals and the digit before the point make 116 digits, more than the 112 that can
    // occur, so snprintf itself rounds nothing.
    std::snprintf(buf, sizeof buf, "%.115e", a);
    char* e = std::strchr(buf, 'e');
    // One is added because printf puts the point after the first digit and Decimal puts it before.
    r.exp = std::atoi(e + 1) + 1;
    r.digits.push_back(buf[0]);
    r.digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
    while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

// Rounds to KEEP digits, with halves going away from zero; the next digit alone decides, as the
// digits are exact. KEEP may be 0: digits 96 with exp 0 then round up to digit 1 with exp 1.
Decimal round_decimal(const Decimal& x, int keep) {
    Decimal r;
    r.negative = x.negative;
    if (x.digits.empty()) return r;
    int n = static_cast<int>(x.digits.size());
    if (keep >= n) {
        r = x;
        return r;
    }
    if (keep < 0) return r;  // far below the last kept digit
    bool up = x.digits[static_cast<size_t>(keep)] >= '5';
    r.exp = x.exp;
    r.digits = x.digits.substr(0, static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && r.digits[static_cast<size_t>(i)] == '9') {
            r.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            r.digits[static_cast<size_t>(i)]++;
        } else {
            // All the kept digits were nines: 995 kept to 2 digits turns to 00, gets a 1 in front
            // and one more in the exponent, and ends as digit 1.
            r.digits.insert(r.digits.begin(), '1');
            r.exp += 1;
        }
    }
    while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

Significant significant_exact(float v, int n) {
    Decimal r = round_decimal(exact_decimal(v), n);
    Significant s;
    s.negative = std::signbit(v) && v != 0.0F;
    if (r.digits.empty()) return s;
    s.exp = r.exp;
    // Missing digits count as zeros, so the number always has n digits: 12.5 with n 4 gives 1250
    // and exp 2. A uint64_t has room for n up to 19.
    for (int p = 0; p < n; ++p) s.digits = s.digits * 10 + static_cast<uint64_t>(p < static_cast<int>(r.digits.size()) ? r.digits[static_cast<size_t>(p)] - '0' : 0);
    return s;
}

std::string fixed_exact(float v, int d) {
    Decimal x = exact_decimal(v);
    // The digits to keep are those before the point and d after it. For 2.375 with d 2 that is 1 +
    // 2, and 2375 rounds to 238, written 2.38.
    Decimal r = round_decimal(x, x.exp + d);
    auto digit_at = [&r](int pos) {
        return pos >= 0 && pos < static_cast<int>(r.digits.size()) ? r.digits[static_cast<size_t>(pos)] : '0';
    };
    std::string s;
    // The sign comes from the value before rounding, so -0.04 with one decimal is written -.0.
    if (x.negative) s += '-';
    // r.exp is used rather than x.exp because rounding may carry: 9.96 with one decimal becomes
    // 10.0. Below 1 no zero is written before the point.
    for (int p = 0; p < r.exp; ++p) s += digit_at(p);
    s += '.';
    for (int p = r.exp; p < r.exp + d; ++p) s += digit_at(p);
    return s;
}

void append_digits(std::string& s, uint64_t v, int n) {
    char buf[20];
    int i = 20;
    // The digits are filled in from the back, and at least one is written, so 0 gives 0. The 20
    // places hold the largest uint64_t; n is a minimum and never cuts.
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (20 - i < n) s.append(static_cast<size_t>(n - (20 - i)), '0');
    s.append(buf + i, static_cast<size_t>(20 - i));
}

namespace {

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 0), '*'); }

std::string fit(std::string s, int w) {
    if (static_cast<int>(s.size()) > w) return stars(w);
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<size_t>(w) - s.size(), ' ');
    return s;
}

// .DDDDE+XX
std::string exp_text(float v, int d) {
    std::string s;
    if (std::signbit(v) && v != 0.0F) s += '-';
    s += '.';
    int e = 0;
    if (d >= 1 && d <= 18) {
        const Significant r = round_significant(v, d);
        e = r.exp;
        append_digits(s, r.digits, d);
    } else {
        Decimal r = round_decimal(exact_decimal(v), d);
        e = r.digits.empty() ? 0 : r.exp;
        for (int p = 0; p < d; ++p) s += p < static_cast<int>(r.digits.size()) ? r.digits[static_cast<size_t>(p)] : '0';
    }
    const int ae = e < 0 ? -e : e;
    // The E gives way to a third exponent digit, so the exponent part stays four characters wide.
    if (ae < 100) s += 'E';
    s += e < 0 ? '-' : '+';
    append_digits(s, static_cast<uint64_t>(ae), ae >= 100 ? 3 : 2);
    return s;
}

// The decimal exponent of v rounded to d significant digits (0 for zero).
int rounded_exponent(float v, int d) {
    // The exponent is taken after rounding, since 99.96 at 3 digits becomes 100 and its exponent
    // goes from 2 to 3.
    if (d >= 1 && d <= 18) return round_significant(v, d).exp;
    Decimal r = round_decimal(exact_decimal(v), d);
    return r.digits.empty() ? 0 : r.exp;
}

}  // namespace

std::string FMT_I(int32_t v, int w, int m) {
    std::string s;
    if (v < 0) s += '-';
    const uint64_t a = v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    // A minimum of 0 digits leaves the field blank for the value 0; 7 in I5.3 gives two blanks and
    // 007.
    if (!(m == 0 && v == 0)) append_digits(s, a, m > 0 ? m : 1);
    return fit(std::move(s), w);
}

std::string FMT_F(float v, int w, int d) {
    if (!std::isfinite(v)) return stars(w);
    return fit(fixed_text(v, d), w);
}

std::string FMT_E(float v, int w, int d) {
    if (!std::isfinite(v)) return stars(w);
    return fit(exp_text(v, d), w);
}

std::string FMT_G(float v, int w, int d) {
    if (!std::isfinite(v)) return stars(w);
    const int e = rounded_exponent(v, d);
    // The four blanks stand where the exponent would be. 12.5 in G12.4 has e 2, so it is written
    // as F8.2 and the blanks; 0.05 has e -1 and takes the E form.
    if (e >= 0 && e <= d) return FMT_F(v, w - 4, d - e) + "    ";
    return FMT_E(v, w, d);
}

std::string fmt_f_field(float v, int w, int d) {
    std::string s = FMT_F(v, w, d);
    // Sign, point and exponent need 6 columns, so w-6 digits always fit. 123456 in F8.3 would need
    // 10 columns and becomes .12E+06 after one blank.
    if (std::isfinite(v) && w >= 7 && s.find('*') != std::string::npos) s = FMT_E(v, w, w - 6);
    return s;
}

std::string fmt_f_readable(float v, int w, int d) {
    std::string s = FMT_F(v, w, d);
    const bool stars_only = s.find('*') != std::string::npos;
    // A field of zeros hides a non-zero value: 0.00004 in F8.3 shows .000 and is written as
    // .40E-04 instead.
    const bool lost = v != 0.0F && std::isfinite(v) && s.find_first_of("123456789") == std::string::npos;
    if ((stars_only || lost) && std::isfinite(v)) s = w >= 7 ? FMT_E(v, w, w - 6) : FMT_E(v, 14, 7);
    return s;
}

namespace {

// The digits of a number's text from its first non-zero digit on (before
// any exponent).
int significant_digits(const std::string& s) {
    const size_t first = s.find_first_of("123456789");
    if (first == std::string::npos) return 0;
    int n = 0;
    // Zeros after the first non-zero digit count, so .0500 has three digits; the point does not
    // count.
    for (size_t i = first; i < s.size() && s[i] != 'E'; ++i) n += s[i] >= '0' && s[i] <= '9';
    return n;
}

}  // namespace

std::string fmt_f_significant(float v, int w, int d) {
    std::string s = fmt_f_readable(v, w, d);
    if (v == 0.0F || !std::isfinite(v) || w < 7) return s;
    const int kept = significant_digits(s);
    if (kept >= 3) return s;
    std::string e = FMT_E(v, w, w - 6);
    // The exponent form must gain digits to be chosen: 0.0012 in F10.4 shows 2 digits and E10.4
    // shows 4, so it changes, while in F8.4 the E8.2 form also shows 2 and the fixed form stays.
    return significant_digits(e) > kept && e.find('*') == std::string::npos ? e : s;
}

}  // namespace korvan
