/*
 * Builds free-format output lines and writes them to a unit. FORMAT_FREE turns each item into a
 * field, with free_real choosing the form of a real, and begins a new line when the next field
 * would pass column 79. WRITE_FREE hands the finished lines to WRITE_LINE in order.
 */
#include <cmath>

#include "textio/layout.h"
#include "textio/numfmt.h"
#include "textio/units.h"

namespace korvan {

namespace {

// A real in 15 columns: fixed with 6 decimals for 1 <= |x| < 1e7, else
// d.ddddddE+xx.
std::string free_real(float v) {
    float a = std::fabs(v);
    std::string s;
    if (!std::isfinite(v)) return std::string(15, '*');
    if (a >= 1.0F && a < 1.0e7F) {
        s = FMT_F(v, 14, 6);
    } else {
        const Significant r = round_significant(v, 7);
        // exp counts with the point before the first digit, so one less puts it after that digit:
        // 0.5 has exp 0 and becomes 5.000000E-01. Zero is given the exponent +00.
        const int e = r.digits == 0 ? 0 : r.exp - 1;
        std::string m;
        if (r.negative) m += '-';
        std::string digits;
        append_digits(digits, r.digits, 7);
        m += digits[0];
        m += '.';
        m.append(digits, 1, std::string::npos);
        m += 'E';
        m += e < 0 ? '-' : '+';
        append_digits(m, static_cast<uint64_t>(e < 0 ? -e : e) % 100, 2);
        s = m;
    }
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    if (s.size() < 15) s.insert(0, 15 - s.size(), ' ');
    return s;
}

}  // namespace

std::vector<std::string> FORMAT_FREE(std::span<const Item> items) {
    std::vector<std::string> lines;
    if (items.empty()) {
        lines.emplace_back();
        return lines;
    }
    std::string line = " ";
    bool first = true;
    for (const Item& it : items) {
        std::string f;
        bool numeric = it.kind != Item::Kind::TEXT;
        switch (it.kind) {
            case Item::Kind::INT: f = FMT_I(it.i, 11); break;
            case Item::Kind::REAL: f = free_real(it.r); break;
            case Item::Kind::LOGICAL: f = it.l ? "T" : "F"; break;
            case Item::Kind::TEXT: f = std::string(it.t); break;
        }
        if (numeric && !first) f.insert(0, " ");
        // Six integers take 6 * 12 = 72 columns; a seventh would make 84 and moves to the next
        // line. Fields are not split, so a long text can still pass column 79.
        if (!first && line.size() + f.size() > 79) {
            lines.push_back(line);
            line = " ";
            // The blank that opens the new line already separates the field.
            if (numeric) f.erase(0, 1);
        }
        line += f;
        first = false;
    }
    lines.push_back(line);
    return lines;
}

void WRITE_FREE(int32_t unit, std::span<const Item> items) {
    for (const std::string& l : FORMAT_FREE(items)) WRITE_LINE(unit, l);
}

void WRITE_FREE(int32_t unit, std::initializer_list<Item> items) {
    WRITE_FREE(unit, std::span<const Item>(items.begin(), items.size()));
}

}  // namespace korvan
