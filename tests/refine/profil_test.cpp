// Peak shapes: heights, widths, held tails, the double Gaussian's scaled
// argument, unknown shape numbers, and the logarithm of the gamma function.
#include <gtest/gtest.h>

#include <cmath>

#include "refine/profil.h"

using namespace korvan;

namespace {

struct Eval {
    float prof = 0.0F;
    float d[3] = {0.0F, 0.0F, 0.0F};
    float x = 0.0F;  // the argument as PROFIL leaves it
};

// PROFIL gets r.x by reference, so the returned Eval carries whatever the call did to the argument
// as well as the height. The one-based D is copied into the zero-based d, which makes D(1) d[0].
Eval eval(int32_t nprof, float x, float e1 = 0.0F, float e2 = 0.0F) {
    Eval r;
    Array<float, 3> D;
    r.x = x;
    PROFIL(nprof, r.x, e1, e2, r.prof, D, 3);
    for (int i = 0; i < 3; ++i) r.d[i] = D(i + 1);
    return r;
}

}  // namespace

TEST(Profil, HeightsAtTheCentreAndHalfHeightAtHalfWidth) {
    struct Case {
        int32_t nprof;
        float e1, e2, height;
    };
    // Row 6 shows the mixing rule: 0.3 x 0.63661975 + 0.7 x 0.93943727 = 0.84859, the heights of
    // shapes 2 and 1 weighted by e1. In the two rows for shape 7, e1 = 2 must give the height of
    // shape 4 and e1 = 1.5 that of shape 3.
    const Case cases[] = {
        {1, 0, 0, 0.93943727F}, {2, 0, 0, 0.63661975F}, {3, 0, 0, 0.76642096F}, {4, 0, 0, 0.81944966F},
        {5, 0, 0, 0.93943727F}, {6, 0.3F, 0, 0.3F * 0.63661975F + 0.7F * 0.93943727F},
        {7, 2.0F, 0, 0.81944966F}, {7, 1.5F, 0, 0.76642096F},
    };
    for (const Case& c : cases) {
        Eval e = eval(c.nprof, 0.0F, c.e1, c.e2);
        EXPECT_NEAR(e.prof, c.height, 2e-6F) << c.nprof;
        if (c.nprof != 5) {
            EXPECT_EQ(e.d[0], 0.0F) << c.nprof;
        }
        if (c.nprof <= 4 || c.nprof == 7) {
            EXPECT_NEAR(eval(c.nprof, 0.5F, c.e1, c.e2).prof, c.height / 2, 2e-6F) << c.nprof;
            EXPECT_NEAR(eval(c.nprof, -0.5F, c.e1, c.e2).prof, c.height / 2, 2e-6F) << c.nprof;
        }
    }
    // The double Gaussian: unit FWHM in the unscaled argument, and the
    // argument comes back scaled.
    Eval h0 = eval(8, 0.0F), h5 = eval(8, 0.5F);
    EXPECT_NEAR(h5.prof, h0.prof / 2, 2e-6F);
    // Shape 8 overwrites its argument: 0.5 comes back as 0.5 x 0.7786267 = 0.38931. A caller that
    // needs the unscaled distance afterwards has to keep its own copy.
    EXPECT_EQ(h5.x, 0.5F * 0.7786267F);
    EXPECT_EQ(h0.d[0], 0.0F);
}

TEST(Profil, UnitArea) {
    // Trapezoidal sums over a wide range; the Lorentzian and Pearson tails
    // beyond it are added in closed form where they are not small.
    struct Case {
        int32_t nprof;
        float e1, e2;
        double range, tol;
    };
    // Shapes 4 and 7 fall off slowly, so they are summed out to 400 and 200, where 5 or 8 is
    // enough for the others. Row 5 has a nonzero e1 and e2, which must leave the area at one.
    const Case cases[] = {{1, 0, 0, 5, 1e-5}, {5, 0.05F, 0.02F, 5, 1e-4}, {6, 0.0F, 0, 5, 1e-5},
                          {7, 5.0F, 0, 200, 1e-4}, {8, 0, 0, 8, 1e-5}, {4, 0, 0, 400, 1e-4}};
    for (const Case& c : cases) {
        double sum = 0.0, h = 0.001;
        for (double x = -c.range; x <= c.range; x += h) sum += eval(c.nprof, static_cast<float>(x), c.e1, c.e2).prof * h;
        EXPECT_NEAR(sum, 1.0, c.tol) << c.nprof;
    }
}

TEST(Profil, HeldGaussianTailAndTheUnheldEdgeworthTail) {
    // The exponent of the Gaussian is held at -23, reached at |x| = sqrt(23 / 2.7725887) = 2.88.
    // At x = 3 it would be -24.95, so 3 and -10 must both return this same value, about 9.6e-11.
    float held = 0.93943727F * std::exp(-23.0F);
    EXPECT_FLOAT_EQ(eval(1, 3.0F).prof, held);
    EXPECT_FLOAT_EQ(eval(1, -10.0F).prof, held);
    EXPECT_FLOAT_EQ(eval(6, 3.0F, 0.0F).prof, held);
    float truth = 0.93943727F * std::exp(-2.7725887F * 9.0F);
    // Shape 5 does not hold its exponent, so at x = 3 it returns about 1.4e-11. The tolerance is
    // relative because an absolute one of ordinary size would accept zero here.
    EXPECT_NEAR(eval(5, 3.0F).prof, truth, truth * 1e-5F);
    EXPECT_LT(eval(5, 3.0F).prof, held);
}

TEST(Profil, PseudoVoigtEndsAreTheGaussianAndTheLorentzian) {
    for (float x : {0.0F, 0.3F, -0.7F, 1.5F, 4.0F}) {
        EXPECT_FLOAT_EQ(eval(6, x, 1.0F).prof, eval(2, x).prof) << x;
        EXPECT_FLOAT_EQ(eval(6, x, 0.0F).prof, eval(1, x).prof) << x;
    }
}

TEST(Profil, EdgeworthWithoutSkewnessOrExcessIsTheGaussianWithFiniteDerivatives) {
    for (float x : {0.0F, 0.2F, -1.1F}) {
        Eval e = eval(5, x);
        EXPECT_NEAR(e.prof, 0.93943727F * std::exp(-2.7725887F * x * x), 1e-6F);
        // With e1 and e2 both zero, a derivative formed by dividing by either of them would be NaN
        // or infinite, which the check on the height alone would not show.
        EXPECT_TRUE(std::isfinite(e.d[1]) && std::isfinite(e.d[2]));
    }
}

TEST(Profil, UnknownShapeChangesNothing) {
    for (int32_t n : {0, 9, -1}) {
        Array<float, 3> D;
        D(1) = 1.5F;
        D(2) = 2.5F;
        D(3) = 3.5F;
        float x = 0.25F, prof = 7.0F;
        PROFIL(n, x, 1.0F, 1.0F, prof, D, 3);
        EXPECT_EQ(prof, 7.0F);
        EXPECT_EQ(x, 0.25F);
        EXPECT_EQ(D(1), 1.5F);
        EXPECT_EQ(D(2), 2.5F);
        EXPECT_EQ(D(3), 3.5F);
    }
}

TEST(Profil, SlotsAShapeDoesNotHaveAreLeftAlone) {
    for (int32_t n : {1, 2, 3, 4, 8, 6, 7}) {
        Array<float, 3> D;
        D(2) = 2.5F;
        D(3) = 3.5F;
        float x = 0.25F, prof = 0.0F;
        PROFIL(n, x, 2.0F, 0.0F, prof, D, 3);
        if (n != 6 && n != 7) {
            EXPECT_EQ(D(2), 2.5F) << n;
        }
        EXPECT_EQ(D(3), 3.5F) << n;
    }
}

TEST(Gammln, AgainstTheLibrary) {
    for (float x : {0.6F, 1.0F, 1.5F, 2.0F, 2.5F, 3.7F, 10.0F, 55.5F}) {
        // The tolerance is relative above 1 and absolute below it. The logarithm is zero at x = 1
        // and x = 2, where a purely relative tolerance would demand an exact zero.
        EXPECT_NEAR(GAMMLN(x), std::lgamma(static_cast<double>(x)), 2e-6 * std::max(1.0, std::fabs(std::lgamma(static_cast<double>(x))))) << x;
    }
}
