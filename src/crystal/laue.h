// The Laue classes 1 to 15 and their names.
//
//  1 1bar   2 2/m (unique axis c)   3 mmm   4 4/m   5 4/mmm   6 3bar
//  7 3bar m 1   8 6/m   9 6/mmm   10 m3   11 m3m   12 2/m (unique axis b)
//  13 3bar (R)   14 3bar m (R)   15 3bar 1 m
// Classes 13 and 14 are on rhombohedral axes, 6, 7 and 15 on hexagonal axes.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan {

// The 10-character name ("3bar m 1  "); blanks outside 1..15.
std::string_view clau10(int32_t LAUE);
// The 8-character name ("3b m 1  "); blanks outside 1..15.
std::string_view clau8(int32_t LAUE);

}  // namespace korvan
