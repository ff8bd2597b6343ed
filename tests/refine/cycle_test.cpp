// The least-squares cycle: the sparse sums against the plain loops, the
// Gauss-Jordan inversion, and the cases a cycle must survive: variables no
// point depends on, dependent variables, too few points, no observed
// intensity, zero widths, reflections at sin theta = 1, bad Pearson
// exponents, weights of unusable variances, the range of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <map>
#include <regex>

#include "../testutil.h"
#include "exact_inverse.h"
#include "pattern_fixture.h"
#include "refine/envelope.h"
#include "refine/pattern.h"
#include "refine/refcalc.h"
#include "textio/consts.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

const double CUBIC[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};
const double TETRA[6] = {4.59, 4.59, 2.96, 90, 90, 90};
const double TRICL[6] = {5.12, 6.03, 7.31, 84.0, 97.0, 103.0};

// Three phases, a doublet, background, peak shift, widths, shapes, cells and
// every intensity: about 120 variables; observed values from other parameters.
std::unique_ptr<Pattern> busy_pattern(int32_t NPROF, int32_t IBAC) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = NPROF;
    p->IBAC = IBAC;
    p->RLIM = 45.0F;
    p->WDT = 6.0F;
    p->points(20.0F, 80.0F, 0.01F);
    p->IEXCL = 1;
    p->EXCL(1, 1) = 40.0F;
    p->EXCL(2, 1) = 41.5F;
    const int32_t I1 = p->phase(CUBIC, 0.012F, -0.006F, 0.005F, NPROF == 7 ? 1.6F : 0.4F, 0.0F, 0.02F);
    p->reflections(I1, 4, 0, 21.0F, 79.0F, 40, true);
    const int32_t I2 = p->phase(TETRA, 0.01F, -0.004F, 0.006F, NPROF == 7 ? 2.2F : 0.3F, 0.0F, 0.01F);
    p->reflections(I2, 3, 0, 21.0F, 79.0F, 30, false);
    const int32_t I3 = p->phase(TRICL, 0.015F, -0.003F, 0.007F, NPROF == 7 ? 1.9F : 0.5F);
    p->reflections(I3, 2, 0, 21.0F, 79.0F, 30, false);
    int32_t K = 0;
    for (int32_t J = 1; J <= 3; ++J) p->glb(J, ++K);
    for (int32_t J = GLB_C0; J <= GLB_C5; ++J) {
        p->GLB(J) = J == GLB_C0 ? 40.0F : 3.0F;
        if (IBAC == 0) p->glb(J, ++K);
    }
    p->glb(GLB_L1, ++K);
    for (int32_t IP = 1; IP <= 3; ++IP) {
        if (NPROF >= 6) p->par(PAR_SHAPE1, IP, ++K);
        p->par(PAR_ASYM, IP, ++K);
        for (int32_t J = PAR_U; J <= PAR_W; ++J) p->par(J, IP, ++K);
    }
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, 1, K + 1);
    ++K;
    p->par(PAR_ASTAR, 2, ++K);
    p->par(PAR_ASTAR + 1, 2, K);
    p->par(PAR_CSTAR, 2, ++K);
    for (int32_t J = PAR_ASTAR; J <= PAR_CGAMMA; ++J) p->par(J, 3, ++K);
    for (int32_t IP = 1; IP <= 3; ++IP) K = p->intensities(IP, K, 0.5F);
    // Observed: the pattern of slightly other parameters, with a background.
    p->PAR(PAR_ASTAR, 1) *= 1.0001F;
    p->PAR(PAR_W, 2) *= 1.1F;
    std::vector<float> Y;
    p->evaluate(Y);
    for (int32_t N = 1; N <= p->IZAHL; ++N) {
        p->OBS(N) = Y[N - 1] + (IBAC == 1 ? 40.0F : 0.0F);
        p->GEW(N) = std::max(1.0F, p->OBS(N));
        p->BAC(N) = 40.0F;
    }
    p->PAR(PAR_ASTAR, 1) /= 1.0001F;
    p->PAR(PAR_W, 2) /= 1.1F;
    return p;
}

template <class T>
bool same_bits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

}  // namespace

TEST(Cycle, SparseSumsAreThoseOfThePlainLoops) {
    for (int32_t NPROF : {6, 7, 8})
        for (int32_t IBAC : {0, 1}) {
            auto p = busy_pattern(NPROF, IBAC);
            ASSERT_GE(p->MAXS, 90);
            cycle_data c = p->data();
            cycle_build(c, true);
            std::vector<float> R(p->MAXS * p->MAXS), V(p->MAXS), CAL(p->IZAHL);
            for (int32_t K = 1; K <= p->MAXS; ++K) {
                V[K - 1] = p->VX(K);
                for (int32_t J = 1; J <= p->MAXS; ++J) R[(K - 1) * p->MAXS + J - 1] = p->RJAC(J, K);
            }
            for (int32_t N = 1; N <= p->IZAHL; ++N) CAL[N - 1] = p->CALC(N);
            const float CHI = p->CHISQ;
            cycle_build(c, false);
            int32_t differ = 0, nonzero = 0;
            for (int32_t K = 1; K <= p->MAXS; ++K) {
                differ += !same_bits(V[K - 1], p->VX(K));
                for (int32_t J = 1; J <= p->MAXS; ++J) {
                    differ += !same_bits(R[(K - 1) * p->MAXS + J - 1], p->RJAC(J, K));
                    nonzero += p->RJAC(J, K) != 0.0F;
                }
            }
            for (int32_t N = 1; N <= p->IZAHL; ++N) differ += !same_bits(CAL[N - 1], p->CALC(N));
            EXPECT_EQ(differ, 0) << "profile " << NPROF << ", background mode " << IBAC;
            EXPECT_TRUE(same_bits(CHI, p->CHISQ));
            EXPECT_GT(nonzero, p->MAXS * 4);  // the sums are not trivially empty
        }
}

TEST(Pivot, TheVectorisedInversionIsThePlainOneToTheBit) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-1.0F, 1.0F);
    static Array<float, limits::MSZ, limits::MSZ> A, B1, B2;
    static Array<float, limits::MSZ> Z, X1, X2;
    static Array<int32_t, limits::MSZ> MX1, MY1, MX2, MY2;
    for (int kind = 0; kind < 3; ++kind) {
        const int32_t N = kind == 2 ? 37 : 120;
        for (int32_t K = 1; K <= N; ++K) {
            Z(K) = u(gen);
            for (int32_t J = 1; J <= N; ++J) A(J, K) = u(gen);
        }
        if (kind == 0) {  // symmetric with unit diagonal, as a cycle passes it
            for (int32_t K = 1; K <= N; ++K)
                for (int32_t J = 1; J < K; ++J) A(J, K) = A(K, J) = 0.2F * A(J, K) / std::sqrt(float(N));
            for (int32_t J = 1; J <= N; ++J) A(J, J) = 1.0F;
        }
        if (kind == 2)  // singular: one row the sum of two others
            for (int32_t K = 1; K <= N; ++K) A(5, K) = A(3, K) + A(9, K);
        float S1a = 0, S2a = 0, Wa = 0, S1b = 0, S2b = 0, Wb = 0;
        int32_t Ia = 0, Ib = 0;
        PIVOT(A, limits::MSZ, N, B1, X1, Z, S1a, S2a, Ia, MX1, MY1, Wa);
        pivot_reference(A, limits::MSZ, N, B2, X2, Z, S1b, S2b, Ib, MX2, MY2, Wb);
        ASSERT_EQ(Ia, Ib) << kind;
        if (kind == 2) {
            EXPECT_EQ(Ia, 2);
            EXPECT_TRUE(same_bits(Wa, Wb));
            EXPECT_LT(std::fabs(Wa), 1e-5F);
            continue;
        }
        EXPECT_EQ(Ia, 1);
        int32_t differ = 0, offdiag = 0;
        for (int32_t K = 1; K <= N; ++K) {
            differ += !same_bits(X1(K), X2(K)) + (MX1(K) != MX2(K)) + (MY1(K) != MY2(K));
            offdiag += MX1(K) != K;
            for (int32_t J = 1; J <= N; ++J) differ += !same_bits(B1(J, K), B2(J, K));
        }
        EXPECT_EQ(differ, 0) << kind;
        EXPECT_TRUE(same_bits(S1a, S1b) && same_bits(S2a, S2b)) << kind;
        // Without the check sums: the same inverse and solution to the bit.
        {
            static Array<float, limits::MSZ, limits::MSZ> B3;
            static Array<float, limits::MSZ> X3;
            pivot_work W;
            W.check_sums = false;
            float S1c = 1, S2c = 1, Wc = 0;
            int32_t Ic = 0;
            PIVOT(A, limits::MSZ, N, B3, X3, Z, S1c, S2c, Ic, MX2, MY2, Wc, W);
            EXPECT_EQ(Ic, 1);
            EXPECT_EQ(S1c, 0.0F);
            EXPECT_EQ(S2c, 0.0F);
            int32_t d3 = 0;
            for (int32_t K = 1; K <= N; ++K) {
                d3 += !same_bits(X1(K), X3(K));
                for (int32_t J = 1; J <= N; ++J) d3 += !same_bits(B1(J, K), B3(J, K));
            }
            EXPECT_EQ(d3, 0) << kind;
        }
        if (kind == 0) {
            EXPECT_EQ(offdiag, 0);  // the pivots stay on the diagonal
        } else {
            EXPECT_GT(offdiag, 0);
        }
        // B is the inverse: A B is the unit matrix, and X = B Z solves A X = Z.
        EXPECT_LT(S1a, 1e-3F * N) << kind;
        EXPECT_LT(S2a / (float(N) * N), 1e-4F) << kind;
        for (int32_t J = 1; J <= N; ++J) {
            double s = 0;
            for (int32_t K = 1; K <= N; ++K) s += double(A(J, K)) * X1(K);
            EXPECT_NEAR(s, Z(J), 2e-3) << kind << " row " << J;
        }
    }
}

TEST(Pivot, MachineEpsilonDecidesSingular) {
    static Array<float, limits::MSZ, limits::MSZ> A, B;
    static Array<float, limits::MSZ> Z, X;
    static Array<int32_t, limits::MSZ> MX, MY;
    float S1, S2, W;
    int32_t IF = 0;
    // Pivots of 4E-7 (below 4 x 2^-23) and of 1E-6.
    A(1, 1) = 1.0F;
    A(2, 2) = 4.0E-7F;
    PIVOT(A, limits::MSZ, 2, B, X, Z, S1, S2, IF, MX, MY, W);
    EXPECT_EQ(IF, 2);
    EXPECT_FLOAT_EQ(W, 4.0E-7F);
    A(2, 2) = 1.0E-6F;
    Z(2) = 1.0E-6F;
    PIVOT(A, limits::MSZ, 2, B, X, Z, S1, S2, IF, MX, MY, W);
    EXPECT_EQ(IF, 1);
    EXPECT_FLOAT_EQ(X(2), 1.0F);
}

namespace {

// "I(   h   k   l)" of reflection I.
std::string refl_name(const Pattern& p, int32_t I) {
    int32_t h, k, l, n, iq;
    DCODHKL(p.IREF(I, 1), h, k, l, n, iq);
    char b[64];
    std::snprintf(b, sizeof b, "I(%4d%4d%4d)", h, k, l);
    return b;
}

// A cubic phase with its axis, W and intensities refined, observed with a
// slightly larger axis.
std::unique_ptr<Pattern> small_pattern() {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(28.0F, 62.0F, 0.02F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 29.0F, 61.0F, 8, false);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, IP, 1);
    p->par(PAR_W, IP, 2);
    p->GLB(GLB_C0) = 10.0F;
    p->glb(GLB_C0, 3);
    p->intensities(IP, 3, 0.5F);
    const float AS = p->PAR(PAR_ASTAR, 1);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->PAR(J, 1) = AS * 0.9999F;
    std::vector<float> Y;
    p->evaluate(Y);
    for (int32_t N = 1; N <= p->IZAHL; ++N) {
        p->OBS(N) = Y[N - 1];
        p->GEW(N) = std::max(1.0F, Y[N - 1]);
    }
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->PAR(J, 1) = AS;
    return p;
}

bool all_finite(Pattern& p) {
    for (int32_t K = 1; K <= p.MAXS; ++K) {
        if (!std::isfinite(p.VX(K))) return false;
        for (int32_t J = 1; J <= p.MAXS; ++J)
            if (!std::isfinite(p.RJAC(J, K))) return false;
    }
    return std::isfinite(p.CHISQ) && std::isfinite(p.RP) && std::isfinite(p.RWP) && std::isfinite(p.SWOBS);
}

struct Solved {
    korvan_test::Outcome o;
    bool test = false;
};

Solved solve(Pattern& p) {
    Solved s;
    s.o = korvan_test::capture([&] {
        cycle_data c = p.data();
        cycle_build(c);
        s.test = cycle_solve(c, 1);
    });
    return s;
}

}  // namespace

TEST(Cycle, ASolvableCycleGivesShiftsTowardsTheObservedAxis) {
    auto p = small_pattern();
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped) << s.o.screen;
    EXPECT_TRUE(s.test);
    EXPECT_EQ(s.o.screen, "\n\n  Fit in cycle  1:\n  ================\n\n");
    EXPECT_NEAR(p->VX(1), -0.0001 * p->PAR(PAR_ASTAR, 1), 0.000003 * p->PAR(PAR_ASTAR, 1));
    EXPECT_TRUE(all_finite(*p));
    EXPECT_GT(p->RJAC(1, 1), 0.0F);
}

TEST(Cycle, AVariableNoPointDependsOnIsHeldWithAWarning) {
    auto p = small_pattern();
    // A region of 3 degrees around reflection 3: its intensity reaches no
    // point of the sums.
    const float T3 = p->THETA(3) * TTH_DEG;
    p->IEXCL = 1;
    p->EXCL(1, 1) = T3 - 1.5F;
    p->EXCL(2, 1) = T3 + 1.5F;
    const int32_t K = p->LINT(3);
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped) << s.o.screen;
    EXPECT_NE(s.o.screen.find("WARNING: " + refl_name(*p, 3) + " of phase 1 (variable   " + std::to_string(K) +
                              "): no measured point depends on it; not shifted in this cycle."),
              std::string::npos)
        << s.o.screen;
    EXPECT_EQ(p->VX(K), 0.0F);
    EXPECT_EQ(p->RJAC(K, K), 0.0F);
    EXPECT_NE(p->VX(1), 0.0F);
    EXPECT_TRUE(all_finite(*p));
}

TEST(Cycle, DependentVariablesAreNamedAndHeld) {
    auto p = small_pattern();
    // Reflection 2 listed twice (the same code), each with an intensity of its own.
    const int32_t N = p->IC(1);
    for (int32_t I = N; I >= 3; --I) {
        p->IREF(I + 1, 1) = p->IREF(I, 1);
        p->MULT(I + 1) = p->MULT(I);
        p->RLOPO(I + 1) = p->RLOPO(I);
        p->RINT(I + 1) = p->RINT(I);
        p->LINT(I + 1) = p->LINT(I) + 1;
        p->AINT(I + 1) = 1.0F;
    }
    p->IREF(3, 1) = p->IREF(2, 1);
    p->MULT(3) = p->MULT(2);
    p->RLOPO(3) = p->RLOPO(2);
    p->RINT(3) = p->RINT(2);
    p->inten(3, p->LINT(2) + 1);
    p->IC(1) = N + 1;
    p->use(p->LINT(N + 1));
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped) << s.o.screen;
    EXPECT_NE(s.o.screen.find("): it depends on the other variables (singular matrix); not shifted in this cycle."),
              std::string::npos)
        << s.o.screen;
    EXPECT_NE(s.o.screen.find("WARNING: " + refl_name(*p, 2) + " of phase 1"), std::string::npos) << s.o.screen;
    const int32_t K2 = p->LINT(2), K3 = p->LINT(3);
    const bool held2 = p->VX(K2) == 0.0F && p->RJAC(K2, K2) == 0.0F;
    const bool held3 = p->VX(K3) == 0.0F && p->RJAC(K3, K3) == 0.0F;
    EXPECT_TRUE(held2 != held3);  // one of the twins is held, the other solved
    EXPECT_NE(p->VX(1), 0.0F);
    EXPECT_TRUE(all_finite(*p));
}

TEST(Cycle, NoMoreObservationsThanVariablesSkipsTheTest) {
    auto p = small_pattern();
    p->points(32.9F, 33.0F, 0.02F);  // 6 points, 11 variables
    for (int32_t N = 1; N <= p->IZAHL; ++N) p->OBS(N) = 100.0F;
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped) << s.o.screen;
    EXPECT_FALSE(s.test);
    EXPECT_NE(s.o.screen.find("WARNING: N-P = "), std::string::npos) << s.o.screen;
    EXPECT_TRUE(all_finite(*p));
}

TEST(Cycle, NoObservedIntensitySkipsTheTest) {
    auto p = small_pattern();
    for (int32_t N = 1; N <= p->IZAHL; ++N) p->OBS(N) = 0.0F;
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped) << s.o.screen;
    EXPECT_FALSE(s.test);
    EXPECT_NE(s.o.screen.find("WARNING: The weighted sum of the observed intensities is 0"), std::string::npos);
    EXPECT_EQ(p->RWP, 0.0F);
    EXPECT_TRUE(all_finite(*p));
}

TEST(Cycle, AZeroOrUndefinedWidthStopsAsANegativeOne) {
    const float W[] = {0.0F, std::nanf(""), -0.001F};
    for (float w : W) {
        auto p = small_pattern();
        p->PAR(PAR_U, 1) = 0.0F;
        p->PAR(PAR_V, 1) = 0.0F;
        p->PAR(PAR_W, 1) = w;
        Solved s = solve(*p);
        EXPECT_TRUE(s.o.stopped) << w;
        EXPECT_NE(s.o.screen.find("\n  Error: fwhm < 0 at 2theta =   32.9"), std::string::npos) << s.o.screen;
    }
}

TEST(Cycle, SinThetaOfOneGoesToThetaZero) {
    static Array<float, limits::MSZ, limits::IRS> DERSTO;
    static Array<float, limits::MSZ> DERIV;
    Array<float, 4> TANN, THETA, HWB, CORINT, RLOPO, RINT, AINT;
    Array<int32_t, 4> IREF, MULT, LINT;
    Array<float, 2> RLAMDA;
    Array<float, 3> Q;
    Array<float, 6> A;
    Array<float, 19> APAR;
    Array<int32_t, 19> LPAR;
    Array<float, NGLOBAL> AGLB;
    Array<int32_t, NGLOBAL> LGLB;
    RLAMDA(1) = 2.0F;
    A(1) = A(2) = A(3) = 1.0F;
    IREF(1) = ICODHKL(1, 0, 0, 0, 1);  // sin theta = 1 exactly
    IREF(2) = ICODHKL(2, 0, 0, 0, 1);  // beyond
    IREF(3) = ICODHKL(0, 0, 0, 0, 1);  // no vector at all
    for (int I = 1; I <= 3; ++I) MULT(I) = RLOPO(I) = RINT(I) = 1;
    LGLB(GLB_L1) = 1;
    AGLB(GLB_L1) = 1.0F;
    REFCALC({.MAXS = 1, .DERSTO = DERSTO, .DERIV = DERIV, .TANN = TANN, .RLAMDA = RLAMDA, .UU = 0.01F,
             .VV = 0.0F, .WW = 0.01F, .Q = Q, .A = A, .APAR = APAR, .LPAR = LPAR, .AGLB = AGLB, .LGLB = LGLB,
             .AINT = AINT, .LINT = LINT, .IREF = IREF, .MULT = MULT, .THETA = THETA, .HWB = HWB, .RLOPO = RLOPO,
             .RINT = RINT, .CORINT = CORINT, .NHKL = 3, .IRS = limits::IRS, .MSZ = limits::MSZ});
    for (int I = 1; I <= 3; ++I) {
        EXPECT_EQ(THETA(I), 0.0F) << I;
        EXPECT_EQ(TANN(I), 1.0E-4F) << I;
        EXPECT_TRUE(std::isfinite(HWB(I)) && HWB(I) > 0.0F) << I;
        EXPECT_TRUE(std::isfinite(DERSTO(1, I))) << I;
    }
}

TEST(Cycle, APearsonExponentNotAboveOneHalfStopsNamingThePhase) {
    for (float M : {0.5F, 0.2F, -1.0F, std::nanf("")}) {
        auto p = small_pattern();
        p->NPROF = 7;
        p->PAR(PAR_SHAPE1, 1) = 1.5F;
        const int32_t IP = p->phase(TETRA, 0.01F, 0.0F, 0.01F, M);
        (void)IP;
        Solved s = solve(*p);
        EXPECT_TRUE(s.o.stopped) << M;
        EXPECT_NE(s.o.screen.find("\n  ERROR: Pearson-M of phase 2 is "), std::string::npos) << s.o.screen;
        EXPECT_NE(s.o.screen.find("; it must be above 0.5"), std::string::npos) << s.o.screen;
    }
}

TEST(Cycle, AReciprocalCellThatIsNoCellStopsNamingThePhase) {
    auto p = small_pattern();
    const int32_t IP = p->phase(TETRA, 0.01F, 0.0F, 0.01F, 0.5F);
    korvan_test::Outcome o = korvan_test::capture([&] { check_reciprocal_cells(p->NPHASE, p->PAR); });
    EXPECT_FALSE(o.stopped) << o.screen;
    for (float cg : {1.0F, -1.5F, std::nanf("")}) {
        p->PAR(PAR_CGAMMA, IP) = cg;
        o = korvan_test::capture([&] { check_reciprocal_cells(p->NPHASE, p->PAR); });
        EXPECT_TRUE(o.stopped) << cg;
        EXPECT_EQ(o.screen, "\n  ERROR: The reciprocal cell of phase 2 is no longer a cell after the shifts\nStop - Program terminated.\n") << cg;
    }
}

TEST(Cycle, UnusableVariancesWeighAsAVarianceOfOne) {
    EXPECT_EQ(point_variance(4.0F), 4.0F);
    EXPECT_EQ(point_variance(1.2e-38F), 1.2e-38F);
    for (float g : {0.0F, -3.0F, 1.0e-40F, INFINITY, std::nanf("")}) EXPECT_EQ(point_variance(g), 1.0F) << g;
    auto p = small_pattern();
    p->GEW(10) = 0.0F;
    p->GEW(11) = 1.0e-41F;
    p->GEW(12) = std::nanf("");
    p->GEW(13) = INFINITY;
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped);
    EXPECT_TRUE(all_finite(*p));
}

TEST(Cycle, WithoutASetRangeTheCorrectedEndsAreTheRange) {
    auto p = small_pattern();
    p->IEICH = 2;
    p->own_range = true;  // as JMFIT_P decides when a calibration left XMIN = XMAX = 0
    p->GLB(GLB_T0) = 0.05F;
    for (int32_t j = 0; j < 6; ++j) p->GLB(GLB_C0 + j) = float(j + 1);
    cycle_data c = p->data();
    cycle_prepare(c);
    EXPECT_FLOAT_EQ(p->XMIN, 28.05F);
    EXPECT_FLOAT_EQ(p->XMAX, 62.05F);
    cycle_point(c, 1);
    EXPECT_FLOAT_EQ(p->BAC(1), 1 - 2 + 3 - 4 + 5 - 6);
    cycle_point(c, p->IZAHL);
    EXPECT_FLOAT_EQ(p->BAC(p->IZAHL), 21.0F);
}

namespace {

// The cubic phase of small_pattern over 25 to 62 degrees with everything
// from 31 degrees on excluded: one peak (1 1 1) is left, so that its widths U, V
// and W (refined with its intensity and the background) act only through
// its one FWHM and are exactly proportional.
std::unique_ptr<Pattern> one_peak_pattern(float jitter) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(25.0F, 62.0F, 0.02F);
    p->IEXCL = 1;
    p->EXCL(1, 1) = 31.0F;
    p->EXCL(2, 1) = 90.0F;
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 26.0F, 61.0F, 8, false);
    p->GLB(GLB_C0) = 10.0F;
    p->glb(GLB_C0, 1);
    for (int32_t J = PAR_U; J <= PAR_W; ++J) p->par(J, IP, 2 + J - PAR_U);
    p->inten(1, 5);
    const float W = p->PAR(PAR_W, 1);
    p->PAR(PAR_W, 1) = W * 1.2F;
    std::vector<float> Y;
    p->evaluate(Y);
    for (int32_t N = 1; N <= p->IZAHL; ++N) {
        p->OBS(N) = Y[N - 1] * (1.0F + jitter * static_cast<float>((N * 7919) % 13 - 6));
        p->GEW(N) = std::max(1.0F, Y[N - 1]);
    }
    p->PAR(PAR_W, 1) = W;
    return p;
}

std::string held_of(const Pattern& p) {
    std::string h;
    for (int32_t K = 1; K <= p.MAXS; ++K) h += p.VX(K) == 0.0F && p.RJAC(K, K) == 0.0F ? 'h' : '.';
    return h;
}

}  // namespace

// Single precision leaves the proportional widths a scaled matrix whose
// pivots are a few units of its round-off away from 0; a second look in
// double precision finds them, and which are held does not follow the
// rounding of the observations.
TEST(Cycle, WidthsThatOnlyOnePeakFixesAreHeldAsDependent) {
    std::string first;
    for (float jitter : {0.0F, 1.0e-7F, 3.0e-7F, 1.0e-6F, 1.0e-4F}) {
        auto p = one_peak_pattern(jitter);
        Solved s = solve(*p);
        ASSERT_FALSE(s.o.stopped) << s.o.screen;
        int32_t dependent = 0;
        for (const char* w : {"WARNING: U of phase 1", "WARNING: V of phase 1", "WARNING: W of phase 1"}) {
            const size_t at = s.o.screen.find(w);
            if (at == std::string::npos) continue;
            ++dependent;
            EXPECT_NE(s.o.screen.find("it depends on the other variables (singular matrix); not shifted in this cycle.", at),
                      std::string::npos)
                << s.o.screen;
        }
        EXPECT_EQ(dependent, 2) << "jitter " << jitter << "\n" << s.o.screen;
        const std::string h = held_of(*p);
        if (first.empty()) first = h;
        EXPECT_EQ(h, first) << "jitter " << jitter;
        EXPECT_NE(p->VX(1), 0.0F);
        EXPECT_NE(p->VX(5), 0.0F);
        EXPECT_TRUE(all_finite(*p));
    }
}

namespace {

// One cycle solved by the inversion (structured false) or the envelope
// factorisation: its shifts and standard deviations, and as the yardstick
// the exact solution of the normal equations it was given (the sums of
// single precision, or of double precision for the factorisation), scaled
// as the cycle scales them (Gauss-Jordan in long double, held variables
// left out): exact shifts and standard deviations.
struct Solution {
    std::vector<double> shift, sd, exact, exact_sd;
    std::string screen;
};

Solution solved(Pattern& p, bool structured) {
    Solution s;
    const int32_t n = p.MAXS;
    std::vector<long double> m(static_cast<size_t>(n) * n), z(n), d(n);
    korvan_test::Outcome o = korvan_test::capture([&] {
        cycle_data c = p.data();
        c.structured = structured;
        c.keep_dense = true;  // to compare the sums
        cycle_build(c);
        // The factorisation is given the sums in double precision.
        const envelope_sums& S = p.WS.sums;
        EXPECT_EQ(S.ready, structured);
        for (int32_t K = 1; K <= n; ++K) {
            d[K - 1] = structured ? S.dg[K - 1] : p.RJAC(K, K);
            z[K - 1] = structured ? S.rhs[K - 1] : p.VX(K);
            for (int32_t J = 1; J <= n; ++J) {
                const std::ptrdiff_t at = structured ? S.E.slot(J - 1, K - 1) : -1;
                m[(J - 1) + static_cast<size_t>(K - 1) * n] =
                    !structured ? p.RJAC(J, K) : J == K ? S.dg[K - 1] : at >= 0 ? S.low[at] : 0.0;
                // the same sums as those of single precision
                EXPECT_NEAR(m[(J - 1) + static_cast<size_t>(K - 1) * n], p.RJAC(J, K),
                            1e-4 * std::sqrt(std::fabs(p.RJAC(J, J) * p.RJAC(K, K))));
            }
        }
        cycle_solve(c, 1);
    });
    EXPECT_FALSE(o.stopped) << o.screen;
    s.screen = o.screen;
    s.shift.assign(n + 1, 0.0);
    s.sd.assign(n + 1, 0.0);
    s.exact.assign(n + 1, 0.0);
    s.exact_sd.assign(n + 1, 0.0);
    std::vector<bool> held(n);
    for (int32_t K = 1; K <= n; ++K) {
        s.shift[K] = p.VX(K);
        s.sd[K] = std::sqrt(std::fabs(p.RJAC(K, K)));
        held[K - 1] = s.shift[K] == 0.0 && s.sd[K] == 0.0;
    }
    // Scaled as the cycle scales: the inversion, the roots of the diagonal
    // and the scaled right-hand side in single precision; the
    // factorisation, in double precision; the matrix to unit diagonal.
    std::vector<long double> sq(n);
    for (int32_t j = 0; j < n; ++j) sq[j] = structured ? std::sqrt(d[j]) : std::sqrt(static_cast<float>(d[j]));
    for (int32_t j = 0; j < n; ++j) {
        if (held[j]) continue;
        z[j] = structured ? z[j] / sq[j] : static_cast<float>(z[j]) / static_cast<float>(sq[j]);
        for (int32_t k = 0; k < n; ++k)
            if (!held[k]) m[j + static_cast<size_t>(k) * n] /= std::sqrt(d[j] * d[k]);
    }
    korvan::testing::exact_inverse(m, n, held);
    const long double scale = static_cast<long double>(p.CHISQ) / (p.NUM - n);
    for (int32_t j = 0; j < n; ++j) {
        if (held[j]) continue;
        long double x = 0;
        for (int32_t k = 0; k < n; ++k)
            if (!held[k]) x += m[j + static_cast<size_t>(k) * n] * z[k];
        s.exact[j + 1] = static_cast<double>(x / sq[j]);
        s.exact_sd[j + 1] = static_cast<double>(std::sqrt(m[j + static_cast<size_t>(j) * n] / d[j] * scale));
    }
    return s;
}

// The largest difference of the shifts from the exact ones, in standard
// deviations.
double worst(const Solution& s, int32_t n) {
    double w = 0.0;
    for (int32_t K = 1; K <= n; ++K)
        if (s.exact_sd[K] > 0) w = std::max(w, std::fabs(s.shift[K] - s.exact[K]) / s.exact_sd[K]);
    return w;
}

}  // namespace

// The envelope factorisation, which solves beyond 500 variables, asked for
// on problems the Gauss-Jordan inversion solves.  Where the inversion is
// accurate to a thousandth of a standard deviation the two agree to that.
// On correlated problems (widths, shapes, cells, peak shifts and the
// wavelength of three phases together; inverse diagonals near 1e5) the
// rounding of the scaled matrix to single precision alone moves the
// inversion's shifts by up to a tenth of a standard deviation; the
// factorisation scales in double precision and keeps to the exact solution
// of the sums.
TEST(Cycle, TheEnvelopeFactorisationAgreesWithTheInversion) {
    struct Case {
        const char* name;
        std::unique_ptr<Pattern> p;
        bool well;  // the inversion is accurate to 1e-3 of a standard deviation
    };
    std::vector<Case> cases;
    cases.push_back({"small", small_pattern(), true});
    cases.push_back({"small, weighted", small_pattern(), true});
    for (int32_t N = 1; N <= cases[1].p->IZAHL; ++N) cases[1].p->GEW(N) *= 1.0F + 0.5F * static_cast<float>(N % 3);
    for (int32_t NPROF : {6, 7, 8})
        for (int32_t IBAC : {0, 1}) cases.push_back({"busy", busy_pattern(NPROF, IBAC), false});
    for (Case& cs : cases) {
        const Solution a = solved(*cs.p, false), b = solved(*cs.p, true);
        const int32_t n = cs.p->MAXS;
        // The same warnings; the same pairs named, but for those at the
        // threshold (their correlations may differ in the last digit).
        const std::regex pair("WARNING: (.*) are correlated by +(-?[0-9]*\\.[0-9]+);");
        auto lines = [&](const std::string& screen, std::map<std::string, double>& pairs) {
            std::string rest;
            for (const std::string& l : korvan_test::lines_of(screen)) {
                std::smatch m;
                if (std::regex_search(l, m, pair))
                    pairs[m[1]] = std::fabs(std::stod(m[2]));
                else
                    rest += l + "\n";
            }
            return rest;
        };
        std::map<std::string, double> pa, pb;
        EXPECT_EQ(lines(b.screen, pb), lines(a.screen, pa)) << cs.name;
        for (const auto& [names, r] : pa) {
            EXPECT_TRUE(r < 0.9992 || pb.count(names) == 1) << cs.name << ": " << names;
        }
        for (const auto& [names, r] : pb) {
            EXPECT_TRUE(r < 0.9992 || pa.count(names) == 1) << cs.name << ": " << names;
        }
        EXPECT_LT(worst(b, n), 1e-5) << cs.name;
        EXPECT_LT(worst(a, n), cs.well ? 1e-4 : 0.2) << cs.name;
        for (int32_t K = 1; K <= n; ++K) {
            ASSERT_EQ(a.sd[K] == 0.0, b.sd[K] == 0.0) << cs.name << " variable " << K;
            if (a.sd[K] == 0.0) continue;
            EXPECT_NEAR(b.sd[K], b.exact_sd[K], 1e-5 * b.exact_sd[K]) << cs.name << " variable " << K;
            if (!cs.well) continue;
            EXPECT_NEAR(b.shift[K], a.shift[K], 1e-3 * a.sd[K]) << cs.name << " variable " << K;
            EXPECT_NEAR(b.sd[K], a.sd[K], 1e-3 * a.sd[K]) << cs.name << " variable " << K;
        }
    }
}

// A dependence the structured path meets is held with the same warning.
TEST(Cycle, TheEnvelopeFactorisationHoldsDependentVariables) {
    auto p = one_peak_pattern(0.0F);
    std::string screen[2], held[2];
    for (int pass = 0; pass < 2; ++pass) {
        korvan_test::Outcome o = korvan_test::capture([&] {
            cycle_data c = p->data();
            c.structured = pass == 1;
            cycle_build(c);
            cycle_solve(c, 1);
        });
        ASSERT_FALSE(o.stopped) << o.screen;
        screen[pass] = o.screen;
        held[pass] = held_of(*p);
    }
    EXPECT_EQ(held[1], held[0]);
    EXPECT_NE(screen[1].find("WARNING: V of phase 1"), std::string::npos) << screen[1];
    EXPECT_EQ(screen[1], screen[0]);
}

// Variables the data hardly tell apart are named in pairs; intensities of
// overlapping reflections, whose sum the data determine, are not.
TEST(Cycle, PairsOfVariablesCorrelatedAbove0999AreNamed) {
    auto p = busy_pattern(6, 0);  // L1 and every cell refined: the cells move with L1 together
    Solved s = solve(*p);
    ASSERT_FALSE(s.o.stopped) << s.o.screen;
    EXPECT_NE(s.o.screen.find("\n  WARNING: A of phase 1 (variable  26) and A of phase 2 (variable  27) are correlated by "),
              std::string::npos)
        << s.o.screen;
    std::regex pair("WARNING: .* are correlated by +(-?[0-9]*\\.[0-9]+); the data hardly tell them apart\\.");
    int32_t pairs = 0;
    for (const std::string& l : korvan_test::lines_of(s.o.screen)) {
        std::smatch m;
        if (!std::regex_search(l, m, pair)) continue;
        ++pairs;
        EXPECT_GE(std::fabs(std::stod(m[1])), 0.999) << l;
        EXPECT_FALSE(l.find("WARNING: I(") != std::string::npos && l.find("and I(") != std::string::npos) << l;
    }
    EXPECT_GE(pairs, 3);
    // Both are still solved.
    EXPECT_NE(p->VX(26), 0.0F);
    EXPECT_NE(p->VX(27), 0.0F);
    // A refinement without such pairs has none of these lines.
    auto q = small_pattern();
    Solved t = solve(*q);
    EXPECT_EQ(t.o.screen.find("correlated"), std::string::npos) << t.o.screen;
}
