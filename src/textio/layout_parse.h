// A layout read into a tree of field descriptors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan {

struct Field {
    enum class Kind { X, LIT, A, I, F, E, G, SLASH, GROUP };
    Kind kind = Kind::X;
    int repeat = 1;
    int w = -1;   // width (-1: none given)
    int d = -1;   // decimals, or the minimum digits of Iw.m
    std::string text;           // literal
    std::vector<Field> items;   // group
};

// A parsed layout, with the part a walk goes on with when the layout ends
// and items remain: from the last top-level group, or the whole layout.
struct Layout {
    std::vector<Field> fields;
    std::vector<Field> tail;
};

// Parses a layout (once; it is kept for the next use).  A malformed layout
// is a programming error and aborts.
const Layout& parse_layout(std::string_view layout);

}  // namespace korvan
