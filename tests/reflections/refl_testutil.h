// Helpers of the reflection tests: a phase's worth of reflection arrays,
// unpacked entries, and running a routine that may stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reflections/hklcode.h"
#include "testutil.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan::refltest {

// The reflection arrays of a table with room for N entries, and one more
// row of guard values behind them that no routine may touch.
template <int N>
struct Table {
    static constexpr int32_t GUARD = 8;
    Array<float, N + GUARD> THETA, HWB, RLOPO, RTEMP;
    Array<int32_t, N + GUARD> IREF, MULT, ITEMP, LTEMP;
    Array<float, 3, N + GUARD> REF;

    Table() {
        THETA.fill(-7.0F);
        HWB.fill(-7.0F);
        RLOPO.fill(-7.0F);
        RTEMP.fill(-7.0F);
        IREF.fill(-7);
        MULT.fill(-7);
        ITEMP.fill(-7);
        LTEMP.fill(-7);
        REF.fill(-7.0F);
    }
    // Whether the guard values behind position LAST are untouched.
    bool guards_intact(int32_t LAST) const {
        for (int32_t i = LAST + 1; i <= N + GUARD; ++i) {
            if (THETA(i) != -7.0F || HWB(i) != -7.0F || RLOPO(i) != -7.0F || RTEMP(i) != -7.0F) return false;
            if (IREF(i) != -7 || MULT(i) != -7 || ITEMP(i) != -7 || LTEMP(i) != -7) return false;
            for (int32_t j = 1; j <= 3; ++j)
                if (REF(j, i) != -7.0F) return false;
        }
        return true;
    }
};

struct Entry {
    int32_t h = 0, k = 0, l = 0, m = 0, iq = 0, mult = 0;
    float theta = 0.0F;
    double two_theta() const { return theta * 114.59155902616465; }
};

inline std::vector<Entry> entries(V1<const int32_t> IREF, V1<const int32_t> MULT, V1<const float> THETA,
                                  int32_t NHKL) {
    std::vector<Entry> v;
    for (int32_t i = 1; i <= NHKL; ++i) {
        Entry e;
        DCODHKL(IREF(i), e.h, e.k, e.l, e.m, e.iq);
        e.mult = MULT(i);
        e.theta = THETA(i);
        v.push_back(e);
    }
    return v;
}

// Runs F with the screen captured; returns the screen text, and whether the
// run stopped in STOPPED.
inline std::string run_captured(const std::function<void()>& F, bool& STOPPED) {
    const korvan_test::Outcome o = korvan_test::capture(F);
    STOPPED = o.stopped;
    return o.screen;
}

using korvan_test::lines_of;

}  // namespace korvan::refltest
