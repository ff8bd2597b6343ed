// The generator of ordinary phases: centring rules and their printout, the
// space-group absence test, the multiplicity table, the siblings of the
// region triples, wavelength components, window ends and capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "crystal/cell.h"
#include "reflections/fisgen.h"
#include "refl_testutil.h"
#include "textio/consts.h"

using namespace korvan;
using namespace korvan::refltest;

namespace {

// Mode 2 of EXTIN prints the rule of the letter and fills NA and IZ; the index arguments are zero
// in this call. The printed lines are returned and the other two results come back through the
// references.
std::vector<std::string> extin_setup(char letter, int32_t& NA, Array<int32_t, 5, 6>& IZ) {
    int32_t KO = 0;
    bool stopped = false;
    const std::string s = run_captured([&] { EXTIN(1, 0, 0, 0, KO, 2, NA, IZ, Text<1>(std::string(1, letter))); },
                                       stopped);
    EXPECT_FALSE(stopped);
    return lines_of(s);
}

bool allowed(int32_t ICR, char letter, int32_t h, int32_t k, int32_t l) {
    Array<int32_t, 5, 6> IZ;
    // KO starts at -1 so that a call that leaves it alone is not taken for an allowed reflection.
    // The setup has to come first, since the mode 3 call decides from the NA and IZ it filled.
    int32_t NA = 0, KO = -1;
    extin_setup(letter, NA, IZ);
    EXTIN(ICR, h, k, l, KO, 3, NA, IZ, Text<1>(std::string(1, letter)));
    return KO == 1;
}

// A phase's reflections from FISGEN with the screen captured.
struct Gen {
    std::vector<Entry> e;
    std::string screen;
    bool stopped = false;
};

Gen generate(char letter, int32_t LAUE, const std::vector<float>& cell, float l1, float l2, float TMI, float TMA,
             int32_t NSYM = 0, int32_t ICENT = 0, const Array<int32_t, 3, 3, 48>* ism = nullptr,
             const Array<float, 3, 48>* tran = nullptr) {
    // The table is static and cleared at each call, and the entries are copied into the result, so
    // several Gen values can be compared side by side.
    static Table<1000> T;
    T = Table<1000>();
    Array<float, 6> CELLD;
    for (int i = 1; i <= 6; ++i) CELLD(i) = cell[static_cast<size_t>(i - 1)];
    Array<float, 13> CELLR;
    REZI(CELLD, CELLR);
    Array<float, 2> RLAMDA;
    RLAMDA(1) = l1;
    RLAMDA(2) = l2;
    float RAI = 2.0F * std::sin(TMA * PI / 360.0F) / l1;
    // A shorter second wavelength reaches larger 1/d at the same angle, so the limit grows by l1 /
    // l2; for 1.54439 and 1.54056 that is a factor of 1.0025. The test against 0.001 keeps a zero
    // l2, which means no second wavelength, out of the division.
    if (l2 > 0.001F && l2 < l1) RAI = RAI * l1 / l2;
    static Array<int32_t, 3, 3, 48> ISM0;
    static Array<float, 3, 48> TRAN0;
    int32_t NHKL = 0;
    Gen r;
    r.screen = run_captured([&] {
        FISGEN(Text<1>(std::string(1, letter)), LAUE, ICENT, ism ? *ism : ISM0, tran ? *tran : TRAN0, NSYM, TMI,
               TMA, RAI, CELLD, CELLR, RLAMDA, T.IREF.view(), T.MULT.view(), T.THETA.view(), NHKL, 1000);
    }, r.stopped);
    r.e = entries(T.IREF.view(), T.MULT.view(), T.THETA.view(), std::min(NHKL, 1000));
    return r;
}

// Gives the zero-based position of the first match, or -1. The position matters to the tests that
// check which entries follow each other.
int find(const std::vector<Entry>& e, int h, int k, int l, int iq = 1) {
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i].h == h && e[i].k == k && e[i].l == l && e[i].iq == iq) return static_cast<int>(i);
    return -1;
}

const std::vector<float> TRI{5.1F, 6.3F, 7.2F, 78, 85, 101};

}  // namespace

TEST(Extin, PrintsTheRuleOfEachLetter) {
    struct Want { char letter; int na; std::vector<std::string> lines; };
    // Each letter but P prints two conditions. Where one is enough, the second is h + k + l = 1n,
    // which any integers satisfy; F alone needs two real ones. R uses -h + k + l = 3n, so (1, 0,
    // 1) is in and (1, 0, 0) is out.
    const Want wants[] = {
        {'P', 0, {"  No extinction", ""}},
        {'F', 1, {"", "  HKL only with", "   1*H+ 1*K+ 0*L= 2*N+ 0", "  and", "   0*H+ 1*K+ 1*L= 2*N+ 0"}},
        {'I', 2, {"", "  HKL only with", "   1*H+ 1*K+ 1*L= 2*N+ 0", "  and", "   1*H+ 1*K+ 1*L= 1*N+ 0"}},
        {'C', 3, {"", "  HKL only with", "   1*H+ 1*K+ 0*L= 2*N+ 0", "  and", "   1*H+ 1*K+ 1*L= 1*N+ 0"}},
        {'B', 4, {"", "  HKL only with", "   1*H+ 0*K+ 1*L= 2*N+ 0", "  and", "   1*H+ 1*K+ 1*L= 1*N+ 0"}},
        {'A', 5, {"", "  HKL only with", "   0*H+ 1*K+ 1*L= 2*N+ 0", "  and", "   1*H+ 1*K+ 1*L= 1*N+ 0"}},
        {'R', 6, {"", "  HKL only with", "  -1*H+ 1*K+ 1*L= 3*N+ 0", "  and", "   1*H+ 1*K+ 1*L= 1*N+ 0"}},
    };
    for (const Want& w : wants) {
        Array<int32_t, 5, 6> IZ;
        int32_t NA = -1;
        EXPECT_EQ(extin_setup(w.letter, NA, IZ), w.lines) << w.letter;
        EXPECT_EQ(NA, w.na) << w.letter;
    }
}

TEST(Extin, CentringConditions) {
    struct Case { int32_t icr; char letter; int32_t h, k, l; bool ok; };
    // With C in the cubic system, (1, 1, 0) meets h + k = 2n itself, but its permutation (1, 0, 1)
    // gives 1, so it is refused. In the tetragonal row (0, 1, 1) meets the A rule k + l = 2n, and
    // the swapped (1, 0, 1) does not.
    const Case cases[] = {
        {7, 'F', 1, 1, 1, true}, {7, 'F', 0, 0, 1, false}, {7, 'F', 0, 0, 2, true}, {7, 'F', 0, 2, 2, true},
        {7, 'F', 1, 1, 0, false}, {7, 'I', 1, 1, 0, true}, {7, 'I', 1, 1, 1, false}, {3, 'C', 1, 1, 1, true},
        {3, 'C', 1, 0, 1, false}, {3, 'A', 1, 0, 1, false}, {3, 'A', 1, 1, 1, true}, {3, 'B', 1, 0, 1, true},
        {3, 'B', 0, 1, 1, false}, {6, 'R', 1, 0, 0, false}, {6, 'R', 1, 0, -1, false}, {6, 'R', 1, 0, 1, true}, {6, 'R', 0, 1, 2, true},
        {6, 'R', 1, 0, 4, true}, {6, 'R', 0, 1, 0, false}, {6, 'R', 0, 0, 3, true}, {1, 'P', 1, 2, 3, true},
        // A letter the cubic system does not have acts in all its permutations.
        {7, 'C', 1, 1, 0, false}, {7, 'C', 2, 2, 0, true}, {3, 'C', 1, 1, 0, true},
        // Tetragonal: h and k swapped as well.
        {4, 'A', 0, 1, 1, false}, {4, 'I', 2, 1, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowed(c.icr, c.letter, c.h, c.k, c.l), c.ok)
            << c.letter << " ICR " << c.icr << " (" << c.h << "," << c.k << "," << c.l << ")";
}

TEST(Loesch, P21cAbsencesThroughTheOperatorsAndTheirInverses) {
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    // x,y,z and -x,y+1/2,-z+1/2, the inversion at the origin not listed.
    ISM(1, 1, 1) = 1; ISM(2, 2, 1) = 1; ISM(3, 3, 1) = 1;
    ISM(1, 1, 2) = -1; ISM(2, 2, 2) = 1; ISM(3, 3, 2) = -1;
    TRAN(2, 2) = 0.5F; TRAN(3, 2) = 0.5F;
    // The second operator maps (0, k, 0) onto itself with a phase of k / 2, so odd k is absent:
    // 1/2 for k = 1 and 3/2 for k = 3, but a whole 1 for k = 2.
    EXPECT_EQ(LOESCH(0, 1, 0, 2, ISM, TRAN, 2), 1);
    EXPECT_EQ(LOESCH(0, 3, 0, 2, ISM, TRAN, 2), 1);
    // Here the operator gives (-1, 0, -1), the negative of the triple, which counts because ICENT
    // = 2 adds the inversion. The phase is l / 2, so l = 1 is absent and l = 2 is not. (1, 1, 1)
    // goes to (-1, 1, -1), which is neither the triple nor its negative, so no phase applies to
    // it.
    EXPECT_EQ(LOESCH(1, 0, 1, 2, ISM, TRAN, 2), 1);
    EXPECT_EQ(LOESCH(1, 0, 2, 2, ISM, TRAN, 2), 0);
    EXPECT_EQ(LOESCH(0, 2, 0, 2, ISM, TRAN, 2), 0);
    EXPECT_EQ(LOESCH(1, 1, 1, 2, ISM, TRAN, 2), 0);
    // Without the inversion flag (1, 0, 1) meets no operator that fixes it.
    EXPECT_EQ(LOESCH(1, 0, 1, 1, ISM, TRAN, 2), 0);
    // No operators: nothing absent.
    EXPECT_EQ(LOESCH(0, 1, 0, 2, ISM, TRAN, 0), 0);
}

TEST(Loesch, ScrewPhaseHoldsForLargeIndices) {
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    // x,y,z and the 6-fold screw y,-x+y,z+5/6 (fixes 0 0 l).
    ISM(1, 1, 1) = 1; ISM(2, 2, 1) = 1; ISM(3, 3, 1) = 1;
    ISM(1, 2, 2) = 1; ISM(2, 1, 2) = -1; ISM(2, 2, 2) = 1; ISM(3, 3, 2) = 1;
    TRAN(3, 2) = 5.0F / 6.0F;
    // The phase 5l / 6 is a whole number only when l is a multiple of 6. A float cannot hold 5/6
    // exactly and a large l multiplies the error, so the comparison with a whole number needs
    // enough tolerance at l = 126 without accepting its neighbours.
    for (int32_t l = -127; l <= 127; ++l)
        EXPECT_EQ(LOESCH(0, 0, l, 1, ISM, TRAN, 2), l % 6 == 0 ? 0 : 1) << l;
}

TEST(Multi, TableAndItsSpecialRules) {
    struct Case { int32_t h, k, l, laue, m; };
    // Classes 4 and 5 show how a table entry depends on what is listed: class 4 counts (1, 2, 0)
    // and (2, 1, 0) apart with 4 each, while class 5 joins them with 8. In class 14 the triples
    // with a zero sum, such as (1, -1, 0), have 6 where a general one has 12.
    const Case cases[] = {
        {1, 1, 1, 11, 8}, {0, 0, 2, 11, 6}, {0, 2, 2, 11, 12}, {1, 2, 3, 11, 48}, {0, 1, 2, 11, 24},
        {1, 1, 2, 11, 24}, {1, 2, 0, 4, 4}, {2, 1, 0, 4, 4}, {1, 2, 0, 5, 8}, {1, -1, 0, 14, 6},
        {0, 1, -1, 14, 6}, {1, 0, -1, 14, 6}, {1, 2, 3, 14, 12}, {1, 1, 1, 14, 2}, {1, 1, -1, 14, 6},
        {1, 2, 3, 13, 6}, {1, 1, 1, 13, 2}, {0, 0, 1, 13, 6}, {0, 1, 2, 15, 12}, {1, 1, 2, 15, 6},
        {1, 1, 1, 15, 6}, {1, 2, 3, 15, 12}, {0, 1, 2, 7, 6}, {1, 1, 2, 7, 12}, {1, 2, 3, 1, 2},
        {1, 2, 3, 2, 4}, {1, 2, 0, 2, 2}, {1, 0, 2, 12, 2}, {1, 2, 3, 12, 4}, {1, 2, 3, 10, 24},
        {1, 1, 1, 10, 8}, {0, 1, 2, 10, 12}, {1, 2, 3, 9, 24}, {0, 0, 1, 9, 2}, {1, 2, 3, 6, 6},
        {0, 0, 1, 6, 2},
        // The origin is one reflection alone in every class.
        {0, 0, 0, 1, 1}, {0, 0, 0, 11, 1}, {0, 0, 0, 14, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MULTI(c.h, c.k, c.l, c.laue), c.m) << "(" << c.h << "," << c.k << "," << c.l << ") class " << c.laue;
}

TEST(Fisgen, SiblingsFollowTheirRegionTriple) {
    const Gen r = generate('P', 1, TRI, 1.54056F, 0.0F, 5.0F, 90.0F);
    ASSERT_FALSE(r.stopped);
    // In the triclinic class the signs of h and k give four independent reflections for each
    // triple without zeros, and the other four sign choices are their Friedel mates. They must
    // follow directly in this order.
    const int i = find(r.e, 1, 2, 3);
    ASSERT_GE(i, 0);
    ASSERT_LT(static_cast<size_t>(i + 3), r.e.size());
    EXPECT_TRUE(r.e[i + 1].h == -1 && r.e[i + 1].k == 2 && r.e[i + 1].l == 3);
    EXPECT_TRUE(r.e[i + 2].h == -1 && r.e[i + 2].k == -2 && r.e[i + 2].l == 3);
    EXPECT_TRUE(r.e[i + 3].h == 1 && r.e[i + 3].k == -2 && r.e[i + 3].l == 3);
    // With l = 0 the triple (-1, -2, 0) is the Friedel mate of (1, 2, 0), so one sibling remains
    // and the next entry is already (1, 2, 1). The same happens for h = 0 below, where (0, -2, 3)
    // is followed by (0, 2, 4).
    const int j = find(r.e, 1, 2, 0);
    ASSERT_GE(j, 0);
    EXPECT_TRUE(r.e[j + 1].h == -1 && r.e[j + 1].k == 2 && r.e[j + 1].l == 0);
    EXPECT_TRUE(r.e[j + 2].h == 1 && r.e[j + 2].k == 2 && r.e[j + 2].l == 1);
    const int k = find(r.e, 0, 2, 3);
    ASSERT_GE(k, 0);
    EXPECT_TRUE(r.e[k + 1].h == 0 && r.e[k + 1].k == -2 && r.e[k + 1].l == 3);
    EXPECT_TRUE(r.e[k + 2].h == 0 && r.e[k + 2].k == 2 && r.e[k + 2].l == 4);

    const Gen t = generate('P', 4, {5.6F, 5.6F, 8.3F, 90, 90, 90}, 1.54056F, 0.0F, 5.0F, 90.0F);
    // Class 4 does not make (1, 2, 0) and (2, 1, 0) equivalent, so both are listed with
    // multiplicity 4. Class 5 does, and its list holds the first alone with 8.
    const int a = find(t.e, 1, 2, 0);
    ASSERT_GE(a, 0);
    EXPECT_TRUE(t.e[a + 1].h == 2 && t.e[a + 1].k == 1 && t.e[a + 1].l == 0);
    EXPECT_EQ(t.e[a].mult, 4);
    EXPECT_EQ(t.e[a + 1].mult, 4);
    const Gen u = generate('P', 5, {5.6F, 5.6F, 8.3F, 90, 90, 90}, 1.54056F, 0.0F, 5.0F, 90.0F);
    const int b = find(u.e, 1, 2, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(u.e[b].mult, 8);
    EXPECT_EQ(find(u.e, 2, 1, 0), -1);
}

TEST(Fisgen, CubicFPrintoutAndReflections) {
    const Gen r = generate('F', 11, {5.43F, 5.43F, 5.43F, 90, 90, 90}, 1.54056F, 0.0F, 20.0F, 60.0F);
    ASSERT_FALSE(r.stopped);
    EXPECT_EQ(lines_of(r.screen), (std::vector<std::string>{"", "  HKL only with", "   1*H+ 1*K+ 0*L= 2*N+ 0",
                                                            "  and", "   0*H+ 1*K+ 1*L= 2*N+ 0"}));
    // 111, 200, 220, 311, 222 in generation order (h, then k, then l ascending).
    std::vector<std::array<int, 4>> got;
    for (const Entry& e : r.e) got.push_back({e.h, e.k, e.l, e.mult});
    // FISGEN does not sort by angle: (0, 0, 2) and (0, 2, 2) stand before (1, 1, 1), although the
    // last has the smallest angle of the five. Code that needs ascending angles has to sort
    // afterwards.
    EXPECT_EQ(got, (std::vector<std::array<int, 4>>{{0, 0, 2, 6}, {0, 2, 2, 12}, {1, 1, 1, 8}, {1, 1, 3, 24},
                                                    {2, 2, 2, 8}}));
}

TEST(Fisgen, OneEntryPerWavelengthComponent) {
    const std::vector<float> cub{4.0F, 4.0F, 4.0F, 90, 90, 90};
    const Gen one = generate('P', 11, cub, 1.54056F, 0.0F, 10.0F, 80.0F);
    // A second wavelength equal to the first must not double the list.
    const Gen same = generate('P', 11, cub, 1.54056F, 1.54056F, 10.0F, 80.0F);
    const Gen two = generate('P', 11, cub, 1.54056F, 1.54439F, 10.0F, 80.0F);
    EXPECT_EQ(same.e.size(), one.e.size());
    for (const Entry& e : one.e) EXPECT_EQ(e.iq, 1);
    // Exactly twice the entries is expected because no reflection here has one component inside
    // the window and the other outside. The two components of a reflection stand next to each
    // other, at 2i and 2i + 1.
    ASSERT_EQ(two.e.size(), 2 * one.e.size());
    for (size_t i = 0; i < one.e.size(); ++i) {
        const Entry& a = two.e[2 * i];
        const Entry& b = two.e[2 * i + 1];
        EXPECT_EQ(a.iq, 1);
        EXPECT_EQ(b.iq, 2);
        EXPECT_TRUE(a.h == b.h && a.k == b.k && a.l == b.l && a.mult == b.mult);
        const double hh = (a.h * a.h + a.k * a.k + a.l * a.l) / 16.0;
        EXPECT_NEAR(a.theta, std::asin(1.54056 * std::sqrt(hh) / 2), 2E-6);
        EXPECT_NEAR(b.theta, std::asin(1.54439 * std::sqrt(hh) / 2), 2E-6);
    }
}

TEST(Fisgen, WindowEndsAreIncludedAndTheOriginIsNoReflection) {
    const std::vector<float> cub{4.0F, 4.0F, 4.0F, 90, 90, 90};
    // 2-theta of (0, 0, 2) as the generator computes it.
    const float s = 1.54056F * 1.54056F * 0.25F / 4.0F;
    // For (0, 0, 2) 1/d^2 is 4 / 16 = 0.25, so s is 0.1483 and the angle about 45.3 degrees. The
    // window end is computed in float so that it can equal the generator's own angle; a result
    // rounded differently could fall just outside.
    const float tt = std::asin(std::sqrt(s)) * 360.0F / PI;
    const Gen at = generate('P', 11, cub, 1.54056F, 0.0F, 10.0F, tt);
    const int i = find(at.e, 0, 0, 2);
    ASSERT_GE(i, 0);
    for (const Entry& e : at.e) EXPECT_LE(e.theta, at.e[static_cast<size_t>(i)].theta);
    const Gen from = generate('P', 11, cub, 1.54056F, 0.0F, tt, 60.0F);
    const int j = find(from.e, 0, 0, 2);
    ASSERT_GE(j, 0);
    for (const Entry& e : from.e) EXPECT_GE(e.theta, from.e[static_cast<size_t>(j)].theta);
    // (1, 1, 1) has an index sum of squares of 3 against 4, so it lies below the new start and
    // must drop out.
    EXPECT_EQ(find(from.e, 1, 1, 1), -1);
    // A window from 2-theta 0: the origin of reciprocal space has no Bragg
    // angle and is not listed; the list starts with (0, 0, 1).
    const Gen zero = generate('P', 11, cub, 1.54056F, 0.0F, 0.0F, 30.0F);
    ASSERT_FALSE(zero.e.empty());
    EXPECT_EQ(find(zero.e, 0, 0, 0), -1);
    const int k = find(zero.e, 0, 0, 1);
    ASSERT_GE(k, 0);
    for (const Entry& e : zero.e) EXPECT_GE(e.theta, zero.e[static_cast<size_t>(k)].theta);
    EXPECT_GT(zero.e[static_cast<size_t>(k)].theta, 0.0F);
    EXPECT_EQ(zero.e[static_cast<size_t>(k)].mult, 6);
}

TEST(Fisgen, SpaceGroupOperatorsRemoveTheirAbsences) {
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    ISM(1, 1, 1) = 1; ISM(2, 2, 1) = 1; ISM(3, 3, 1) = 1;
    ISM(1, 1, 2) = -1; ISM(2, 2, 2) = 1; ISM(3, 3, 2) = -1;
    TRAN(2, 2) = 0.5F; TRAN(3, 2) = 0.5F;
    const std::vector<float> mon{5.3F, 6.1F, 7.4F, 90, 104, 90};
    const Gen plain = generate('P', 12, mon, 1.54056F, 0.0F, 5.0F, 60.0F);
    // The two numbers before the operators are NSYM = 2 and ICENT = 2. The inversion is needed for
    // the (h, 0, l) absences, which come about only through the negative of a triple.
    const Gen sg = generate('P', 12, mon, 1.54056F, 0.0F, 5.0F, 60.0F, 2, 2, &ISM, &TRAN);
    EXPECT_GE(find(plain.e, 0, 1, 0), 0);
    EXPECT_EQ(find(sg.e, 0, 1, 0), -1);
    EXPECT_GE(find(sg.e, 0, 2, 0), 0);
    EXPECT_EQ(find(sg.e, 1, 0, 1), -1);
    EXPECT_EQ(find(sg.e, -1, 0, 1), -1);
    // find gives -1 for a missing entry, so the sum is -2 only when both are missing. One of the
    // two with even l is therefore enough to pass.
    EXPECT_GE(find(sg.e, 1, 0, 2) + find(sg.e, -1, 0, 2), -1);
    EXPECT_LT(sg.e.size(), plain.e.size());
}

TEST(Fisgen, MoreReflectionsThanRoomStopBeforeWritingPastIt) {
    // Room for ten entries is far less than this triclinic cell fills up to 60 degrees, and the
    // guards behind the tenth place show whether anything was stored beyond it.
    static Table<10> T;
    T = Table<10>();
    Array<float, 6> CELLD;
    const float cell[6] = {5.1F, 6.3F, 7.2F, 78, 85, 101};
    for (int i = 1; i <= 6; ++i) CELLD(i) = cell[i - 1];
    Array<float, 13> CELLR;
    REZI(CELLD, CELLR);
    Array<float, 2> RLAMDA;
    RLAMDA(1) = 1.54056F;
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    int32_t NHKL = 0;
    bool stopped = false;
    const std::string s = run_captured([&] {
        FISGEN(Text<1>("P"), 1, 0, ISM, TRAN, 0, 5.0F, 60.0F, 0.6F, CELLD, CELLR, RLAMDA, T.IREF.view(),
               T.MULT.view(), T.THETA.view(), NHKL, 10);
    }, stopped);
    EXPECT_TRUE(stopped);
    const auto lines = lines_of(s);
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], "  Too many reflections!!!");
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
    EXPECT_TRUE(T.guards_intact(10));
}

TEST(Fisgen, IndicesBeyondTheCodeStopAtOnce) {
    // a = 300: the loops would need indices up to 275.
    const Gen r = generate('P', 11, {300.0F, 300.0F, 300.0F, 90, 90, 90}, 1.54056F, 0.0F, 89.99F, 90.0F);
    EXPECT_TRUE(r.stopped);
    const auto lines = lines_of(r.screen);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[lines.size() - 3], "  Indices beyond the range of the reflection code!!!");
    EXPECT_EQ(lines[lines.size() - 2], "  Please, select a smaller theta region.");
    // The empty list shows that the range of the indices is checked before any entry is stored,
    // not when a single index turns out too large.
    EXPECT_TRUE(r.e.empty());
}
