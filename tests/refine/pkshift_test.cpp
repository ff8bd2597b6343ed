// Zeropoint and peak-shift correction.
#include <gtest/gtest.h>

#include "refine/pkshift.h"

using namespace korvan;

TEST(Pkshift, Polynomial) {
    struct Case {
        float t0, t1, t2;
        int32_t nc;
        float tth, want;
    };
    const Case cases[] = {
        {0.05F, 0.0F, 0.0F, 3, 10.0F, 0.05F},      // zeropoint only: the same everywhere
        {0.05F, 0.0F, 0.0F, 3, 100.0F, 0.05F},
        {0.0F, 0.0F, 1.0e-4F, 3, 10.0F, 0.01F},    // quadratic term only
        {0.0F, 0.0F, 1.0e-4F, 3, 20.0F, 0.04F},
        {0.1F, 0.01F, 1.0e-4F, 3, 50.0F, 0.1F + 0.5F + 0.25F},
        {0.1F, 0.01F, 1.0e-4F, 1, 50.0F, 0.1F},    // only the first coefficient
        {0.1F, 0.01F, 1.0e-4F, 2, 50.0F, 0.6F},
        {-0.02F, 0.001F, 0.0F, 3, -5.0F, -0.025F},
    };
    for (const Case& c : cases) {
        Array<float, 10> GLB;
        GLB(1) = c.t0;
        GLB(2) = c.t1;
        GLB(3) = c.t2;
        GLB(4) = 99.0F;  // never used with three terms
        EXPECT_NEAR(PKSHIFT(c.tth, GLB, c.nc), c.want, 1e-6F) << c.tth << " " << c.nc;
    }
}
