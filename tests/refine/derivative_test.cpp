// Every analytic derivative against a central finite difference: the peak
// shapes by their argument and shape parameters, and the calculated pattern
// by every kind of variable (see pattern_fixture.h).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refine/profil.h"

using namespace korvan;

namespace {

// PROFIL as a function of (unscaled X, ETA1, ETA2) for slot WHICH.
double profil_at(int32_t nprof, double x, double e1, double e2) {
    Array<float, 3> D;
    float X = static_cast<float>(x), P = 0.0F;
    PROFIL(nprof, X, static_cast<float>(e1), static_cast<float>(e2), P, D, 3);
    return P;
}

// Central difference with one Richardson step: truncation of order h^4,
// rounding of order eps / h in single precision.
template <class F>
double central(F f, double h) {
    double d1 = (f(h) - f(-h)) / (2 * h);
    double d2 = (f(h / 2) - f(-h / 2)) / h;
    return (4 * d2 - d1) / 3;
}

}  // namespace

TEST(Derivatives, ProfileShapes) {
    struct Case {
        int32_t nprof;
        float x, e1, e2;
    };
    // Points inside the peak, on its flanks and in the tails; the Gaussian
    // tails of shapes 1 and 6 are held from |X| = 2.88 on, so they are
    // tested below that.
    const Case cases[] = {
        {1, 0.0F, 0, 0},     {1, 0.3F, 0, 0},     {1, -0.9F, 0, 0},    {1, 2.2F, 0, 0},
        {2, 0.0F, 0, 0},     {2, 0.4F, 0, 0},     {2, -3.0F, 0, 0},    {2, 12.0F, 0, 0},
        {3, 0.2F, 0, 0},     {3, -1.3F, 0, 0},    {3, 6.0F, 0, 0},
        {4, 0.2F, 0, 0},     {4, -1.3F, 0, 0},    {4, 6.0F, 0, 0},
        {5, 0.0F, 0, 0},     {5, 0.3F, 0.05F, 0.02F},  {5, -0.6F, -0.08F, 0.03F}, {5, 1.2F, 0.1F, -0.02F},
        {5, 2.0F, 0.02F, 0.01F},
        {6, 0.0F, 0.5F, 0},  {6, 0.35F, 0.2F, 0}, {6, -1.4F, 0.8F, 0}, {6, 2.5F, 0.0F, 0}, {6, 6.0F, 1.0F, 0},
        {7, 0.0F, 2.5F, 0},  {7, 0.0F, 1.2F, 0},  {7, 0.4F, 2.5F, 0},  {7, -1.5F, 1.5F, 0}, {7, 3.0F, 4.0F, 0},
        {7, 0.7F, 10.0F, 0}, {7, 5.0F, 0.9F, 0},
        {8, 0.0F, 0, 0},     {8, 0.3F, 0, 0},     {8, -0.8F, 0, 0},    {8, 1.6F, 0, 0},
    };
    for (const Case& c : cases) {
        Array<float, 3> D;
        float X = c.x, P = 0.0F;
        PROFIL(c.nprof, X, c.e1, c.e2, P, D, 3);
        // Shape 8 gives the derivative by its scaled argument.
        double dx = D(1) * (c.nprof == 8 ? DOUBLE_GAUSS_SCALE : 1.0F);
        double fx = central([&](double h) { return profil_at(c.nprof, c.x + h, c.e1, c.e2); }, 1e-2);
        std::string what = "shape " + std::to_string(c.nprof) + " at X = " + std::to_string(c.x);
        EXPECT_NEAR(dx, fx, 2e-4 + 1e-3 * std::fabs(fx)) << what << " by X";
        bool has1 = c.nprof >= 5 && c.nprof <= 7, has2 = c.nprof == 5;
        if (has1) {
            double f1 = central([&](double h) { return profil_at(c.nprof, c.x, c.e1 + h, c.e2); }, 1e-2);
            EXPECT_NEAR(D(2), f1, 2e-4 + 1e-3 * std::fabs(f1)) << what << " by ETA1 = " << c.e1;
        }
        if (has2) {
            double f2 = central([&](double h) { return profil_at(c.nprof, c.x, c.e1, c.e2 + h); }, 1e-2);
            EXPECT_NEAR(D(3), f2, 2e-4 + 1e-3 * std::fabs(f2)) << what << " by ETA2 = " << c.e2;
        }
    }
}

TEST(Derivatives, PearsonExponentAtTheCentre) {
    // The derivative by M at X = 0, M = 2.5: d/dM of Gamma(M)/Gamma(M-1/2) sqrt(CM/pi).
    Array<float, 3> D;
    float X = 0.0F, P = 0.0F;
    PROFIL(7, X, 2.5F, 0.0F, P, D, 3);
    EXPECT_NEAR(D(2), 0.0440, 0.0005);
}
