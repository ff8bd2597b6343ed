// The width test of the damped cycle's trial steps against the reflection
// table update it stands in for: a trial the update would stop on is
// refused, and every other one is let through.
#include <gtest/gtest.h>

#include "../testutil.h"
#include "pattern_fixture.h"
#include "refine/damped.h"

using namespace korvan;

namespace {

const double TETRA[6] = {4.59, 4.59, 2.96, 90, 90, 90};
const double TRICL[6] = {5.12, 6.03, 7.31, 84.0, 97.0, 103.0};

struct Widths {
    const char* what;
    float U, V, W;  // of the second phase
    bool doublet;
};

}  // namespace

TEST(DampedTrial, WidthTestAgreesWithTheTableUpdate) {
    const Widths cases[] = {
        {"positive everywhere", 0.01F, -0.004F, 0.006F, true},
        {"flat", 0.0F, 0.0F, 0.003F, false},
        {"zero everywhere", 0.0F, 0.0F, 0.0F, false},
        {"negative at high angles", -0.05F, 0.01F, 0.004F, true},
        {"negative at low angles", 0.05F, 0.01F, -0.002F, false},
        {"negative in the middle only", 0.2F, -0.5F, 0.3F, false},
        {"just negative near tan theta 1", 0.01F, -0.5F, 0.01F, true},
        {"touching zero at one tangent", 1.0F, -1.0F, 0.25F, false},
    };
    int refused = 0, passed = 0;
    for (const Widths& w : cases) {
        auto p = korvan::testing::new_pattern();
        p->RLAMDA(1) = 1.5406F;
        p->RLAMDA(2) = 1.5444F;
        p->points(10.0F, 150.0F, 0.05F);
        const int32_t I1 = p->phase(TETRA, 0.01F, -0.004F, 0.006F);
        p->reflections(I1, 3, 0, 11.0F, 149.0F, 40, w.doublet);
        const int32_t I2 = p->phase(TRICL, w.U, w.V, w.W);
        p->reflections(I2, 3, 0, 11.0F, 149.0F, 60, w.doublet);
        cycle_data c = p->data();
        const bool positive = widths_positive(c);
        korvan_test::Outcome o = korvan_test::capture([&] { cycle_build(c); });
        EXPECT_EQ(positive, !o.stopped) << w.what << "\n" << o.screen;
        ++(positive ? passed : refused);
        if (o.stopped) {
            EXPECT_NE(o.screen.find("Error: fwhm < 0"), std::string::npos) << w.what;
        }
    }
    EXPECT_GE(refused, 4);
    EXPECT_GE(passed, 3);
}

// The damped cycle's end where the full step is never taken, on chi-square
// of one variable that is quadratic near its minimum: chi2(x) = 100 + ((x -
// m) / 0.2)^2 over 101 points, so that the standard deviation of x is
// 0.2 (the covariance 0.04 times chi2 / (N - P) of about 1) and a step of
// s standard deviations from d of them lowers chi-square by 2 d s - s^2.
// With EPS = 0.1 a step of 0.05 from 1 standard deviation away lowers it
// by 0.0975, ten times a shift of EPS near the minimum (0.01): the
// refinement goes on.  From 0.04 away, 0.02 lowers it by 0.0012: ended.
TEST(DampedEnd, AStepEndsTheRefinementOnlyWhereItLowersChiSquareByLessThanAShiftOfEps) {
    struct Case {
        double d, s;  // the distance from the minimum and the step, in standard deviations
        bool ended;
    };
    // From 0.2 away, 0.04 lowers it by 0.0144: on.  A step of 0.3 over the
    // minimum from 0.15 before it to 0.15 beyond lowers it by nothing, but
    // it is more than EPS: on.
    const Case cases[] = {{1.0, 0.05, false}, {0.04, 0.02, true}, {0.09, 0.09, true},
                          {0.2, 0.04, false}, {0.3, 0.3, false},  {0.15, 0.3, false}};
    DynArray<float, 2> RJAC(1, 1);
    RJAC(1, 1) = 0.04F;
    for (const Case& c : cases) {
        const double sd = 0.2;
        auto chi2 = [](double dx) { return 100.0 + (dx / 0.2) * (dx / 0.2); };
        const double before = chi2(c.d * sd), after = chi2((c.d - c.s) * sd);
        const std::vector<float> S = {0.0F, static_cast<float>(-c.s * sd)};
        EXPECT_EQ(damped_steps_ended(1, 0.1F, static_cast<float>(before - after), static_cast<float>(before), 101, S,
                                     RJAC),
                  c.ended)
            << "from " << c.d << ", step " << c.s;
    }
}
