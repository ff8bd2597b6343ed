/*
 * Looks up the printed name of a Laue class in one of two parallel tables, as blank-padded text of
 * fixed width in static storage, so the returned view outlives the call.
 */
#include "crystal/laue.h"

namespace korvan {

namespace {
// Entry LAUE - 1 names class LAUE, so both tables must keep the order of laue.h.
constexpr std::string_view NAMES10[15] = {
    "1bar      ", "2/m (C)   ", "mmm       ", "4/m       ", "4/mmm     ",
    "3bar      ", "3bar m 1  ", "6/m       ", "6/mmm     ", "m3        ",
    "m3m       ", "2/m (B)   ", "3bar (R)  ", "3bar m (R)", "3bar 1 m  ",
};
constexpr std::string_view NAMES8[15] = {
    "1b      ", "2/m (C) ", "m m m   ", "4/m     ", "4/m m m ",
    "3b      ", "3b m 1  ", "6/m     ", "6/m m m ", "m 3     ",
    "m 3b m  ", "2/m (B) ", "3b (R)  ", "3b m (R)", "3b 1 m  ",
};
}  // namespace

std::string_view clau10(int32_t LAUE) {
    if (LAUE < 1 || LAUE > 15) return "          ";
    return NAMES10[LAUE - 1];
}

std::string_view clau8(int32_t LAUE) {
    if (LAUE < 1 || LAUE > 15) return "        ";
    return NAMES8[LAUE - 1];
}

}  // namespace korvan
