// The cycle loop: the cycle count, the convergence test from the third
// cycle, "Forced termination", and a profile the program does not know.
#include <gtest/gtest.h>

#include "../testutil.h"
#include "pattern_fixture.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

const double CUBIC[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};

struct Store {
    Array<float, limits::MAPA, limits::MSZ> OUT;
    Array<Text<7>, limits::MAPA> PARAM;
    Array<float, 30> RELAX;
    Array<float, 6, limits::LPHASE> GITTER;
    int32_t IOUT = 0;
};

// Refines P with up to MCYCLE cycles; returns the screen and the cycles run.
korvan_test::Outcome refine(Pattern& p, int32_t MCYCLE, int32_t& IX, float RELAX1 = 1.0F, int32_t GROUP = 1) {
    static std::unique_ptr<Store> S;
    S = std::make_unique<Store>();
    for (int32_t J = 1; J <= 30; ++J) S->RELAX(J) = 1.0F;
    S->RELAX(GROUP) = RELAX1;
    for (int32_t IP = 1; IP <= p.NPHASE; ++IP)
        for (int32_t j = 1; j <= 6; ++j) S->GITTER(j, IP) = static_cast<float>(CUBIC[j - 1]);
    return korvan_test::capture([&] {
        cycle_data c = p.data();
        JMFIT_P(c, {.IX = IX, .MCYCLE = MCYCLE, .EPS = 0.5F, .RELAX = S->RELAX, .GITTER = S->GITTER,
                    .PARAM = S->PARAM, .OUT = S->OUT, .IOUT = S->IOUT, .MAPA = limits::MAPA});
    });
}

std::unique_ptr<Pattern> cubic(bool refine_axis) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 6;
    p->points(28.0F, 62.0F, 0.02F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 29.0F, 61.0F, 8, false);
    std::vector<float> Y;
    const float AS = p->PAR(PAR_ASTAR, 1);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->PAR(J, 1) = AS * 0.9998F;
    p->evaluate(Y);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->PAR(J, 1) = AS;
    for (int32_t N = 1; N <= p->IZAHL; ++N) {
        // Observed counts a little off the model, so that the fit has a finite chi-square.
        p->OBS(N) = Y[N - 1] + 10.0F + ((N % 7) - 3) * 0.5F;
        p->GEW(N) = std::max(1.0F, p->OBS(N));
    }
    p->GLB(GLB_C0) = 10.0F;
    if (refine_axis) {
        for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, 1, 1);
        p->glb(GLB_C0, 2);
        p->intensities(1, 2, 0.5F);
    }
    return p;
}

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
    return n;
}

}  // namespace

TEST(Jmfit, CycleCountsAndForcedTermination) {
    struct Case {
        bool vars;
        int32_t MCYCLE, cycles;
        bool forced;
    };
    // Without variables the test is met at once: three cycles, then
    // "Forced termination" when more were allowed; one and two cycles run
    // to their limit; none runs nothing.
    const Case cases[] = {{false, 5, 3, true}, {false, 3, 3, false}, {false, 2, 2, false},
                          {false, 1, 1, false}, {false, 0, 0, false}, {true, 30, -1, true}};
    for (const Case& c : cases) {
        auto p = cubic(c.vars);
        int32_t IX = -5;
        auto o = refine(*p, c.MCYCLE, IX);
        ASSERT_FALSE(o.stopped) << o.screen;
        if (c.cycles >= 0) {
            EXPECT_EQ(IX, c.cycles) << c.MCYCLE;
        } else {
            EXPECT_GE(IX, 3);
            EXPECT_LT(IX, c.MCYCLE);
        }
        EXPECT_EQ(count(o.screen, "Fit in cycle"), 2 * IX) << o.screen;  // heading and summary
        EXPECT_EQ(count(o.screen, "Forced termination"), c.forced ? 1 : 0) << c.MCYCLE;
        if (c.MCYCLE == 0) {
            EXPECT_EQ(p->CALC(1), 0.0F);
        }
    }
}

TEST(Jmfit, AnUnknownProfileStopsBeforeTheFirstCycle) {
    for (int32_t NPROF : {0, 10}) {
        auto p = cubic(true);
        p->NPROF = NPROF;
        int32_t IX = -5;
        auto o = refine(*p, 3, IX);
        EXPECT_TRUE(o.stopped);
        EXPECT_EQ(o.screen.find("Fit in cycle"), std::string::npos);
        EXPECT_NE(o.screen.find("\n  ERROR: Unknown profile function No. "), std::string::npos) << o.screen;
        // Without cycles to do, the number does not matter.
        auto q = cubic(true);
        q->NPROF = NPROF;
        auto o2 = refine(*q, 0, IX);
        EXPECT_FALSE(o2.stopped);
        EXPECT_EQ(IX, 0);
    }
}

TEST(Jmfit, AShiftThatTakesThePearsonExponentToOneHalfStops) {
    // Observed with M = 3, refined from M = 1.5 with the shift of M
    // multiplied by 40 in one direction or the other: one of them takes M
    // below 0.5 (the other may overshoot), and the run stops after that cycle's table.
    int stops = 0;
    for (float relax : {40.0F, -40.0F}) {
        auto p = korvan::testing::new_pattern();
        p->NPROF = 7;
        p->points(28.0F, 62.0F, 0.02F);
        const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F, 3.0F);
        p->reflections(IP, 3, 0, 29.0F, 61.0F, 8, false);
        std::vector<float> Y;
        p->evaluate(Y);
        for (int32_t N = 1; N <= p->IZAHL; ++N) {
            p->OBS(N) = Y[N - 1] + 10.0F;
            p->GEW(N) = std::max(1.0F, p->OBS(N));
        }
        p->PAR(PAR_SHAPE1, IP) = 1.5F;
        p->par(PAR_SHAPE1, IP, 1);
        int32_t IX = 0;
        auto o = refine(*p, 3, IX, relax);
        if (!o.stopped) continue;
        ++stops;
        EXPECT_NE(o.screen.find("Fit in cycle"), std::string::npos);
        EXPECT_NE(o.screen.find("\n  ERROR: Pearson-M of phase 1 is "), std::string::npos) << o.screen;
        EXPECT_FALSE(p->PAR(PAR_SHAPE1, IP) > 0.5F);
    }
    EXPECT_GE(stops, 1);
}

TEST(Jmfit, AShiftThatTakesTheCellWhereItIsNoCellStops) {
    // The cubic axis refined with its shift multiplied by 1E4 in one
    // direction or the other: one of them takes a* below 0, and the run
    // stops after that cycle's table, naming the phase.
    int stops = 0;
    for (float relax : {1.0E4F, -1.0E4F}) {
        auto p = cubic(true);
        int32_t IX = 0;
        auto o = refine(*p, 3, IX, relax, PAR_ASTAR);
        if (o.screen.find("ERROR: The reciprocal cell") == std::string::npos) continue;
        ++stops;
        EXPECT_TRUE(o.stopped);
        EXPECT_NE(o.screen.find("Fit in cycle"), std::string::npos);
        EXPECT_NE(o.screen.find("\n  ERROR: The reciprocal cell of phase 1 is no longer a cell after the shifts\n"),
                  std::string::npos)
            << o.screen;
        EXPECT_FALSE(p->PAR(PAR_ASTAR, 1) > 0.0F);
    }
    EXPECT_GE(stops, 1);
}

TEST(Jmfit, NoMoreObservationsThanVariablesOrNoIntensityPrintNoNaN) {
    for (int kind = 0; kind < 2; ++kind) {
        auto p = cubic(true);
        if (kind == 0) p->points(32.9F, 33.0F, 0.02F);  // 6 points, 11 variables
        if (kind == 1)
            for (int32_t N = 1; N <= p->IZAHL; ++N) p->OBS(N) = 0.0F;
        int32_t IX = 0;
        auto o = refine(*p, 4, IX);
        ASSERT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(IX, 4);  // no convergence test: the cycles run to the limit
        for (const char* bad : {"NaN", "nan", "Inf", "inf "})
            EXPECT_EQ(o.screen.find(bad), std::string::npos) << kind << " " << bad << "\n" << o.screen;
        EXPECT_NE(o.screen.find(kind == 0 ? "WARNING: N-P = " : "WARNING: The weighted sum"), std::string::npos);
    }
}

TEST(Jmfit, SumsBeyondTheRangeOfRealsStopNamingThePoint) {
    // An observed intensity or a reflection intensity so large that the
    // weighted squares overflow: the run stops in the first cycle with the
    // point and the cause, and does not report a fit of Rwp 0, with or
    // without the damped cycle.
    struct Case {
        const char* what;
        bool observed;
        float DMP;
    };
    for (const Case k : {Case{"observed", true, 0.0F}, Case{"calculated", false, 0.0F},
                         Case{"observed, damped", true, 0.001F}, Case{"calculated, damped", false, 0.001F}}) {
        auto p = cubic(true);
        if (k.observed) {
            p->OBS(17) = 1.0E30F;
        } else {
            for (int32_t I = 1; I <= p->IC(1); ++I) p->RINT(I) = 3.0E38F;
        }
        static std::unique_ptr<Store> S;
        S = std::make_unique<Store>();
        for (int32_t J = 1; J <= 30; ++J) S->RELAX(J) = 1.0F;
        for (int32_t j = 1; j <= 6; ++j) S->GITTER(j, 1) = static_cast<float>(CUBIC[j - 1]);
        int32_t IX = 0;
        auto o = korvan_test::capture([&] {
            cycle_data c = p->data();
            JMFIT_P(c, {.IX = IX, .MCYCLE = 3, .EPS = 0.5F, .RELAX = S->RELAX, .GITTER = S->GITTER,
                        .PARAM = S->PARAM, .OUT = S->OUT, .IOUT = S->IOUT, .MAPA = limits::MAPA, .DMP = k.DMP});
        });
        ASSERT_TRUE(o.stopped) << k.what << "\n" << o.screen;
        const std::string head = "\n  ERROR in cycle   1: point ";
        const size_t at = o.screen.find(head);
        ASSERT_NE(at, std::string::npos) << k.what << "\n" << o.screen;
        if (k.observed) {
            EXPECT_NE(o.screen.find(head + "    17 at 2theta = "), std::string::npos) << o.screen;
        }
        EXPECT_NE(o.screen.find(k.observed ? "the observed intensity is too large" : "the calculated intensity is too large"),
                  std::string::npos)
            << k.what << "\n" << o.screen;
        EXPECT_EQ(o.screen.find("Rwp"), std::string::npos) << k.what;
    }
}
