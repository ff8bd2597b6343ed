// The digits of the number fields from the float's mantissa by integer
// arithmetic (textio/numfmt.h): round_significant and fixed_text alone, in
// a file of their own, so that a benchmark can link the exact expansion in
// their place (bench/exact_fields) and time a whole run both ways.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "textio/numfmt.h"

namespace korvan {

namespace {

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
Binary binary_of(float v) {
    const auto bits = std::bit_cast<uint32_t>(v) & 0x7FFFFFFFU;
    const uint32_t be = bits >> 23, frac = bits & 0x7FFFFFU;
    if (be == 0) return {frac, -149};
    return {frac | 0x800000U, static_cast<int>(be) - 150};
}

// floor(M x 2^Q x 10^K) into FLOOR, and whether the part cut off is at
// least one half (UP).  False when the exact value is beyond this reach.
bool scale(const Binary& b, int k, u128& floor, bool& up) {
    if (k >= 0) {
        if (k > 44) return false;  // m x 5^44 < 2^127
        const u128 p = static_cast<u128>(b.m) * POW5.p[k];
        const int s = b.q + k;
        if (s >= 0) {
            if (bit_length(p) + s > 126) return false;
            floor = p << s;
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
    append_u128(s, v / base, n > 19 ? n - 19 : 1);
    append_digits(s, static_cast<uint64_t>(v % base), 19);
}

}  // namespace

Significant round_significant(float v, int n) {
    Significant s;
    s.negative = std::signbit(v) && v != 0.0F;
    if (v == 0.0F || !std::isfinite(v)) return s;
    const Binary b = binary_of(v);
    // 10^(e-1) <= |v| < 10^e: start from the binary exponent's estimate
    // (never above the true e) and step up.
    const int b2 = bit_length(b.m) - 1 + b.q;  // 2^b2 <= |v| < 2^(b2+1)
    int e = ((b2 * 78913) >> 18) + 1;          // floor(b2 log10 2) + 1
    for (int tries = 0; tries < 3; ++tries) {
        u128 f;
        bool up;
        if (!scale(b, n - e, f, up)) return significant_exact(v, n);
        if (f >= POW10[n]) {
            ++e;
            continue;
        }
        if (f < POW10[n - 1]) {
            --e;
            continue;
        }
        auto digits = static_cast<uint64_t>(f) + (up ? 1 : 0);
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
    if (v == 0.0F || d > 30) return fixed_exact(v, d);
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
    append_u128(all, units, d + 1);
    const size_t ip = all.size() - static_cast<size_t>(d);
    if (!(ip == 1 && all[0] == '0')) s.append(all, 0, ip);
    s += '.';
    s.append(all, ip, std::string::npos);
    return s;
}

}  // namespace korvan
