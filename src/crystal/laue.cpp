/*
 * Turns a Laue class number into its fixed-width name, from constant arrays, or into the
 * constraints on its cell parameters, parsed from CELLS_TEXT. The parse runs once, at the first
 * call of laue_cell, so a broken table ends the program there and not at start-up.
 */
#include "crystal/laue.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "crystal/cells_text.h"

namespace korvan {

namespace {
// Class N stands at index N - 1, and each name is padded to exactly 10 characters, so the order
// and the blanks both matter.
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

// The view points to static storage and stays valid for the whole run.
std::string_view clau10(int32_t LAUE) {
    if (LAUE < 1 || LAUE > 15) return "          ";
    return NAMES10[LAUE - 1];
}

std::string_view clau8(int32_t LAUE) {
    if (LAUE < 1 || LAUE > 15) return "        ";
    return NAMES8[LAUE - 1];
}

namespace {

// The table of cells.txt: a line a class, its number and six words, "1"
// free, "0" fixed, "=N" the same as parameter N.  A table that is not so is
// a fault of the build, not of a user's input: it ends the program.
std::array<LaueCell, 16> read_cells() {
    // Entry 0 is left as initialised, all FREE (enumerator 0), and answers for numbers outside 1
    // to 15.
    std::array<LaueCell, 16> t{};
    std::array<bool, 16> seen{};
    std::istringstream in(CELLS_TEXT);
    std::string line;
    auto broken = [](const std::string& l) {
        std::fprintf(stderr, "korvan: the table of the cells of the Laue classes is broken at: %s\n", l.c_str());
        std::abort();
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        int32_t laue = 0;
        // The range is tested before seen is indexed; a second line for the same class is refused
        // too.
        if (!(w >> laue) || laue < 1 || laue > 15 || seen[laue]) broken(line);
        seen[laue] = true;
        for (int j = 0; j < 6; ++j) {
            std::string v;
            if (!(w >> v)) broken(line);
            if (v == "1") {
                t[laue].kind[j] = LaueCell::FREE;
            } else if (v == "0") {
                t[laue].kind[j] = LaueCell::FIXED;
            } else if (v.size() == 2 && v[0] == '=' && v[1] >= '1' && v[1] < '1' + j) {
                // Only an earlier parameter can be named: at j = 2 (c), "=1" and "=2" pass, "=3"
                // does not. same_as counts from 1, kind from 0.
                t[laue].kind[j] = LaueCell::SAME;
                t[laue].same_as[j] = v[1] - '0';
            } else {
                broken(line);
            }
        }
    }
    // Without this check an absent class would pass for one with six free parameters.
    for (int32_t laue = 1; laue <= 15; ++laue)
        if (!seen[laue]) broken("class " + std::to_string(laue) + " missing");
    return t;
}

}  // namespace

const LaueCell& laue_cell(int32_t LAUE) {
    static const std::array<LaueCell, 16> table = read_cells();
    return table[LAUE >= 1 && LAUE <= 15 ? LAUE : 0];
}

}  // namespace korvan
