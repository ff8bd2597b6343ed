// The generator's positions against gemmi, its Lorentz-polarisation factor
// against worked values, its Poisson deviates and its pattern sums.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "synth/synth.h"

namespace {

// Every case of the gemmi fixture: the same distinct d-spacings.
TEST(Positions, DistinctSpacingsAgreeWithGemmi) {
    std::ifstream in(std::string(KORVAN_TEST_DIR) + "/fixtures/positions_oracle.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        char letter;
        synth::Cell c;
        std::array<double, 3> q;
        int order, n;
        double dmin;
        ls >> name >> letter >> c.a >> c.b >> c.c >> c.alpha >> c.beta >> c.gamma >> q[0] >> q[1] >> q[2] >> order >>
            dmin >> n;
        ASSERT_TRUE(ls) << line;
        std::vector<double> want(n);
        for (auto& d : want) in >> d;
        std::getline(in, line);
        auto got = synth::distinct_d(c, letter, q, order, dmin);
        ASSERT_EQ(got.size(), want.size()) << name;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], 2e-12 * want[i]) << name << " #" << i;
        ++cases;
    }
    EXPECT_EQ(cases, 11);
}

TEST(Positions, TwoThetaOfSilicon111) {
    synth::Cell si{5.4309, 5.4309, 5.4309, 90, 90, 90};
    double d = 1 / std::sqrt(synth::inv_d2(si, {1, 1, 1}));
    EXPECT_NEAR(d, 5.4309 / std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(synth::two_theta(d, 1.540560), 28.4424, 1e-3);
    EXPECT_EQ(synth::two_theta(0.5, 1.54), 0.0);
}

TEST(LorentzPol, WorkedValues) {
    const double deg = std::numbers::pi / 180;
    EXPECT_NEAR(synth::lorentz_pol(5, 0, 0, 45 * deg), 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(synth::lorentz_pol(1, 27.2, 0, 45 * deg), 0.75503, 1e-5);
    EXPECT_NEAR(synth::lorentz_pol(3, 90, 0, 30 * deg), synth::lorentz_pol(5, 0, 0, 30 * deg), 1e-12);
    EXPECT_NEAR(synth::lorentz_pol(4, 0, 0, 30 * deg), synth::lorentz_pol(5, 0, 0, 30 * deg), 1e-12);
    EXPECT_EQ(synth::lorentz_pol(3, 28, 0, 0.9 * deg), 0.0);
}

// Mean and variance of the deviates are the mean, for small and large means.
TEST(Poisson, MeanAndVariance) {
    for (double mu : {3.0, 150.0, 4000.0}) {
        uint64_t s = 99;
        const int n = 20000;
        double sum = 0, sum2 = 0;
        for (int i = 0; i < n; ++i) {
            double k = double(synth::poisson(mu, s));
            sum += k;
            sum2 += k * k;
        }
        double mean = sum / n, var = sum2 / n - mean * mean;
        EXPECT_NEAR(mean, mu, 4 * std::sqrt(mu / n)) << mu;
        EXPECT_NEAR(var / mu, 1, 0.05) << mu;
    }
}

// One Gaussian reflection: the points sum to its area; it sits at 2-theta
// minus the zeropoint; the background polynomial runs from c0 - c1 + ... to
// the sum of the coefficients.
TEST(Pattern, AreaPositionBackground) {
    synth::Experiment e;
    e.shape = synth::GAUSS;
    e.lambda1 = 1.540560;
    e.t0 = 0.03;
    e.start = 27.0;
    e.step = 0.001953125;
    e.npoints = 1537;  // 27 to 30
    e.wdt = 12;
    e.c = {10, 2, 1, 0.5, 0.25, 0.125};
    synth::Phase p;
    p.cell = {5.4309, 5.4309, 5.4309, 90, 90, 90};
    p.centring = 'F';
    p.U = 0, p.V = 0, p.W = 0.01;
    p.areas = {500};
    std::vector<synth::Phase> ph{p};
    auto pat = synth::make_pattern(e, ph);
    ASSERT_EQ(ph[0].positions.size(), 1u);
    const auto& pos = ph[0].positions[0];
    EXPECT_EQ(pos.h * pos.h + pos.k * pos.k + pos.l * pos.l, 3);
    EXPECT_NEAR(pos.fwhm, 0.1, 1e-15);
    double net = 0, moment = 0;
    for (size_t i = 0; i < pat.x.size(); ++i) {
        double v = pat.y[i] - pat.back[i];
        net += v * e.step;
        moment += v * e.step * pat.x[i];
    }
    EXPECT_NEAR(net, 500, 1e-6);
    EXPECT_NEAR(moment / net, pos.tth - 0.03, 1e-9);
    EXPECT_NEAR(pat.back.front(), 10 - 2 + 1 - 0.5 + 0.25 - 0.125, 1e-12);
    EXPECT_NEAR(pat.back.back(), 10 + 2 + 1 + 0.5 + 0.25 + 0.125, 1e-12);
}

// The asymmetry raises the low-angle side below RLIM; the doublet's second
// component carries ratio times the area, corrected by the factors' ratio.
TEST(Pattern, AsymmetryAndDoublet) {
    synth::Experiment e;
    e.shape = synth::GAUSS;
    e.lambda1 = 1.540560, e.lambda2 = 1.544390, e.ratio = 0.5;
    e.start = 27.0, e.step = 0.001953125, e.npoints = 1537;
    e.rlim = 40;
    synth::Phase p;
    p.cell = {5.4309, 5.4309, 5.4309, 90, 90, 90};
    p.centring = 'F';
    p.W = 0.01;
    p.asym = 0.5;
    p.areas = {500};
    std::vector<synth::Phase> ph{p};
    auto pat = synth::make_pattern(e, ph);
    ASSERT_EQ(ph[0].positions.size(), 2u);
    const auto& a = ph[0].positions[0];
    const auto& b = ph[0].positions[1];
    EXPECT_EQ(b.comp, 2);
    const double deg = std::numbers::pi / 180;
    double lp1 = synth::lorentz_pol(3, 26.6, 0, a.tth / 2 * deg), lp2 = synth::lorentz_pol(3, 26.6, 0, b.tth / 2 * deg);
    EXPECT_NEAR(b.area, 0.5 * 500 * lp2 / lp1, 1e-9);
    // Values 0.05 below and above the first component.
    auto at = [&](double x) { return pat.y[size_t(std::lround((x - e.start) / e.step))]; };
    double t = std::tan(a.tth / 2 * deg);
    double lo = std::floor((a.tth - 0.05 - e.start) / e.step) * e.step + e.start;
    double D = lo - a.tth;
    // Both components lie below RLIM: the second one is raised on its low side as well.
    double Db = lo - b.tth, tb = std::tan(b.tth / 2 * deg);
    EXPECT_NEAR(at(lo), 500 * (1 + 0.5 * D * D / t) * synth::shape_value(synth::GAUSS, D / 0.1, 0, 0) / 0.1 +
                            b.area * (1 + 0.5 * Db * Db / tb) *
                                synth::shape_value(synth::GAUSS, Db / b.fwhm, 0, 0) / b.fwhm,
                1e-9);
    // Above the first component its high side is lowered.
    double hi = std::ceil((a.tth + 0.05 - e.start) / e.step) * e.step + e.start;
    double Dh = hi - a.tth, Dhb = hi - b.tth;
    double sb = Dhb > 0 ? 1 : -1;
    EXPECT_NEAR(at(hi), 500 * (1 - 0.5 * Dh * Dh / t) * synth::shape_value(synth::GAUSS, Dh / 0.1, 0, 0) / 0.1 +
                            b.area * (1 - 0.5 * sb * Dhb * Dhb / tb) *
                                synth::shape_value(synth::GAUSS, Dhb / b.fwhm, 0, 0) / b.fwhm,
                1e-9);
}

}  // namespace
