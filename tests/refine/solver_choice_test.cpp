// Which solver a cycle uses follows the number of variables alone, not the
// capacities of the run: with a LIM> line that raises the parameters a run
// holds, a cycle of exactly 500 variables is still inverted whole, as it is
// at the classic capacities, to the bit; beyond, the envelope
// factorisation solves it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "../testutil.h"
#include "pattern_fixture.h"
#include "refine/structured.h"
#include "textio/limits.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

// Three triclinic phases over 10 to 110 degrees (4000 points), the
// background, the zeropoint, the shapes, widths and cells of every phase
// and then intensities up to VARIABLES variables in all; the observed
// pattern that of cells 1e-4 larger and widths 5 % larger.
std::unique_ptr<Pattern> many_variables(int32_t MSZ, int32_t VARIABLES) {
    Capacities cap;
    cap.MSZ = MSZ;
    auto P = korvan::testing::new_pattern(cap);
    Pattern& p = *P;
    p.NPROF = 6;
    p.RLIM = 40.0F;
    p.WDT = 8.0F;
    p.points(10.0F, 109.975F, 0.025F);
    const double cells[3][6] = {{5.02, 5.53, 5.31, 85.0, 95.0, 100.0},
                                {5.47, 4.93, 5.21, 92.0, 87.0, 104.0},
                                {5.21, 5.38, 5.06, 96.0, 99.0, 83.0}};
    for (int ip = 0; ip < 3; ++ip) {
        const int32_t IP = p.phase(cells[ip], 0.012F, -0.006F, 0.006F, 0.4F, 0.0F, 0.01F);
        p.reflections(IP, 6, 0, 11.0F, 109.0F, 333 + (ip == 0), false);
    }
    int32_t K = 0;
    for (int32_t J = 1; J <= 10; ++J)
        if (J != GLB_T1 && J != GLB_T2 && J != GLB_L1) p.glb(J, ++K);
    p.GLB(GLB_C0) = 50.0F;
    for (int32_t IP = 1; IP <= 3; ++IP) {
        p.par(PAR_SHAPE1, IP, ++K);
        for (int32_t J = PAR_U; J <= PAR_W; ++J) p.par(J, IP, ++K);
        for (int32_t J = PAR_ASTAR; J <= PAR_CGAMMA; ++J) p.par(J, IP, ++K);
    }
    const int32_t N = p.IC(1) + p.IC(2) + p.IC(3);
    for (int32_t I = 1; I <= N && K < VARIABLES; ++I) p.inten(I, ++K);
    p.observe([](Pattern& q) {
        for (int32_t IP = 1; IP <= 3; ++IP) {
            for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) q.PAR(J, IP) /= 1.0001F;
            q.PAR(PAR_W, IP) *= 1.05F;
        }
    });
    return P;
}

struct Solved {
    std::vector<float> VX, RJAC;  // RJAC of the variables, column by column (up to 500 variables)
    bool envelope = false;        // the double sums of the envelope factorisation were made
    std::string screen;
};

Solved solve(Pattern& p) {
    Solved s;
    const korvan_test::Outcome o = korvan_test::capture([&] {
        cycle_data c = p.data();
        cycle_build(c);
        s.envelope = p.WS.sums.ready;
        cycle_solve(c, 1);
    });
    EXPECT_FALSE(o.stopped) << o.screen;
    s.screen = o.screen;
    for (int32_t K = 1; K <= p.MAXS; ++K) {
        s.VX.push_back(p.VX(K));
        if (p.MAXS <= 500)
            for (int32_t J = 1; J <= p.MAXS; ++J) s.RJAC.push_back(p.RJAC(J, K));
    }
    return s;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(SolverChoice, FiveHundredVariablesAreInvertedWholeWhateverTheCapacities) {
    auto classic = many_variables(limits::MSZ, 500);
    auto raised = many_variables(1000, 500);
    ASSERT_EQ(classic->MAXS, 500);
    ASSERT_EQ(raised->MAXS, 500);
    const Solved a = solve(*classic), b = solve(*raised);
    EXPECT_FALSE(a.envelope);
    EXPECT_FALSE(b.envelope);
    EXPECT_TRUE(same_bits(a.VX, b.VX));
    EXPECT_TRUE(same_bits(a.RJAC, b.RJAC));
    EXPECT_EQ(a.screen, b.screen);
    // One more variable: the envelope factorisation, with shifts that agree
    // with those of the inversion at 500 where the variables are the same
    // (the 501st intensity, of a reflection among many, changes little).
    auto more = many_variables(1000, 501);
    ASSERT_EQ(more->MAXS, 501);
    const Solved c = solve(*more);
    EXPECT_TRUE(c.envelope);
    for (int32_t K = 1; K <= 37; ++K) EXPECT_NEAR(c.VX[K - 1], a.VX[K - 1], 0.1F * std::fabs(a.VX[K - 1]) + 1e-6F) << K;
}
