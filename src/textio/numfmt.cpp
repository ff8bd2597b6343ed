/*
 * Turns integers and single-precision numbers into the text of fixed-width fields. The FMT
 * functions get their digits from round_significant() or fixed_text(), which scale the float's
 * mantissa by a power of ten in 128-bit integers and round the quotient. When scale() reports a
 * value out of reach, or exact_only is set, they go through exact_decimal() and round_decimal()
 * instead. The finished text then passes through fit(), which right-justifies it or replaces it by
 * asterisks.
 */
#include "textio/numfmt.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/layout.h"

namespace korvan {

// V must be finite: the text of an infinity has no 'e' to find. FMT_F, FMT_E and FMT_G turn such
// values away first.
Decimal exact_decimal(float v) {
    Decimal r;
    r.negative = std::signbit(v) && v != 0.0F;
    double a = std::fabs(static_cast<double>(v));
    if (a == 0.0) return r;
    // A float's exact decimal expansion has at most 112 significant digits.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.115e", a);
    char* e = std::strchr(buf, 'e');
    // The C form has one digit before the point and this one has none, hence the added 1. 12.5
    // prints as 1.25...e+01 and becomes digits "125" with exp 2.
    r.exp = std::atoi(e + 1) + 1;
    r.digits.push_back(buf[0]);
    r.digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
    while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

// One look at the first dropped digit settles the rounding, since 5 or more there means at least
// half a unit. With KEEP 3, "9996" becomes "999", carries to "1000" and ends as "1" with exp one
// higher. When everything is rounded away, exp may still be nonzero, so test digits for empty
// before using it.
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
            // Reached when all kept digits were 9, and also when KEEP is 0: 0.6 then becomes "1"
            // with exp 1.
            r.digits.insert(r.digits.begin(), '1');
            r.exp += 1;
        }
    }
    while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

namespace {

// One switch for the whole process, read by round_significant() and fixed_text().
bool exact_only = false;

using u128 = unsigned __int128;

constexpr int MAX_POW5 = 54;  // 5^54 < 2^126

struct Pow5 {
    u128 p[MAX_POW5 + 1];
    constexpr Pow5() : p() {
        p[0] = 1;
        for (int i = 1; i <= MAX_POW5; ++i) p[i] = p[i - 1] * 5;
    }
};
constexpr Pow5 POW5;

constexpr uint64_t POW10[20] = {1ULL,
                                10ULL,
                                100ULL,
                                1000ULL,
                                10000ULL,
                                100000ULL,
                                1000000ULL,
                                10000000ULL,
                                100000000ULL,
                                1000000000ULL,
                                10000000000ULL,
                                100000000000ULL,
                                1000000000000ULL,
                                10000000000000ULL,
                                100000000000000ULL,
                                1000000000000000ULL,
                                10000000000000000ULL,
                                100000000000000000ULL,
                                1000000000000000000ULL,
                                10000000000000000000ULL};

int bit_length(u128 x) {
    const auto hi = static_cast<uint64_t>(x >> 64);
    if (hi != 0) return 128 - std::countl_zero(hi);
    return 64 - std::countl_zero(static_cast<uint64_t>(x));
}

// A finite, non-zero |v| as M x 2^Q.
struct Binary {
    uint32_t m;
    int q;
};
// A normal float has a hidden leading bit, which is added here; a subnormal has none and shares
// one fixed exponent. 1.0 gives m = 2^23 and q = -23.
Binary binary_of(float v) {
    const auto bits = std::bit_cast<uint32_t>(v) & 0x7FFFFFFFU;
    const uint32_t be = bits >> 23, frac = bits & 0x7FFFFFU;
    if (be == 0) return {frac, -149};
    return {frac | 0x800000U, static_cast<int>(be) - 150};
}

// floor(M x 2^Q x 10^K) into FLOOR, and whether the part cut off is at
// least one half (UP).  False when the exact value is beyond this reach.
bool scale(const Binary& b, int k, u128& floor, bool& up) {
    // The factor 10^k is split into 5^k, which needs a multiplication, and 2^k, which only changes
    // the shift. 12.5 has m 13107200 and q -20, so k = 0 gives floor 12 with a rest of 2^19,
    // exactly half, and UP is true.
    if (k >= 0) {
        if (k > 44) return false;  // m x 5^44 < 2^127
        const u128 p = static_cast<u128>(b.m) * POW5.p[k];
        const int s = b.q + k;
        if (s >= 0) {
            if (bit_length(p) + s > 126) return false;
            floor = p << s;
            // A shift by 128 or more bits is undefined for this type, so this case never reaches
            // the shifts below.
            up = false;
        } else if (-s >= 128) {
            floor = 0;
            up = false;  // p < 2^127 = one half of 2^128
        } else {
            const int sh = -s;
            floor = p >> sh;
            const u128 rest = p & ((static_cast<u128>(1) << sh) - 1);
            up = rest >= (static_cast<u128>(1) << (sh - 1));
        }
        return true;
    }
    const int j = -k;
    if (j > MAX_POW5) return false;
    // For negative k the value is a fraction. The power of two goes to whichever side keeps it
    // whole, and the bit counts are checked before each shift so that no bits are lost.
    const u128 d = POW5.p[j];  // value = m x 2^(q - j) / 5^j
    const int t = b.q - j;
    u128 num, den;
    if (t >= 0) {
        if (24 + t > 126) return false;
        num = static_cast<u128>(b.m) << t;
        den = d;
    } else {
        if (bit_length(d) - t > 126) return false;
        num = b.m;
        den = d << -t;
    }
    if ((num >> 64) == 0 && (den >> 64) == 0) {
        const auto n64 = static_cast<uint64_t>(num), d64 = static_cast<uint64_t>(den);
        const uint64_t rest = n64 % d64;
        floor = n64 / d64;
        // Same as 2 x rest >= d64, but doubling the rest could overflow 64 bits.
        up = rest >= d64 - rest;
    } else {
        const u128 rest = num % den;
        floor = num / den;
        up = rest >= den - rest;
    }
    return true;
}

void append_u128(std::string& s, u128 v, int n) {
    if ((v >> 64) == 0) {
        append_digits(s, static_cast<uint64_t>(v), n);
        return;
    }
    const u128 base = POW10[19];
    // V is at least 2^64 here, so the quotient by 10^19 is not zero and adds no false leading
    // zero. The low part must be padded to 19 digits to keep its inner zeros.
    append_u128(s, v / base, n > 19 ? n - 19 : 1);
    append_digits(s, static_cast<uint64_t>(v % base), 19);
}

// Through the exact expansion.
Significant significant_exact(float v, int n) {
    Decimal r = round_decimal(exact_decimal(v), n);
    Significant s;
    s.negative = std::signbit(v) && v != 0.0F;
    if (r.digits.empty()) return s;
    s.exp = r.exp;
    // Pads to N digits because round_decimal() strips trailing zeros: 12.5 with N 5 gives 12500
    // and exp 2.
    for (int p = 0; p < n; ++p) s.digits = s.digits * 10 + static_cast<uint64_t>(p < static_cast<int>(r.digits.size()) ? r.digits[static_cast<size_t>(p)] - '0' : 0);
    return s;
}

std::string fixed_exact(float v, int d) {
    Decimal x = exact_decimal(v);
    // The digits to keep are those before the point plus D decimals. X.exp is negative for values
    // such as 0.05, where exp is -1 and D 2 keeps one digit.
    Decimal r = round_decimal(x, x.exp + d);
    auto digit_at = [&r](int pos) {
        // Positions outside the digits are zeros: before them for small values, after them for
        // stripped zeros. 0.05 with D 2 reads positions -1 and 0 and gives ".05".
        return pos >= 0 && pos < static_cast<int>(r.digits.size()) ? r.digits[static_cast<size_t>(pos)] : '0';
    };
    std::string s;
    if (x.negative) s += '-';
    for (int p = 0; p < r.exp; ++p) s += digit_at(p);
    s += '.';
    for (int p = r.exp; p < r.exp + d; ++p) s += digit_at(p);
    return s;
}

}  // namespace

void use_exact_expansion(bool on) { exact_only = on; }

void append_digits(std::string& s, uint64_t v, int n) {
    char buf[20];
    int i = 20;
    // The loop runs at least once, so zero yields one digit. The buffer holds the 20 digits of the
    // largest uint64_t.
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (20 - i < n) s.append(static_cast<size_t>(n - (20 - i)), '0');
    s.append(buf + i, static_cast<size_t>(20 - i));
}

Significant round_significant(float v, int n) {
    Significant s;
    s.negative = std::signbit(v) && v != 0.0F;
    if (v == 0.0F || !std::isfinite(v)) return s;
    if (exact_only) return significant_exact(v, n);
    const Binary b = binary_of(v);
    // 10^(e-1) <= |v| < 10^e: start from the binary exponent's estimate
    // (never above the true e) and step up.
    const int b2 = bit_length(b.m) - 1 + b.q;  // 2^b2 <= |v| < 2^(b2+1)
    // The constant over 2^18 is just below log10 2, and the right shift rounds down for negative
    // b2 as well.
    int e = ((b2 * 78913) >> 18) + 1;          // floor(b2 log10 2) + 1
    for (int tries = 0; tries < 3; ++tries) {
        u128 f;
        bool up;
        if (!scale(b, n - e, f, up)) return significant_exact(v, n);
        // The floor must have exactly N digits. For 12.5 with N 3, e starts at 1 and gives 1250,
        // which is too long; e = 2 gives 125.
        if (f >= POW10[n]) {
            ++e;
            continue;
        }
        if (f < POW10[n - 1]) {
            --e;
            continue;
        }
        auto digits = static_cast<uint64_t>(f) + (up ? 1 : 0);
        // Rounding up can add a digit: 9.996 with N 3 goes from 999 to 1000, stored as 100 with e
        // one higher.
        if (digits == POW10[n]) {
            digits = POW10[n - 1];
            ++e;
        }
        s.digits = digits;
        s.exp = e;
        return s;
    }
    return significant_exact(v, n);
}

std::string fixed_text(float v, int d) {
    // Zero has no place in binary_of(), so it takes the exact path.
    if (v == 0.0F || d > 30 || exact_only) return fixed_exact(v, d);
    u128 f;
    bool up;
    if (!scale(binary_of(v), d, f, up)) return fixed_exact(v, d);
    const u128 units = f + (up ? 1 : 0);
    std::string s;
    if (std::signbit(v)) s += '-';
    if (d == 0) {
        if (units != 0) append_u128(s, units, 1);
        s += '.';
        return s;
    }
    // The integer part has no digit when it is zero.
    std::string all;
    // At least D + 1 digits leave one before the point to test. 0.5 with D 3 gives "0500", and
    // dropping the zero leaves ".500".
    append_u128(all, units, d + 1);
    const size_t ip = all.size() - static_cast<size_t>(d);
    if (!(ip == 1 && all[0] == '0')) s.append(all, 0, ip);
    s += '.';
    s.append(all, ip, std::string::npos);
    return s;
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
    // Up to 18 digits fit the 64-bit result of round_significant().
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
    // Dropping the E for a three-digit exponent keeps this part at four characters.
    if (ae < 100) s += 'E';
    s += e < 0 ? '-' : '+';
    append_digits(s, static_cast<uint64_t>(ae), ae >= 100 ? 3 : 2);
    return s;
}

// The decimal exponent of v rounded to d significant digits (0 for zero).
int rounded_exponent(float v, int d) {
    if (d >= 1 && d <= 18) return round_significant(v, d).exp;
    Decimal r = round_decimal(exact_decimal(v), d);
    return r.digits.empty() ? 0 : r.exp;
}

}  // namespace

std::string FMT_I(int32_t v, int w, int m) {
    std::string s;
    if (v < 0) s += '-';
    // Widened before the negation because the lowest int32_t has no positive counterpart in 32
    // bits.
    const uint64_t a = v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    // With M 0 a zero value is left blank; otherwise M is the least number of digits, so 7 with M
    // 3 gives "007".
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
    // Taken after rounding, because rounding can move the value into the next decade: 99.99 with D
    // 3 counts as 100, so e is 3.
    const int e = rounded_exponent(v, d);
    // The four blanks stand where the exponent would be. 12.5 with W 12 and D 5 has e = 2 and is
    // written in 8 columns with 3 decimals.
    if (e >= 0 && e <= d) return FMT_F(v, w - 4, d - e) + "    ";
    return FMT_E(v, w, d);
}

std::string fmt_f_field(float v, int w, int d) {
    std::string s = FMT_F(v, w, d);
    // W - 6 leaves room for the sign, the point and the exponent, and width 7 leaves one digit.
    // 123456 does not fit width 8 with 3 decimals and becomes " .12E+06".
    if (std::isfinite(v) && w >= 7 && s.find('*') != std::string::npos) s = FMT_E(v, w, w - 6);
    return s;
}

std::string fmt_f_readable(float v, int w, int d) {
    std::string s = FMT_F(v, w, d);
    const bool stars_only = s.find('*') != std::string::npos;
    // A nonzero value whose digits all came out as zero counts as lost: 0.0001 with W 8 and D 3
    // becomes " .10E-03".
    const bool lost = v != 0.0F && std::isfinite(v) && s.find_first_of("123456789") == std::string::npos;
    // In a field narrower than 7 the result is 14 characters long, so it can be wider than W.
    if ((stars_only || lost) && std::isfinite(v)) s = w >= 7 ? FMT_E(v, w, w - 6) : FMT_E(v, 14, 7);
    return s;
}

}  // namespace korvan
