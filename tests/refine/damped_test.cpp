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
