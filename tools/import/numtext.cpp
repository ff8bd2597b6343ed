/*
 * Formats through std::to_chars, which ignores the locale; the fixed form keeps exponents out, so
 * 0.00001f gives 0.00001 and not 1e-05.
 */
#include "numtext.h"

#include <charconv>

namespace korvan_import {

std::string float_text(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace korvan_import
