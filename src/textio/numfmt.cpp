#include "textio/numfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/layout.h"

namespace korvan {

Decimal exact_decimal(float v) {
    Decimal r;
    r.negative = std::signbit(v) && v != 0.0F;
    double a = std::fabs(static_cast<double>(v));
    if (a == 0.0) return r;
    // A float's exact decimal expansion has at most 112 significant digits.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.115e", a);
    char* e = std::strchr(buf, 'e');
    r.exp = std::atoi(e + 1) + 1;
    r.digits.push_back(buf[0]);
    r.digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
    while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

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
            r.digits.insert(r.digits.begin(), '1');
            r.exp += 1;
        }
    }
    while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

namespace {

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 0), '*'); }

std::string fit(const std::string& s, int w) {
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

char digit_at(const Decimal& x, int pos) {  // digit of 10^(exp-1-pos)
    return pos >= 0 && pos < static_cast<int>(x.digits.size()) ? x.digits[static_cast<size_t>(pos)] : '0';
}

// Fixed form with D decimals, no digit before the point below 1.
std::string fixed_text(float v, int d) {
    Decimal x = exact_decimal(v);
    Decimal r = round_decimal(x, x.exp + d);
    std::string s;
    if (x.negative) s += '-';
    for (int p = 0; p < r.exp; ++p) s += digit_at(r, p);
    s += '.';
    for (int p = r.exp; p < r.exp + d; ++p) s += digit_at(r, p);
    return s;
}

// .DDDDE+XX
std::string exp_text(float v, int d) {
    Decimal x = exact_decimal(v);
    Decimal r = round_decimal(x, d);
    int e = r.digits.empty() ? 0 : r.exp;
    std::string s;
    if (x.negative) s += '-';
    s += '.';
    for (int p = 0; p < d; ++p) s += digit_at(r, p);
    int ae = e < 0 ? -e : e;
    char buf[16];
    if (ae >= 100) {
        std::snprintf(buf, sizeof buf, "%c%03d", e < 0 ? '-' : '+', ae);
    } else {
        std::snprintf(buf, sizeof buf, "E%c%02d", e < 0 ? '-' : '+', ae);
    }
    s += buf;
    return s;
}

}  // namespace

std::string FMT_I(int32_t v, int w, int m) {
    long long a = v < 0 ? -static_cast<long long>(v) : v;
    std::string digits = std::to_string(a);
    if (m >= 0 && static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
    if (m == 0 && v == 0) digits.clear();
    std::string s = (v < 0 ? "-" : "") + digits;
    return fit(s, w);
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
    Decimal r = round_decimal(exact_decimal(v), d);
    int e = r.digits.empty() ? 0 : r.exp;
    if (e >= 0 && e <= d) return FMT_F(v, w - 4, d - e) + "    ";
    return FMT_E(v, w, d);
}

std::string fmt_f_field(float v, int w, int d) {
    std::string s = FMT_F(v, w, d);
    if (std::isfinite(v) && w >= 7 && s.find('*') != std::string::npos) s = FMT_E(v, w, w - 6);
    return s;
}

std::string fmt_f_readable(float v, int w, int d) {
    std::string s = FMT_F(v, w, d);
    const bool stars_only = s.find('*') != std::string::npos;
    const bool lost = v != 0.0F && std::isfinite(v) && s.find_first_of("123456789") == std::string::npos;
    if (stars_only || lost) s = FMT_E(v, 14, 7);
    return s;
}

}  // namespace korvan
