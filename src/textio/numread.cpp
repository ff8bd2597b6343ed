/*
 * Converts text to integers and reals, reporting failure by false and leaving the target unchanged
 * then. The field functions first remove blanks and tabs, even between digits, and read an empty
 * field as zero. The token functions pass their text on as it is, so an empty token fails. Both
 * kinds end in parse_int() or parse_real(), which must use up the whole text.
 */
#include "textio/numread.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace korvan {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses [sign] digits [. digits] [(E|D)[sign]digits | sign digits] into a
// decimal text for strtof; IMPLIED decimals apply when there is no point.
bool parse_real(std::string_view s, int implied, float& v) {
    size_t p = 0;
    std::string m;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) m += s[p++];
    std::string intd, frac;
    bool point = false;
    while (p < s.size() && is_digit(s[p])) intd += s[p++];
    if (p < s.size() && s[p] == '.') {
        point = true;
        ++p;
        while (p < s.size() && is_digit(s[p])) frac += s[p++];
    }
    if (intd.empty() && frac.empty()) return false;
    long exp = 0;
    if (p < s.size()) {
        // The cast matters because toupper() is undefined for negative char values.
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
        if (c == 'E' || c == 'D') ++p;
        else if (c != '+' && c != '-') return false;
        bool neg = false;
        // After E or D the sign is optional; without a letter, p still stands on the sign, so
        // "12+3" reads as 12000.
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
        if (p >= s.size()) {
            if (c == 'E' || c == 'D') return false;
            return false;
        }
        std::string ed;
        while (p < s.size() && is_digit(s[p])) ed += s[p++];
        // The limit of 6 digits keeps atol() within range.
        if (ed.empty() || p != s.size() || ed.size() > 6) return false;
        exp = std::atol(ed.c_str());
        if (neg) exp = -exp;
    }
    if (!point && implied > 0) {
        // the last IMPLIED digits of the mantissa are decimals
        exp -= implied;
    }
    // Rebuilt in the form strtof takes: "1234" with IMPLIED 2 becomes "1234.e-2", or 12.34.
    // Implied decimals also count beside a written exponent, so "12E1" with IMPLIED 2 gives 1.2.
    m += intd.empty() ? "0" : intd;
    m += '.';
    m += frac;
    m += 'e';
    m += std::to_string(exp);
    errno = 0;
    char* end = nullptr;
    float r = std::strtof(m.c_str(), &end);
    if (end == m.c_str()) return false;
    // A value too large for a float comes back infinite and is refused.
    if (!std::isfinite(r)) return false;
    v = r;
    return true;
}

bool parse_int(std::string_view s, int32_t& v) {
    size_t p = 0;
    bool neg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
    if (p >= s.size()) return false;
    long long a = 0;
    for (; p < s.size(); ++p) {
        if (!is_digit(s[p])) return false;
        a = a * 10 + (s[p] - '0');
        // Stops long digit strings before they overflow, yet lets 2147483648 through, which is
        // valid with a minus sign. The range test after the loop decides by sign.
        if (a > static_cast<long long>(INT32_MAX) + 1) return false;
    }
    if (neg) a = -a;
    if (a > INT32_MAX || a < INT32_MIN) return false;
    v = static_cast<int32_t>(a);
    return true;
}

std::string no_blanks(std::string_view f) {
    std::string s;
    for (char c : f)
        if (c != ' ' && c != '\t') s += c;
    return s;
}

}  // namespace

bool read_int_field(std::string_view field, int32_t& v) {
    std::string s = no_blanks(field);
    if (s.empty()) {
        v = 0;
        return true;
    }
    return parse_int(s, v);
}

bool read_real_field(std::string_view field, int d, float& v) {
    std::string s = no_blanks(field);
    if (s.empty()) {
        v = 0.0F;
        return true;
    }
    return parse_real(s, d, v);
}

bool read_int_token(std::string_view tok, int32_t& v) { return parse_int(tok, v); }

bool read_real_token(std::string_view tok, float& v) { return parse_real(tok, 0, v); }

}  // namespace korvan
