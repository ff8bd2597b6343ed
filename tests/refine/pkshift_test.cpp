// Zeropoint and peak-shift correction.
#include <gtest/gtest.h>

#include "refine/pkshift.h"
#include "refine/slots.h"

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

TEST(Pkshift, DisplacementAndTransparency) {
    // D cos(theta) + T sin(2 theta), theta half the measured angle; worked
    // by hand: cos 30 = sin 60 = 0.8660254, cos 45 = 0.7071068, sin 90 = 1,
    // cos 70 = 0.3420201, sin 140 = 0.6427876.
    struct Case {
        float t0, D, T, tth;
        double want;
    };
    const Case cases[] = {
        {0.0F, 0.1F, 0.0F, 60.0F, 0.08660254},
        {0.0F, 0.0F, 0.1F, 60.0F, 0.08660254},
        {0.0F, -0.04F, 0.02F, 90.0F, -0.04 * 0.7071068 + 0.02},
        {0.01F, 0.05F, 0.03F, 140.0F, 0.01 + 0.05 * 0.3420201 + 0.03 * 0.6427876},
        {0.0F, 0.05F, 0.0F, 0.0F, 0.05},   // all of D at the smallest angle,
        {0.0F, 0.0F, 0.05F, 180.0F, 0.0},  // none of T in back reflection
    };
    for (const Case& c : cases) {
        Array<float, NGLOBAL> GLB;
        GLB(GLB_T0) = c.t0;
        GLB(GLB_DISP) = c.D;
        GLB(GLB_TRANSP) = c.T;
        EXPECT_NEAR(peak_correction(c.tth, GLB), c.want, 2e-7) << c.tth;
    }
}

TEST(Pkshift, WithoutDisplacementAndTransparencyThePolynomialToTheBit) {
    // D = T = 0, or a row of the ten of the GLB line alone: PKSHIFT itself,
    // so that every angle of a run without the two terms stays as it was.
    Array<float, NGLOBAL> GLB;
    Array<float, NGLB> TEN;
    GLB(GLB_T0) = TEN(GLB_T0) = -0.0137F;
    GLB(GLB_T1) = TEN(GLB_T1) = 3.1e-4F;
    GLB(GLB_T2) = TEN(GLB_T2) = -2.7e-6F;
    for (float tth = 5.0F; tth < 160.0F; tth += 0.37F) {
        const float P = PKSHIFT(tth, GLB, 3);
        EXPECT_EQ(peak_correction(tth, GLB), P) << tth;
        EXPECT_EQ(peak_correction(tth, TEN), P) << tth;
    }
}
