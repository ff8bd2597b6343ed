// The generator of modulated phases: centring by structure-factor sums, the
// Laue operators, equivalents, the loop ranges and orders, duplicates,
// absences judged on h, k, l, and capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "crystal/cell.h"
#include "reflections/hklgen.h"
#include "refl_testutil.h"

using namespace korvan;
using namespace korvan::refltest;

namespace {

// What one run of HKLGEN left behind. e and ref run in parallel: ref[i] is the vector, satellite
// shift included, of the reflection in e[i].
struct Mod {
    std::vector<Entry> e;
    std::vector<std::array<float, 3>> ref;
    std::string screen;
    bool stopped = false;
};

// Runs HKLGEN with room for 1000 reflections and copies the results out of the tables. TMI and TMA
// bound 2-theta in degrees; RAI is the radius of the search in 1/d, so it should reach 2 sin(TMA /
// 2) / lambda if the whole window is to be covered.
Mod generate(char letter, int32_t LAUE, const std::vector<float>& cell, const std::array<float, 3>& q, int32_t IORD,
             float lambda, float TMI, float TMA, float RAI) {
    static Table<1000> T;
    // T is static and would keep the reflections of the previous call; a fresh Table puts the fill
    // values back.
    T = Table<1000>();
    Array<float, 6> CELLD;
    for (int i = 1; i <= 6; ++i) CELLD(i) = cell[static_cast<size_t>(i - 1)];
    Array<float, 13> CELLR;
    // HKLGEN takes both forms of the cell, so CELLR has to be derived before the call.
    REZI(CELLD, CELLR);
    Array<float, 2> RLAMDA;
    RLAMDA(1) = lambda;
    Array<float, 3> Q;
    for (int i = 1; i <= 3; ++i) Q(i) = q[static_cast<size_t>(i - 1)];
    static Array<int32_t, 3, 3, 48> ISM;
    static Array<float, 3, 48> TRAN;
    int32_t NHKL = 0;
    Mod r;
    r.screen = run_captured([&] {
        HKLGEN(Text<1>(std::string(1, letter)), LAUE, 0, ISM, TRAN, 0, IORD, TMI, TMA, RAI, CELLD, CELLR, RLAMDA, Q,
               T.IREF.view(), T.REF.view(), T.MULT.view(), T.THETA.view(), NHKL, 1000);
    }, r.stopped);
    // Keeps the copy inside the 1000 entries even if the run stopped with a larger count.
    const int32_t n = std::min(NHKL, 1000);
    r.e = entries(T.IREF.view(), T.MULT.view(), T.THETA.view(), n);
    for (int32_t i = 1; i <= n; ++i) r.ref.push_back({T.REF(1, i), T.REF(2, i), T.REF(3, i)});
    return r;
}

// Returns the position in r.e, or -1. Position 0 is a valid hit, so callers test for >= 0. The
// indices must match exactly: an equivalent with other signs or order is not found.
int find(const Mod& r, int h, int k, int l, int m) {
    for (size_t i = 0; i < r.e.size(); ++i)
        if (r.e[i].h == h && r.e[i].k == k && r.e[i].l == l && r.e[i].m == m) return static_cast<int>(i);
    return -1;
}

const std::vector<float> CUB{5.0F, 5.0F, 5.0F, 90, 90, 90};

}  // namespace

TEST(Extin2, AgreesWithTheCentringRulesForLargeIndices) {
    for (int h = -30; h <= 30; ++h)
        for (int k = -30; k <= 30; ++k)
            for (int l = -30; l <= 30; ++l) {
                // A negative odd sum gives -1 in C++, so the remainders are compared with 0 and
                // not with 1. Each flag is true where the reflection is absent, matching a return
                // of 1 from EXTIN2.
                const bool I = (h + k + l) % 2 != 0, A = (k + l) % 2 != 0, B = (h + l) % 2 != 0, C = (h + k) % 2 != 0;
                // F demands all three face conditions, so failing one is enough. For R, -h + k + l
                // = -4 leaves -1, which is folded to 2.
                const bool F = A || B || C, R = ((-h + k + l) % 3 + 3) % 3 != 0;
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("P")), 0);
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("I")), I ? 1 : 0) << h << " " << k << " " << l;
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("A")), A ? 1 : 0) << h << " " << k << " " << l;
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("B")), B ? 1 : 0) << h << " " << k << " " << l;
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("C")), C ? 1 : 0) << h << " " << k << " " << l;
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("F")), F ? 1 : 0) << h << " " << k << " " << l;
                ASSERT_EQ(EXTIN2(h, k, l, Text<1>("R")), R ? 1 : 0) << h << " " << k << " " << l;
            }
    // Rounding of the phase of large indices must not let these through.
    EXPECT_EQ(EXTIN2(-12, -4, -4, Text<1>("R")), 1);
    // 14 - 8 + 1 = 7 is not a multiple of 3, so the reflection is absent.
    EXPECT_EQ(EXTIN2(-14, -8, 1, Text<1>("R")), 1);
    EXPECT_EQ(EXTIN2(127, 126, 126, Text<1>("I")), 1);
}

TEST(Symlaue, EveryClassIsAGroupOfTheRightOrderWithTheIdentityFirst) {
    // Indexed by class number less one: class 11 has order 48, the most that the third dimension
    // of ISM can hold.
    const int32_t order[15] = {2, 4, 8, 8, 16, 6, 12, 12, 24, 24, 48, 4, 6, 12, 12};
    for (int32_t laue = 1; laue <= 15; ++laue) {
        Array<int32_t, 3, 3, 48> ISM;
        int32_t NSYM = 0;
        SYMLAUE(laue, ISM, NSYM);
        ASSERT_EQ(NSYM, order[laue - 1]) << laue;
        using M = std::array<int, 9>;
        // Matrices are kept flat, row by row. Repeated operators collapse in the set, so its size
        // equals NSYM only if they all differ.
        std::set<M> g;
        for (int32_t n = 1; n <= NSYM; ++n) {
            M m{};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m[static_cast<size_t>(i * 3 + j)] = ISM(i + 1, j + 1, n);
            g.insert(m);
        }
        EXPECT_EQ(static_cast<int32_t>(g.size()), NSYM) << laue;
        EXPECT_TRUE(g.count(M{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        // With the inversion in every class, a vector and its negative are equivalent, which the
        // generator tests below rely on.
        EXPECT_TRUE(g.count(M{-1, 0, 0, 0, -1, 0, 0, 0, -1}));
        // The set has lost the order of the operators, so the first place is checked on ISM
        // itself.
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(ISM(i, j, 1), i == j ? 1 : 0);
        for (const M& a : g)
            for (const M& b : g) {
                // Has to start at zero because the products are added up in it. Closure under
                // multiplication also brings in the inverses, as the set is finite and its
                // matrices are invertible.
                M c{};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        for (int k = 0; k < 3; ++k) c[static_cast<size_t>(i * 3 + j)] += a[i * 3 + k] * b[k * 3 + j];
                ASSERT_TRUE(g.count(c)) << "class " << laue << " not closed";
            }
    }
}

TEST(Multp, DistinctEquivalents) {
    struct Case { int32_t laue; float h[3]; int32_t mlt; };
    // The multiplicity is the order of the class divided by the number of operators that leave the
    // vector unchanged. In class 11, (1, 2, 3) gives 48, while (1/2, 0, 0) is kept by 8 operators
    // and gives 6. The zero vector has only itself.
    const Case cases[] = {
        {11, {1, 2, 3}, 48}, {11, {1, 1, 1}, 8}, {11, {0.5F, 0, 0}, 6}, {10, {1, 2, 3}, 24}, {14, {1, 0, 0}, 6},
        {13, {1, 2, 3}, 6}, {9, {1, 2, 3}, 24}, {9, {0, 0, 0.3F}, 2}, {1, {0.1F, 0.2F, 0.3F}, 2}, {1, {0, 0, 0}, 1},
        {5, {1.25F, 0, 0.5F}, 8}, {12, {0, 1.5F, 0}, 2},
    };
    for (const Case& c : cases) {
        Array<int32_t, 3, 3, 48> ISM;
        int32_t NSYM = 0;
        SYMLAUE(c.laue, ISM, NSYM);
        Array<float, 3> H;
        for (int i = 1; i <= 3; ++i) H(i) = c.h[i - 1];
        Array<float, 3, 48> HS;
        int32_t MLT = 0;
        MULTP(ISM, NSYM, H, HS, MLT);
        EXPECT_EQ(MLT, c.mlt) << "class " << c.laue;
        // The identity comes first in ISM, so the first equivalent is the vector itself.
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(HS(i, 1), H(i));
    }
}

TEST(Hklgen, PrintsTheCentringRule) {
    const std::pair<char, const char*> rules[] = {
        {'P', "  No extinction"}, {'I', "  h, k and l only with h + k + l = 2n"},
        {'A', "  h, k and l only with k + l = 2n"}, {'B', "  h, k and l only with h + l = 2n"},
        {'C', "  h, k and l only with h + k = 2n"},
        {'F', "  h, k and l only with h + k = 2n, h + l = 2n and k + l = 2n"},
        {'R', "  h, k and l only with -h + k + l = 3n"},
    };
    for (const auto& [letter, line] : rules) {
        const Mod r = generate(letter, 11, CUB, {0.1F, 0.2F, 0.3F}, 1, 1.54056F, 10, 40, 0.4F);
        ASSERT_FALSE(r.stopped);
        // Comparing the whole list also shows that a normal run prints nothing besides the rule.
        EXPECT_EQ(lines_of(r.screen), std::vector<std::string>{line}) << letter;
    }
}

TEST(Hklgen, MainReflectionsAloneWithOrderZero) {
    const Mod r = generate('P', 11, CUB, {0.1F, 0.2F, 0.3F}, 0, 1.54056F, 5, 120, 1.5F);
    ASSERT_FALSE(r.stopped);
    ASSERT_FALSE(r.e.empty());
    int n123 = 0;
    for (const Entry& e : r.e) {
        EXPECT_EQ(e.m, 0);
        std::array<int, 3> a{std::abs(e.h), std::abs(e.k), std::abs(e.l)};
        std::sort(a.begin(), a.end());
        // Sorted absolute values match whichever member of the class was listed.
        if (a == std::array<int, 3>{1, 2, 3}) {
            ++n123;
            EXPECT_EQ(e.mult, 48);
        }
    }
    EXPECT_EQ(n123, 1);
    // In m3, (1,2,3) and (1,3,2) are two classes of 24.
    const Mod m3 = generate('P', 10, CUB, {0.1F, 0.2F, 0.3F}, 0, 1.54056F, 5, 120, 1.5F);
    // Sorting merges (1, 2, 3) and (1, 3, 2), so both classes are counted here, each with its own
    // 24.
    int n = 0;
    for (const Entry& e : m3.e) {
        std::array<int, 3> a{std::abs(e.h), std::abs(e.k), std::abs(e.l)};
        std::sort(a.begin(), a.end());
        if (a == std::array<int, 3>{1, 2, 3}) {
            ++n;
            EXPECT_EQ(e.mult, 24);
        }
    }
    EXPECT_EQ(n, 2);
    // Class 14: (1, 0, 0) has six equivalents.
    const Mod r14 = generate('P', 14, {6.0F, 6.0F, 6.0F, 77, 77, 77}, {0.1F, 0.1F, 0.1F}, 0, 1.54056F, 5, 40, 0.6F);
    int n100 = 0;
    for (const Entry& e : r14.e) {
        // True for all six of the equivalents, so a count of 1 means that only one of them was
        // listed.
        if (std::abs(e.h) + std::abs(e.k) + std::abs(e.l) == 1) {
            ++n100;
            EXPECT_EQ(e.mult, 6);
        }
    }
    EXPECT_EQ(n100, 1);
}

TEST(Hklgen, ACommensurateSatelliteOnALatticeVectorIsListedOnce) {
    // q = (0, 0, 1/2): (0,0,0) with m = 1 and (0,0,1) with m = -1 are one vector.
    const Mod r = generate('P', 5, {4.0F, 4.0F, 6.0F, 90, 90, 90}, {0, 0, 0.5F}, 1, 1.54056F, 5, 40, 0.45F);
    ASSERT_FALSE(r.stopped);
    EXPECT_GE(find(r, 0, 0, 0, 1), 0);
    EXPECT_EQ(find(r, 0, 0, 1, -1), -1);
    // Counts by vector and not by index, taking (0, 0, 1/2) and (0, 0, -1/2) as one.
    int same = 0;
    for (const auto& v : r.ref)
        if (std::fabs(v[0]) < 1E-5F && std::fabs(v[1]) < 1E-5F && std::fabs(std::fabs(v[2]) - 0.5F) < 1E-5F) ++same;
    EXPECT_EQ(same, 1);
    // Here l - 1/2 equals (l - 1) + 1/2, so each satellite with m = -1 repeats one with m = 1.
    for (const Entry& e : r.e) EXPECT_GE(e.m, 0);
}

TEST(Hklgen, InverseSatellitesAreOneClassAndTheFirstMetIsListed) {
    const Mod r = generate('P', 1, CUB, {0.11F, 0.07F, 0.05F}, 2, 1.54056F, 5, 60, 0.6F);
    ASSERT_FALSE(r.stopped);
    EXPECT_GE(find(r, 1, 0, 0, 1), 0);
    // Its vector (-1.11, -0.07, -0.05) is the negative of that of (1, 0, 0) with m = 1, which was
    // listed before it.
    EXPECT_EQ(find(r, -1, 0, 0, -1), -1);
    for (const Entry& e : r.e) EXPECT_GE(e.m, 0);
}

TEST(Hklgen, CentringJudgesTheMainIndicesOnly) {
    const Mod r = generate('I', 11, CUB, {0.11F, 0.07F, 0.05F}, 3, 1.54056F, 1, 70, 0.75F);
    ASSERT_FALSE(r.stopped);
    for (const Entry& e : r.e) EXPECT_EQ((e.h + e.k + e.l) % 2, 0) << e.h << " " << e.k << " " << e.l << " " << e.m;
    // h + k + l = 1 is odd, so the main reflection and its satellites of every order are absent,
    // although the satellite vectors have fractional components.
    for (int m = -3; m <= 3; ++m) EXPECT_EQ(find(r, 1, 0, 0, m), -1);
    EXPECT_GE(find(r, 1, 1, 0, 1), 0);
}

TEST(Hklgen, LoopRangeFollowsTheShiftOfTheOrder) {
    // a = 5, RAI = 1, q1 = 0.3: for m = 1, h runs from 4 down to -5.
    const Mod r = generate('P', 1, {5.0F, 0.9F, 0.9F, 90, 90, 90}, {0.3F, 0, 0}, 1, 1.0F, 0, 180, 1.0F);
    ASSERT_FALSE(r.stopped);
    EXPECT_GE(find(r, 4, 0, 0, 1), 0);
    EXPECT_GE(find(r, -5, 0, 0, 1), 0);
    EXPECT_EQ(find(r, 5, 0, 0, 1), -1);
    EXPECT_EQ(find(r, -6, 0, 0, 1), -1);
}

TEST(Hklgen, MoreReflectionsThanRoomStopWithTwoLines) {
    static Table<20> T;
    T = Table<20>();
    Array<float, 6> CELLD;
    for (int i = 1; i <= 6; ++i) CELLD(i) = CUB[static_cast<size_t>(i - 1)];
    Array<float, 13> CELLR;
    REZI(CELLD, CELLR);
    Array<float, 2> RLAMDA;
    RLAMDA(1) = 1.54056F;
    Array<float, 3> Q;
    Q(1) = 0.11F; Q(2) = 0.07F; Q(3) = 0.05F;
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    int32_t NHKL = 0;
    bool stopped = false;
    const std::string s = run_captured([&] {
        // The views of IREF, MULT and THETA also cover the guard entries, so the last argument,
        // 20, is what has to stop the writing.
        HKLGEN(Text<1>("P"), 1, 0, ISM, TRAN, 0, 2, 5, 80, 0.8F, CELLD, CELLR, RLAMDA, Q, T.IREF.view(),
               T.REF.view().from(1, 1).as(3, 20), T.MULT.view(), T.THETA.view(), NHKL, 20);
    }, stopped);
    EXPECT_TRUE(stopped);
    const auto lines = lines_of(s);
    // The lines are taken from the end because the centring rule is printed before them; with
    // fewer than four, the unsigned subtraction would wrap.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[lines.size() - 4], "");
    EXPECT_EQ(lines[lines.size() - 3], "  Too many reflections!!!");
    EXPECT_EQ(lines[lines.size() - 2], "  Please, select a smaller theta region.");
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
    EXPECT_TRUE(T.guards_intact(20));
}

TEST(Hklgen, IndicesBeyondTheCodeStop) {
    // h would run to about 300 * 0.92 = 276, beyond the 127 that the code can hold. The narrow
    // 2-theta window does not prevent the stop.
    const Mod big = generate('P', 11, {300.0F, 300.0F, 300.0F, 90, 90, 90}, {0.1F, 0.2F, 0.3F}, 1, 1.54056F, 89.9F,
                             90.0F, 0.92F);
    EXPECT_TRUE(big.stopped);
    EXPECT_NE(big.screen.find("  Indices beyond the range of the reflection code!!!"), std::string::npos);
    // With its offset of 8, order 8 would become 16, one more than a 4-bit field can hold.
    const Mod order = generate('P', 11, CUB, {0.1F, 0.2F, 0.3F}, 8, 1.54056F, 10, 40, 0.4F);
    EXPECT_TRUE(order.stopped);
}
