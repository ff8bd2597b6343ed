// Which variables a cycle holds as dependent: every exact dependence, on
// both solvers (the inversion with its second look in double precision up
// to 500 variables, the envelope factorisation beyond) and whatever the
// order in which the variables are eliminated; and none of the variables
// that the data determine, however closely correlated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../testutil.h"
#include "pattern_fixture.h"
#include "refine/lsq.h"
#include "refine/structured.h"
#include "textio/consts.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

const double CUBIC[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};

constexpr const char* DEPENDS = "): it depends on the other variables (singular matrix); not shifted in this cycle.";

struct Cycle {
    std::string screen;
    bool stopped = false;
};

// One cycle on the inversion (structured false) or on the envelope
// factorisation that solves beyond 500 variables.
Cycle one_cycle(Pattern& p, bool structured) {
    Cycle r;
    korvan_test::Outcome o = korvan_test::capture([&] {
        cycle_data c = p.data();
        c.structured = structured;
        cycle_build(c);
        cycle_solve(c, 1);
    });
    r.screen = o.screen;
    r.stopped = o.stopped;
    return r;
}

bool held(const Pattern& p, int32_t K) { return p.VX(K) == 0.0F && p.RJAC(K, K) == 0.0F; }

// The line that names variable K as dependent.
bool named_dependent(const std::string& screen, int32_t K) {
    return screen.find("(variable " + std::string(K < 10 ? "  " : " ") + std::to_string(K) + DEPENDS) !=
           std::string::npos;
}

// One reflection (1 1 1) of the cubic phase at 28.44 degrees, and no other
// in the range: the zeropoint and t1 move it alike, and what t1 does beyond
// (the shift grows with the angle across the peak) is a change of width and
// height.  Zeropoint, t1, W and the intensity are exactly dependent.  The
// observed pattern is that of a zeropoint of 0.01 and a W 20 % larger.
// ZERO, T1, W and I are the variable numbers of the four.
std::unique_ptr<Pattern> single_peak(int32_t ZERO, int32_t T1, int32_t W, int32_t I) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(26.0F, 31.0F, 0.01F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 26.0F, 31.0F, 1, false);
    p->GLB(GLB_C0) = 10.0F;
    p->glb(GLB_T0, ZERO);
    p->glb(GLB_T1, T1);
    p->par(PAR_W, IP, W);
    p->inten(1, I);
    p->observe([](Pattern& q) {
        q.PAR(PAR_W, 1) *= 1.2F;
        q.GLB(GLB_T0) = 0.01F;
    });
    return p;
}

}  // namespace

// The exact dependence is held on both solvers, with every numbering of
// the variables (and so every order of their elimination): one of the
// zeropoint and t1, named, and the rest solved with shifts of their own
// physical scale.  Before, the envelope factorisation met the zeropoint
// first and W last with a pivot of 1e-8 (the null vector's W component
// squared times the smallest eigenvalue) and held nothing: six pairs
// "correlated by 1.00000" and a zeropoint shift of 1e4 degrees.
TEST(Dependence, ZeropointT1WidthAndIntensityUnderOnePeakAreHeld) {
    const int32_t numbering[][4] = {{1, 2, 3, 4}, {3, 4, 1, 2}, {2, 1, 4, 3}, {4, 3, 2, 1}, {1, 4, 2, 3}, {2, 3, 4, 1}};
    for (const auto& n : numbering) {
        const int32_t ZERO = n[0], T1 = n[1], W = n[2], I = n[3];
        for (const bool structured : {false, true}) {
            auto p = single_peak(ZERO, T1, W, I);
            const std::string what = std::string(structured ? "envelope" : "inversion") + ", numbering " +
                                     std::to_string(ZERO) + std::to_string(T1) + std::to_string(W) + std::to_string(I);
            const Cycle r = one_cycle(*p, structured);
            ASSERT_FALSE(r.stopped) << what << "\n" << r.screen;
            // One of the two shifts is held and named; the other and W, I solved.
            EXPECT_NE(held(*p, ZERO), held(*p, T1)) << what << "\n" << r.screen;
            const int32_t gone = held(*p, ZERO) ? ZERO : T1, kept = held(*p, ZERO) ? T1 : ZERO;
            EXPECT_TRUE(named_dependent(r.screen, gone)) << what << "\n" << r.screen;
            EXPECT_FALSE(named_dependent(r.screen, kept)) << what << "\n" << r.screen;
            EXPECT_FALSE(held(*p, W) || held(*p, I)) << what;
            EXPECT_EQ(r.screen.find("correlated by"), std::string::npos) << what << "\n" << r.screen;
            // Shifts of their physical scale: the peak moves by hundredths of a
            // degree, W by its 20 %, the intensity by a fraction of itself.
            const float t = p->THETA(1) * TTH_DEG;
            const float moved = p->VX(ZERO) + p->VX(T1) * t;
            EXPECT_NEAR(moved, 0.01F, 0.005F) << what;
            EXPECT_LT(std::fabs(p->VX(ZERO)), 0.05F) << what;
            EXPECT_LT(std::fabs(p->VX(T1)), 0.05F / t) << what;
            EXPECT_NEAR(p->VX(W), 0.2F * p->PAR(PAR_W, 1), 0.1F * p->PAR(PAR_W, 1)) << what;
            EXPECT_LT(std::fabs(p->VX(I)), 0.2F * p->RINT(1)) << what;
            for (int32_t K = 1; K <= 4; ++K) EXPECT_TRUE(std::isfinite(p->RJAC(K, K))) << what;
        }
    }
}

namespace {

// U, V and W of one phase under its first three reflections (1 1 1, 2 0 0,
// 2 2 0 of the cubic phase at 28, 33 and 47 degrees), with the background
// and the three intensities: three widths fix the three, closely
// correlated.  Observed: W 5 % larger.
std::unique_ptr<Pattern> three_peaks() {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(26.0F, 50.0F, 0.01F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 26.0F, 50.0F, 3, false);
    p->GLB(GLB_C0) = 10.0F;
    p->glb(GLB_C0, 1);
    for (int32_t J = PAR_U; J <= PAR_W; ++J) p->par(J, IP, 2 + J - PAR_U);
    for (int32_t I = 1; I <= 3; ++I) p->inten(I, 4 + I);
    p->observe([](Pattern& q) { q.PAR(PAR_W, 1) *= 1.05F; });
    return p;
}

// Reflection (1 1 1) of two cubic phases whose cells differ by EPS: peaks
// 2 EPS tan(theta) radians apart; the background and both intensities
// refined.  Observed: the first 20 % stronger.
std::unique_ptr<Pattern> close_pair(double EPS) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(26.0F, 31.0F, 0.01F);
    const double other[6] = {CUBIC[0] * (1 + EPS), CUBIC[1] * (1 + EPS), CUBIC[2] * (1 + EPS), 90, 90, 90};
    p->reflections(p->phase(CUBIC, 0.012F, -0.006F, 0.005F), 3, 0, 26.0F, 31.0F, 1, false);
    p->reflections(p->phase(other, 0.012F, -0.006F, 0.005F), 3, 0, 26.0F, 31.0F, 1, false);
    p->GLB(GLB_C0) = 10.0F;
    p->glb(GLB_C0, 1);
    p->inten(1, 2);
    p->inten(2, 3);
    p->observe([](Pattern& q) { q.RINT(1) *= 1.2F; });
    return p;
}

}  // namespace

// Variables the data determine stay refined however closely they are
// correlated: U, V and W under three peaks (correlated by 0.9992), two
// reflections 0.01 degrees apart.  Both solvers find the shifts that the
// observed pattern was made with, and agree with each other.
TEST(Dependence, CloselyCorrelatedVariablesTheDataDetermineAreRefined) {
    struct Case {
        const char* name;
        std::unique_ptr<Pattern> p;
    };
    Case cases[] = {{"U, V, W under three peaks", three_peaks()}, {"0.01 degrees apart", close_pair(3.4e-4)}};
    for (Case& c : cases) {
        Pattern& p = *c.p;
        std::vector<float> shift[2], sd[2];
        for (const bool structured : {false, true}) {
            const Cycle r = one_cycle(p, structured);
            ASSERT_FALSE(r.stopped) << c.name << "\n" << r.screen;
            EXPECT_EQ(r.screen.find(DEPENDS), std::string::npos) << c.name << "\n" << r.screen;
            for (int32_t K = 1; K <= p.MAXS; ++K) {
                EXPECT_FALSE(held(p, K)) << c.name << ", variable " << K << (structured ? ", envelope" : "");
                shift[structured].push_back(p.VX(K));
                sd[structured].push_back(std::sqrt(p.RJAC(K, K)));
            }
        }
        for (int32_t K = 1; K <= p.MAXS; ++K)
            EXPECT_NEAR(shift[1][K - 1], shift[0][K - 1], 0.05F * sd[1][K - 1]) << c.name << ", variable " << K;
        if (c.name[0] == 'U') {
            EXPECT_NEAR(shift[1][3], 0.05F * p.PAR(PAR_W, 1), 0.01F * p.PAR(PAR_W, 1));
        } else {
            const float apart = (p.THETA(1) - p.THETA(2)) * TTH_DEG;
            ASSERT_NEAR(apart, 0.01F, 0.0005F);
            EXPECT_NEAR(shift[1][1] + shift[1][2], 0.2F * p.RINT(1), 0.001F * p.RINT(1));
        }
    }
}

namespace {

// The correlation of intensities 2 and 3 as the envelope factorisation's
// inverse gives it, less 1 (after a cycle on it).
double one_less_correlation(const Pattern& p) {
    const envelope_ldl& E = p.WS.sums.E;
    return 1.0 + E.inverse(1, 2) / std::sqrt(E.inverse(1, 1) * E.inverse(2, 2));
}

// The second look at the cycle's equations as the inversion hands them over
// when its inverse is suspicious, after cycle_build: what it finds dependent.
int32_t second_look_after_build(Pattern& p, cycle_data& c, std::string& why) {
    why.assign(static_cast<size_t>(p.MAXS) + 1, ' ');
    for (int32_t J = 1; J <= p.MAXS; ++J) {
        why[J] = p.RJAC(J, J) > 0.0F ? ' ' : 'z';
        for (int32_t K = 1; K <= p.MAXS; ++K) {
            p.RJADU(J, K) = p.RJAC(J, K);
            p.BCL(J, K) = J == K ? 1.0e9F : 0.0F;  // a diagonal the inversion cannot have met honestly
        }
    }
    return second_look(c, why.data());
}

}  // namespace

// Two reflections whose intensities are correlated to 1 - 1e-8: the sums in
// double precision of derivatives of single precision tell them apart (the
// pivot, 2e-8, is far above their round-off squared), so both stay refined,
// by the envelope factorisation and in the inversion's second look; only
// the tolerance of sums of single precision (2^-21) would hold one.  The
// same pair at the same angle is held.
TEST(Dependence, APairCorrelatedToOneLessTenToTheMinusEightStaysRefined) {
    auto p = close_pair(1.55e-7);
    const Cycle r = one_cycle(*p, true);
    ASSERT_FALSE(r.stopped) << r.screen;
    const double q = one_less_correlation(*p);
    ASSERT_GT(q, 5e-9);
    ASSERT_LT(q, 2e-8);
    EXPECT_EQ(r.screen.find(DEPENDS), std::string::npos) << r.screen;
    EXPECT_FALSE(held(*p, 2) || held(*p, 3));
    EXPECT_NEAR(p->VX(2) + p->VX(3), 0.2F * p->RINT(1), 0.001F * p->RINT(1));
    EXPECT_GT(p->RJAC(2, 2), 1e6F);  // the variances of two that the data hardly tell apart
    for (const double eps : {1.55e-7, 0.0}) {
        auto s = close_pair(eps);
        std::string why;
        int32_t found = 0;
        korvan_test::capture([&] {
            cycle_data c = s->data();
            cycle_build(c);
            found = second_look_after_build(*s, c, why);
        });
        EXPECT_EQ(found, eps > 0.0 ? 0 : 1) << eps;
        EXPECT_EQ(why.substr(1), eps > 0.0 ? "   " : "  s") << eps;
    }
}

namespace {

// Reflections (1 1 1) at 28.4 and (2 0 0) at 33.0 degrees with the points
// from 34 degrees on excluded; zeropoint, t1, W and both intensities
// refined.  A cell 8 % smaller takes (2 0 0) to 35.9 degrees, into the
// excluded region with its whole window, and leaves (1 1 1) alone.
std::unique_ptr<Pattern> two_peaks_one_leaving() {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(26.0F, 40.0F, 0.01F);
    p->IEXCL = 1;
    p->EXCL(1, 1) = 34.0F;
    p->EXCL(2, 1) = 41.0F;
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 26.0F, 34.0F, 2, false);
    p->GLB(GLB_C0) = 10.0F;
    p->glb(GLB_T0, 1);
    p->glb(GLB_T1, 2);
    p->par(PAR_W, IP, 3);
    p->inten(1, 4);
    p->inten(2, 5);
    p->observe([](Pattern& q) { q.GLB(GLB_T0) = 0.01F; });
    return p;
}

}  // namespace

// The second look sums the points of its own cycle: a dependence that first
// appears in the second cycle (a reflection gone into an excluded region
// leaves the zeropoint, t1, W and the other intensity under one peak) is
// found there, although the first cycle's sums had none.
TEST(Dependence, TheSecondLookSumsThePointsOfItsOwnCycle) {
    auto p = two_peaks_one_leaving();
    std::string why;
    int32_t found[2] = {-1, -1};
    korvan_test::Outcome o = korvan_test::capture([&] {
        cycle_data c = p->data();
        cycle_build(c);
        found[0] = second_look_after_build(*p, c, why);
        for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->PAR(J, 1) /= 0.92F;
        cycle_build(c);
        found[1] = second_look_after_build(*p, c, why);
    });
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(found[0], 0);
    ASSERT_GT(p->THETA(2) * TTH_DEG, 35.0F);
    EXPECT_EQ(why[5], 'z');  // the intensity that left: no point depends on it
    EXPECT_EQ(found[1], 1) << why;
    EXPECT_TRUE((why[1] == 's') != (why[2] == 's')) << why;  // the zeropoint or t1
    EXPECT_EQ(why.substr(3, 2), "  ") << why;
}

// The second look sums the derivatives the cycle kept, the same numbers the
// profiles give again: its sums are those of the points computed once more,
// to the bit.
TEST(Dependence, TheSecondLookSumsTheDerivativesTheCycleKept) {
    for (const bool one_peak : {true, false}) {
        auto p = one_peak ? single_peak(1, 2, 3, 4) : three_peaks();
        std::vector<double> low[2], dg[2];
        int32_t found[2] = {-1, -1};
        for (const bool kept : {true, false}) {
            std::string why;
            korvan_test::capture([&] {
                cycle_data c = p->data();
                cycle_build(c);
                EXPECT_TRUE(p->WS.points.ready);
                if (!kept) p->WS.points.ready = false;  // computed again
                found[kept] = second_look_after_build(*p, c, why);
            });
            low[kept] = p->WS.look.low;
            dg[kept] = p->WS.look.dg;
        }
        EXPECT_EQ(found[1], found[0]);
        EXPECT_EQ(found[1], one_peak ? 1 : 0);
        ASSERT_EQ(low[1].size(), low[0].size());
        ASSERT_GT(low[1].size(), 0U);
        EXPECT_EQ(std::memcmp(low[1].data(), low[0].data(), low[1].size() * sizeof(double)), 0) << one_peak;
        EXPECT_EQ(std::memcmp(dg[1].data(), dg[0].data(), dg[1].size() * sizeof(double)), 0) << one_peak;
        for (double v : dg[1]) EXPECT_GT(v, 0.0);
    }
}

// The second look is made only when the inversion's inverse is suspicious
// (a diagonal below 1/2 or above 2^17): not for well-determined variables,
// and for two intensities correlated to 1 - 1e-6 (a diagonal of 5e5),
// which it then leaves refined.
TEST(Dependence, TheSecondLookOnlyWhenTheInverseIsSuspicious) {
    auto calm = three_peaks();
    // Two intensities and the background: nothing closely correlated.
    for (int32_t J = PAR_U; J <= PAR_W; ++J) calm->LPAR(J, 1) = 0;
    for (int32_t K = 2; K <= 4; ++K) calm->IPAR(K) = 0;
    one_cycle(*calm, false);
    EXPECT_FALSE(calm->WS.look.ready);
    EXPECT_FALSE(held(*calm, 5));
    auto close = close_pair(1.5e-6);
    const Cycle r = one_cycle(*close, false);
    EXPECT_TRUE(close->WS.look.ready);
    EXPECT_GT(close->BCL(2, 2), 131072.0F);
    EXPECT_FALSE(held(*close, 2) || held(*close, 3)) << r.screen;
}
