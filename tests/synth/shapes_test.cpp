// The generator's peak shapes: unit area, unit FWHM, symmetry, and the
// moments that define the Edgeworth shape, by numerical integration.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "synth/synth.h"

namespace {

// Integral of f over the whole line, through x = tan(u) / 2 (composite
// midpoint rule on (-pi/2, pi/2); the heavy Lorentzian tails become bounded).
double integrate(const std::function<double(double)>& f) {
    const int n = 400000;
    const double a = -std::numbers::pi / 2, h = std::numbers::pi / n;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        double u = a + (i + 0.5) * h, c = std::cos(u);
        s += f(std::tan(u) / 2) / (2 * c * c);
    }
    return s * h;
}

struct ShapeCase {
    int shape;
    double p1, p2;
    double tol;  // the heavy tails of low exponents need a looser integral
};

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, UnitAreaUnitFwhmSymmetric) {
    auto c = GetParam();
    auto f = [&](double x) { return synth::shape_value(c.shape, x, c.p1, c.p2); };
    EXPECT_NEAR(integrate(f), 1.0, c.tol);
    double top = f(0);
    EXPECT_NEAR(f(0.5) / top, 0.5, 1e-12);
    EXPECT_NEAR(f(-0.5) / top, 0.5, 1e-12);
    for (double x : {0.1, 0.3, 0.45}) EXPECT_GT(f(x), 0.5 * top);
    for (double x : {0.55, 1.0, 3.0}) EXPECT_LT(f(x), 0.5 * top);
    for (double x : {0.2, 0.7, 2.5}) EXPECT_DOUBLE_EQ(f(x), f(-x));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest,
                         ::testing::Values(ShapeCase{synth::GAUSS, 0, 0, 1e-10},
                                           ShapeCase{synth::LORENTZ, 0, 0, 1e-8},
                                           ShapeCase{synth::PEARSON15, 0, 0, 1e-8},
                                           ShapeCase{synth::PEARSON2, 0, 0, 1e-9},
                                           ShapeCase{synth::EDGEWORTH, 0, 0, 1e-10},
                                           ShapeCase{synth::PSEUDO_VOIGT, 0.0, 0, 1e-10},
                                           ShapeCase{synth::PSEUDO_VOIGT, 0.37, 0, 1e-8},
                                           ShapeCase{synth::PSEUDO_VOIGT, 1.0, 0, 1e-8},
                                           ShapeCase{synth::PEARSON_M, 1.2, 0, 1e-6},
                                           ShapeCase{synth::PEARSON_M, 2.5, 0, 1e-9},
                                           ShapeCase{synth::PEARSON_M, 7.0, 0, 1e-10},
                                           ShapeCase{synth::DOUBLE_GAUSS, 0, 0, 1e-10}));

// Peak heights of the unit shapes, from their closed forms.
TEST(Shapes, HeightsAtCentre) {
    const double pi = std::numbers::pi, ln2 = std::log(2.0);
    EXPECT_NEAR(synth::shape_value(synth::GAUSS, 0, 0, 0), 2 * std::sqrt(ln2 / pi), 1e-15);
    EXPECT_NEAR(synth::shape_value(synth::LORENTZ, 0, 0, 0), 2 / pi, 1e-15);
    // Pearson VII of exponent 2: sqrt(C / pi) Gamma(2) / Gamma(1.5), C = 4 (sqrt 2 - 1).
    double C = 4 * (std::sqrt(2.0) - 1);
    EXPECT_NEAR(synth::shape_value(synth::PEARSON2, 0, 0, 0), std::sqrt(C / pi) / (std::sqrt(pi) / 2), 1e-14);
    // The Pearson VII of exponent 1 is the Lorentzian, and a large exponent the Gaussian.
    for (double x : {0.0, 0.4, 1.3})
        EXPECT_NEAR(synth::shape_value(synth::PEARSON_M, x, 1.0 + 1e-9, 0), synth::shape_value(synth::LORENTZ, x, 0, 0),
                    1e-8);
    for (double x : {0.0, 0.4, 1.0})
        EXPECT_NEAR(synth::shape_value(synth::PEARSON_M, x, 20000, 0), synth::shape_value(synth::GAUSS, x, 0, 0), 1e-4);
}

// The Edgeworth shape has the Gaussian's mean and variance, the third
// cumulant p1 and the fourth cumulant p2 (FWHM units), and unit area.
TEST(Shapes, EdgeworthCumulants) {
    const double s2 = 1 / (8 * std::log(2.0));  // variance of the unit-FWHM Gaussian
    for (auto [k3, k4] : {std::pair{0.02, 0.0}, std::pair{-0.03, 0.004}, std::pair{0.0, -0.005},
                          std::pair{0.05, 0.01}}) {
        auto f = [&](double x) { return synth::shape_value(synth::EDGEWORTH, x, k3, k4); };
        EXPECT_NEAR(integrate(f), 1, 1e-10);
        EXPECT_NEAR(integrate([&](double x) { return x * f(x); }), 0, 1e-11);
        EXPECT_NEAR(integrate([&](double x) { return x * x * f(x); }), s2, 1e-11);
        EXPECT_NEAR(integrate([&](double x) { return x * x * x * f(x); }), k3, 1e-11);
        EXPECT_NEAR(integrate([&](double x) { return x * x * x * x * f(x); }), 3 * s2 * s2 + k4, 1e-11);
    }
}

// The double Gaussian's broad member is 1 / 0.7786267 times as wide as the sum.
TEST(Shapes, DoubleGaussianWidth) { EXPECT_NEAR(synth::double_gauss_half_width(), 0.7786267, 5e-7); }

}  // namespace
