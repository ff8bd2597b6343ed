#include <string>

#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "report/intrecord.h"
#include "textio/layout.h"
#include "textio/units.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// The descriptor of one field of a record.  On the screen it is the fixed
// one.  In the file every value must stay a token of its own for the
// reader: a value that would fill its field to the first column and so
// join the value before it, or that overflows its field, gets the narrowest
// wider field that leaves a blank in front.  A field with blanks or the
// start of the line before it (AFTER_GAP) widens only when the value does
// not fit.
std::string field(const Item& v, int w, bool file, bool AFTER_GAP) {
    auto text = [&](int width) {
        return v.kind == Item::Kind::INT ? FMT_I(v.i, width) : FMT_F(v.r, width, 4);
    };
    auto fits = [&](int width) {
        const std::string t = text(width);
        return AFTER_GAP ? t.find('*') == std::string::npos : t[0] == ' ';
    };
    int width = w;
    if (file) {
        while (width < 64 && !fits(width)) ++width;
        if (!fits(width)) width = w;  // a value no width can show
    }
    return (v.kind == Item::Kind::INT ? "I" : "F") + std::to_string(width) + (v.kind == Item::Kind::INT ? "" : ".4");
}

}  // namespace

void INTWRITE(int32_t KA, int32_t IRS, int32_t IMO, V1<const int32_t> IREF, V1<const int32_t> MULT,
              V1<const float> THETA, V1<const float> RLOPO, V1<const float> RINT, V1<const float> RSIG,
              V1<const Text<5>> CINT, int32_t NHKL) {
    int32_t N = NHKL < IRS ? NHKL : IRS;
    const bool file = KA != SCREEN;
    if (IMO == 1) {
        WRITE(KA, "A, A", {" No. Co.     h   k   l   n  Mult   2-Theta", "     Lopo     Intensity      sigma   R"});
    } else {
        WRITE(KA, "A, A", {" No. Co.     h   k   l  Mult   2-Theta", "     Lopo     Intensity      sigma   R"});
    }
    for (int32_t I = 1; I <= N; ++I) {
        int32_t H, K, L, M, IQ;
        DCODHKL(IREF(I), H, K, L, M, IQ);
        const float TTH = THETA(I) * TTH_DEG;
        const int32_t IR = intcode_digit(CINT(I));
        // Layout 2I4, 2X, 4I4 (3I4 without the order), I6, 2F10.4, F13.4, F12.4, I3.
        Items items = {I, IQ, H, K, L};
        std::vector<int> widths = {4, 4, 4, 4, 4};
        if (IMO == 1) {
            items.push_back(M);
            widths.push_back(4);
        }
        for (auto [v, w] : {std::pair<Item, int>{MULT(I), 6}, {TTH, 10}, {RLOPO(I), 10}, {RINT(I), 13},
                            {RSIG(I), 12}, {IR, 3}}) {
            items.push_back(v);
            widths.push_back(w);
        }
        std::string layout;
        for (size_t f = 0; f < items.size(); ++f) {
            if (f > 0) layout += ", ";
            if (f == 2) layout += "2X, ";
            // The record number starts the line; h follows two blanks.
            layout += field(items[f], widths[f], file, f == 0 || f == 2);
        }
        WRITE(KA, layout, std::span<const Item>(items));
    }
}

}  // namespace korvan
