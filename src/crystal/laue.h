// The Laue classes 1 to 15 and their names.
//
//  1 1bar   2 2/m (unique axis c)   3 mmm   4 4/m   5 4/mmm   6 3bar
//  7 3bar m 1   8 6/m   9 6/mmm   10 m3   11 m3m   12 2/m (unique axis b)
//  13 3bar (R)   14 3bar m (R)   15 3bar 1 m
// Classes 13 and 14 are on rhombohedral axes, 6, 7 and 15 on hexagonal axes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvan {

// The 10-character name ("3bar m 1  "); blanks outside 1..15.
std::string_view clau10(int32_t LAUE);
// The 8-character name ("3b m 1  "); blanks outside 1..15.
std::string_view clau8(int32_t LAUE);

// What a Laue class makes of each of the six parameters a, b, c, alpha,
// beta and gamma of a cell: free, fixed (an angle of 90 or 120 degrees), or
// the same as another of them.  The one table of it is
// src/crystal/daten/cells.txt, which korvan-new reads as well.
struct LaueCell {
    enum Kind : uint8_t { FREE, FIXED, SAME };
    std::array<Kind, 6> kind{};
    std::array<int32_t, 6> same_as{};  // for SAME: the parameter (1 to 6) it equals
};
// The cell of class LAUE (1 to 15); outside, every parameter free.
const LaueCell& laue_cell(int32_t LAUE);

}  // namespace korvan
