// Profile 9, the Thompson-Cox-Hastings pseudo-Voigt: the combined FWHM and
// eta against values worked in double precision from the published
// polynomials (/usr/bin/python3), their partial derivatives against central
// differences, and the calculated pattern of one reflection: the
// pseudo-Voigt of that FWHM and eta, of unit area times its intensity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pattern_fixture.h"
#include "refine/tch.h"

using namespace korvan;

TEST(Tch, CombinedWidthAndEtaFromThePolynomials) {
    struct Case {
        float gg, gl;
        double fwhm, eta;  // double precision, the published coefficients
    };
    const Case cases[] = {
        {0.1F, 0.05F, 0.1288280, 0.4647941},
        {0.03F, 0.2F, 0.2046583, 0.9829641},
        {1.0F, 1.0F, 1.6346428, 0.6825392},
        {0.08F, 0.0F, 0.0800000, 0.0},        // a Gaussian
        {0.0F, 0.3F, 0.3000000, 1.0},         // a Lorentzian: the eta coefficients sum to 1
    };
    for (const Case& c : cases) {
        const tch_mix m = tch_combine(c.gg, c.gl);
        const std::string what = "GG " + std::to_string(c.gg) + ", GL " + std::to_string(c.gl);
        EXPECT_NEAR(m.FWHM, c.fwhm, 2e-6 * c.fwhm) << what;
        EXPECT_NEAR(m.ETA, c.eta, 2e-6) << what;
    }
    // Tiny widths neither underflow nor lose the shape: FWHM and eta scale.
    const tch_mix tiny = tch_combine(1.0e-9F, 2.0e-9F), unit = tch_combine(1.0F, 2.0F);
    EXPECT_NEAR(tiny.FWHM / 1.0e-9F, unit.FWHM, 1e-5 * unit.FWHM);
    EXPECT_NEAR(tiny.ETA, unit.ETA, 1e-6);
    EXPECT_NEAR(tiny.FL * 1.0F, unit.FL, 1e-5);
}

TEST(Tch, PartialDerivativesAgainstCentralDifferences) {
    const float pairs[][2] = {{0.1F, 0.05F}, {0.03F, 0.2F}, {0.05F, 0.0F}, {0.2F, 0.01F}, {0.5F, 0.5F}};
    for (const auto& p : pairs) {
        const float gg = p[0], gl = p[1];
        const tch_mix m = tch_combine(gg, gl);
        const double h = 1e-3 * (gg + gl);
        auto at = [](double a, double b) { return tch_combine(float(a), float(b)); };
        const double fg = (double(at(gg + h, gl).FWHM) - at(gg - h, gl).FWHM) / (2 * h);
        const double eg = (double(at(gg + h, gl).ETA) - at(gg - h, gl).ETA) / (2 * h);
        const std::string what = "GG " + std::to_string(gg) + ", GL " + std::to_string(gl);
        EXPECT_NEAR(m.FG, fg, 2e-3 * std::fabs(fg) + 1e-3) << what;
        EXPECT_NEAR(m.EG, eg, 2e-3 * std::fabs(eg) + 2e-2) << what;
        // A Lorentzian width of 0 is the end of its range: a one-sided step.
        const double lo = gl > 0 ? gl - h : gl;
        const double fl = (double(at(gg, gl + h).FWHM) - at(gg, lo).FWHM) / (gl + h - lo);
        const double el = (double(at(gg, gl + h).ETA) - at(gg, lo).ETA) / (gl + h - lo);
        const double tol = gl > 0 ? 2e-3 : 2e-2;
        EXPECT_NEAR(m.FL, fl, tol * std::fabs(fl) + 1e-3) << what;
        EXPECT_NEAR(m.EL, el, tol * std::fabs(el) + 2e-2) << what;
    }
}

TEST(Tch, LorentzianWidthByTangentAndSecant) {
    // theta = 30 degrees: tan = 0.5773503, 1/cos = 1.1547005.
    const float T = 0.57735027F;
    EXPECT_NEAR(lorentz_fwhm(0.02F, 0.01F, T), 0.02 * 0.5773503 + 0.01 * 1.1547005, 1e-7);
    // d/dtheta: X / cos^2 + Y sin / cos^2 = 0.02 * 1.3333333 + 0.01 * 0.6666667.
    EXPECT_NEAR(lorentz_fwhm_dtheta(0.02F, 0.01F, T), 0.02 * 1.3333333 + 0.01 * 0.6666667, 1e-7);
}

namespace {

using korvan::testing::Pattern;

// One reflection (the 111 of silicon) on points 0.5 to 58.5 degrees.
std::unique_ptr<Pattern> one_reflection(int32_t NPROF, float U, float V, float W, float eta, float X, float Y,
                                        float WDT) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = NPROF;
    p->WDT = WDT;
    p->points(0.5F, 58.5F, 0.01F);
    const double cell[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};
    const int32_t IP = p->phase(cell, U, V, W, eta);
    p->PAR(PAR_TCHX, IP) = X;
    p->PAR(PAR_TCHY, IP) = Y;
    p->reflections(IP, 1, 0, 27.0F, 30.0F, 1, false);
    p->RINT(1) = 1000.0F;
    p->MULT(1) = 1;
    p->RLOPO(1) = 1.0F;
    return p;
}

}  // namespace

TEST(Tch, OneReflectionIsThePseudoVoigtOfItsWidthAndEta) {
    // Si 111 at 28.4426 degrees (1.5406 Angstrom): tan(theta) = 0.2534348,
    // 1/cos(theta) = 1.0316149.  U, V, W = 0.01, -0.005, 0.004: Gaussian
    // FWHM sqrt(0.01 tan^2 - 0.005 tan + 0.004) = 0.0580958; X, Y = 0.03,
    // 0.02: Lorentzian FWHM 0.0282353; TCH (python, double): FWHM 0.0743243,
    // eta 0.4561730.
    auto tch = one_reflection(9, 0.01F, -0.005F, 0.004F, 0.0F, 0.03F, 0.02F, 10.0F);
    const float F = 0.0743243F;
    auto pv = one_reflection(6, 0.0F, 0.0F, F * F, 0.4561730F, 0.0F, 0.0F, 10.0F);
    std::vector<float> Y9, Y6;
    tch->evaluate(Y9);
    pv->evaluate(Y6);
    EXPECT_NEAR(tch->HWB(1), F, 2e-6);
    double peak = 0, worst = 0;
    for (size_t n = 0; n < Y9.size(); ++n) {
        peak = std::max(peak, double(Y6[n]));
        worst = std::max(worst, std::fabs(double(Y9[n]) - Y6[n]));
    }
    EXPECT_GT(peak, 1000.0);
    EXPECT_LT(worst, 5e-5 * peak);
    // The intensity keeps its meaning: with a wide window the points sum,
    // times the step, to the intensity, less the Lorentzian tails beyond
    // 350 FWHM (eta 2 / (pi 700) of it).
    auto wide = one_reflection(9, 0.01F, -0.005F, 0.004F, 0.0F, 0.03F, 0.02F, 350.0F);
    std::vector<float> YW;
    wide->evaluate(YW);
    double area = 0;
    for (float y : YW) area += double(y) * 0.01;
    const double C = wide->CORINT(1);
    EXPECT_NEAR(area, C * (1 - 0.4561730 * 2 / (M_PI * 700)), 2e-4 * C);
}

TEST(Tch, WithoutLorentzianWidthsItIsTheGaussianProfile) {
    auto tch = one_reflection(9, 0.01F, -0.005F, 0.004F, 0.0F, 0.0F, 0.0F, 10.0F);
    auto g = one_reflection(1, 0.01F, -0.005F, 0.004F, 0.0F, 0.0F, 0.0F, 10.0F);
    std::vector<float> Y9, Y1;
    tch->evaluate(Y9);
    g->evaluate(Y1);
    for (size_t n = 0; n < Y9.size(); ++n) ASSERT_EQ(Y9[n], Y1[n]) << n;
}

namespace {

// One reflection (silicon 111 near 28.4 degrees) of profile 9 with an axial
// divergence S/L, H/L on points 20 to 36 degrees, window 4 FWHM.
std::unique_ptr<Pattern> axial_reflection(float SL, float HL) {
    auto p = korvan::testing::new_pattern();
    p->NPROF = 9;
    p->WDT = 4.0F;
    p->points(20.0F, 36.0F, 0.002F);
    const double cell[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};
    const int32_t IP = p->phase(cell, 0.004F, -0.002F, 0.003F, 0.0F);
    p->PAR(PAR_TCHX, IP) = 0.01F;
    p->PAR(PAR_TCHY, IP) = 0.01F;
    p->PAR(PAR_AXS, IP) = SL;
    p->PAR(PAR_AXH, IP) = HL;
    p->reflections(IP, 1, 0, 27.0F, 30.0F, 1, false);
    p->RINT(1) = 1000.0F;
    p->MULT(1) = 1;
    p->RLOPO(1) = 1.0F;
    return p;
}

}  // namespace

TEST(Tch, TheWindowGrowsOnTheSideOfTheAxialShifts) {
    // The largest shift, at v = S/L + H/L = 0.07 for 2theta = 28.4426: cos
    // 2phi = cos 2theta sqrt(1 + 0.07^2), 2phi = 28.1827, 0.2599 degrees
    // below (python).
    auto p = axial_reflection(0.03F, 0.04F);
    std::vector<float> Y;
    p->evaluate(Y);
    const float TT = p->THETA(1) * 114.59155F, F = p->HWB(1);
    EXPECT_NEAR(p->SHAPE(1).LOW, 0.2599, 2e-4);
    EXPECT_EQ(p->SHAPE(1).HIGH, 0.0F);
    // Every point from 2theta - 4 FWHM - LOW to 2theta + 4 FWHM, none beyond.
    int32_t inside = 0;
    for (int32_t N = 1; N <= p->IZAHL; ++N) {
        const float x = p->THE(N);
        const bool in = x >= TT - 4.0F * F - p->SHAPE(1).LOW + 1e-3F && x <= TT + 4.0F * F - 1e-3F;
        const bool out = x < TT - 4.0F * F - p->SHAPE(1).LOW - 1e-3F || x > TT + 4.0F * F + 1e-3F;
        if (in) {
            ++inside;
            EXPECT_EQ(p->KRR(1, 1, N), 1) << x;
            EXPECT_GT(Y[N - 1], 0.0F) << x << ": no point of the window computes an exact zero";
        }
        if (out) {
            EXPECT_EQ(p->KRR(1, 1, N), 0) << x;
        }
    }
    EXPECT_GT(inside, 300);
    // The peak keeps its intensity and moves down by the mean shift: with a
    // window wide enough for the tails, the areas agree, and the centre
    // moves by the mean of -0.2599 (v / 0.07)^2 over the trapezoid,
    // -0.2599 E[v^2] / 0.0049 = -0.0441 degrees (E[v^2] = 8.31e-4, worked by
    // hand from the weight min(0.07 - v, 0.06)).
    auto w = axial_reflection(0.03F, 0.04F), q = axial_reflection(0.0F, 0.0F);
    w->WDT = q->WDT = 40.0F;
    std::vector<float> YW, Y0;
    w->evaluate(YW);
    q->evaluate(Y0);
    double a = 0, a0 = 0, first = 0, first0 = 0;
    for (int32_t N = 1; N <= w->IZAHL; ++N) {
        a += YW[N - 1] * 0.002;
        a0 += Y0[N - 1] * 0.002;
        first += YW[N - 1] * 0.002 * (w->THE(N) - TT);
        first0 += Y0[N - 1] * 0.002 * (w->THE(N) - TT);
    }
    EXPECT_NEAR(a, a0, 1e-3 * a0);
    EXPECT_NEAR(first / a - first0 / a0, -0.0441, 2e-3);
}

TEST(Tch, ANegativeDivergenceCountsByItsSize) {
    auto p = axial_reflection(-0.03F, 0.04F), q = axial_reflection(0.03F, 0.04F);
    std::vector<float> Yp, Yq;
    p->evaluate(Yp);
    q->evaluate(Yq);
    EXPECT_EQ(p->PAR(PAR_AXS, 1), 0.03F);
    for (size_t n = 0; n < Yp.size(); ++n) ASSERT_EQ(Yp[n], Yq[n]) << n;
}
