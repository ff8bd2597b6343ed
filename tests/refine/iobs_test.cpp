// Observed intensities shared out on synthetic patterns whose peaks are
// drawn here, apart from the program's profile code: isolated and
// overlapping reflections, noise, excluded regions, the last point, negative
// shares; the list of calculated and observed intensities; the Bragg R
// factors, where they are defined and where not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "refine/iobs.h"
#include "reflections/hklcode.h"
#include "testutil.h"
#include "textio/units.h"
#include "textio/consts.h"

using namespace korvan;
using korvan_test::capture;
using korvan_test::lines_of;
using korvan_test::read_file;
using korvan_test::scratch_dir;

namespace {

// A Gaussian of unit area and unit FWHM.
double gauss(double x) { return 2.0 * std::sqrt(std::log(2.0) / M_PI) * std::exp(-4.0 * std::log(2.0) * x * x); }

struct Refl {
    double tth;    // 2-theta, degrees
    double fwhm;   // degrees
    double itrue;  // the intensity the observed pattern is drawn with
    double icalc;  // the intensity of the model
    double dtrue = 0.0;  // how far the true peak lies from the model's
};

// A measured pattern from A to B in steps of S over a flat background BG,
// observed = background + true peaks, calculated = background + model
// peaks, with MIT as the assignment leaves it (1 inside a window of half
// width WDT FWHM, -1 in an excluded region, 0 elsewhere).
struct Synth {
    double A = 20.0, B = 40.0, S = 0.01, BG = 50.0;
    float WDT = 4.0F, RLIM = 0.0F;
    std::vector<Refl> refl;
    std::vector<std::pair<float, float>> excl;
    Array<float, 10> T;  // zeropoint and peak shift (0 unless set)
    bool noise = false;

    std::unique_ptr<Array<float, 10000>> OBS = std::make_unique<Array<float, 10000>>();
    std::unique_ptr<Array<float, 10000>> CALC = std::make_unique<Array<float, 10000>>();
    std::unique_ptr<Array<float, 10000>> BAC = std::make_unique<Array<float, 10000>>();
    std::unique_ptr<Array<float, 10000>> THE = std::make_unique<Array<float, 10000>>();
    Array<int32_t, 10000> MIT;
    int32_t IZAHL = 0;
    Array<float, 2, 30> EXCL;
    int32_t IEXCL = 0;
    Array<float, 1000> THETA, HWB, RINT, RIOBS;

    double true_net(double x) const {
        double y = 0;
        for (const Refl& r : refl) y += r.itrue * gauss((x - r.tth - r.dtrue) / r.fwhm) / r.fwhm;
        return y;
    }
    double model_net(double x) const {
        double y = 0;
        for (const Refl& r : refl) y += r.icalc * gauss((x - r.tth) / r.fwhm) / r.fwhm;
        return y;
    }
    double corr(double x) const { return x + T(1) + T(2) * x + T(3) * x * x; }

    void build() {
        std::mt19937 gen(12345);
        IZAHL = static_cast<int32_t>(std::lround((B - A) / S)) + 1;
        for (int32_t i = 1; i <= IZAHL; ++i) {
            const double x = A + S * (i - 1);
            const double xc = corr(x);
            (*THE)(i) = static_cast<float>(x);
            double o = BG + true_net(xc);
            if (noise) o = std::normal_distribution<double>(o, std::sqrt(o))(gen);
            (*OBS)(i) = static_cast<float>(o);
            (*CALC)(i) = static_cast<float>(BG + model_net(xc));
            (*BAC)(i) = static_cast<float>(BG);
            MIT(i) = 0;
            for (const Refl& r : refl)
                if (std::abs(xc - r.tth) <= WDT * r.fwhm) MIT(i) = 1;
            for (const auto& e : excl)
                if (e.first < x && x < e.second) MIT(i) = -1;
        }
        IEXCL = static_cast<int32_t>(excl.size());
        for (int32_t j = 1; j <= IEXCL; ++j) {
            EXCL(1, j) = excl[j - 1].first;
            EXCL(2, j) = excl[j - 1].second;
        }
        for (size_t k = 0; k < refl.size(); ++k) {
            const int32_t I = static_cast<int32_t>(k) + 1;
            THETA(I) = static_cast<float>(refl[k].tth / 114.59155);
            HWB(I) = static_cast<float>(refl[k].fwhm);
            RINT(I) = static_cast<float>(refl[k].icalc);
            RIOBS(I) = 12345.0F;
        }
    }
    void share(float ASYM = 0.0F) {
        IOBSCALC({.NPROF = 1, .RLIM = RLIM, .WDT = WDT, .T = T, .ETA1 = 0.0F, .ETA2 = 0.0F, .ASYM = ASYM,
                  .OBS = *OBS, .CALC = *CALC, .BAC = *BAC, .THE = *THE, .MIT = MIT, .IZAHL = IZAHL,
                  .IDZ = 10000, .EXCL = EXCL, .IEXCL = IEXCL, .IEZ = 30, .THETA = THETA, .HWB = HWB,
                  .RINT = RINT, .RIOBS = RIOBS, .NHKL = static_cast<int32_t>(refl.size()), .IRS = 1000});
    }
    // The shares of a scan from the first point for every reflection.
    void share_by_scan(Array<float, 1000>& out, float ASYM = 0.0F) {
        out = RIOBS;
        iobscalc_reference({.NPROF = 1, .RLIM = RLIM, .WDT = WDT, .T = T, .ETA1 = 0.0F, .ETA2 = 0.0F,
                            .ASYM = ASYM, .OBS = *OBS, .CALC = *CALC, .BAC = *BAC, .THE = *THE, .MIT = MIT,
                            .IZAHL = IZAHL, .IDZ = 10000, .EXCL = EXCL, .IEXCL = IEXCL, .IEZ = 30,
                            .THETA = THETA, .HWB = HWB, .RINT = RINT, .RIOBS = out,
                            .NHKL = static_cast<int32_t>(refl.size()), .IRS = 1000});
    }
    // The standard deviation of reflection I's share from counting noise.
    double share_sd(int32_t I) const {
        const Refl& r = refl[I - 1];
        double v = 0;
        for (int32_t K = 1; K < IZAHL; ++K) {
            const double x = corr((*THE)(K));
            if (std::abs(x - r.tth) > WDT * r.fwhm || MIT(K) != 1) continue;
            const double w = r.icalc * gauss((x - r.tth) / r.fwhm) / r.fwhm * S / std::max(model_net(x), 1.0);
            v += w * w * (BG + true_net(x));
        }
        return std::sqrt(v);
    }
};

}  // namespace

TEST(Iobscalc, IsolatedReflectionsGetTheirTrueIntensityWhateverTheModel) {
    for (double scale : {1.0, 0.5, 3.0}) {
        Synth s;
        s.refl = {{25.0, 0.10, 1000.0, 1000.0 * scale}, {30.0, 0.15, 250.0, 250.0 * scale},
                  {35.0, 0.08, 4000.0, 4000.0 * scale}};
        s.build();
        s.share();
        for (int32_t I = 1; I <= 3; ++I) EXPECT_NEAR(s.RIOBS(I), s.refl[I - 1].itrue, 1e-3 * s.refl[I - 1].itrue) << I;
    }
}

TEST(Iobscalc, CoincidentReflectionsShareInTheRatioOfTheModel) {
    // Two reflections at one angle: the observed sum 3000 is divided 1 : 2 as
    // the model has it, whatever the true split.
    Synth s;
    s.refl = {{30.0, 0.1, 2000.0, 500.0}, {30.0, 0.1, 1000.0, 1000.0}};
    s.build();
    s.share();
    EXPECT_NEAR(s.RIOBS(1), 1000.0, 1.0);
    EXPECT_NEAR(s.RIOBS(2), 2000.0, 2.0);
    EXPECT_NEAR(s.RIOBS(2) / s.RIOBS(1), 2.0, 1e-4);
}

TEST(Iobscalc, OverlappingReflectionsOfACorrectModelGetTheirTrueIntensities) {
    // Half a width apart to two widths apart.
    for (double sep : {0.05, 0.1, 0.2}) {
        Synth s;
        s.refl = {{30.0, 0.1, 1500.0, 1500.0}, {30.0 + sep, 0.1, 600.0, 600.0}};
        s.build();
        s.share();
        EXPECT_NEAR(s.RIOBS(1), 1500.0, 1.5) << sep;
        EXPECT_NEAR(s.RIOBS(2), 600.0, 0.6) << sep;
    }
}

TEST(Iobscalc, OverlappingReflectionsOfAWrongModelShareThePointsInProportion) {
    // A wrong split of an overlapping pair: each point's net count divided
    // by the model's contributions there; the total is kept.
    Synth s;
    s.refl = {{30.0, 0.1, 1500.0, 600.0}, {30.1, 0.1, 600.0, 1500.0}};
    s.build();
    s.share();
    double want1 = 0, want2 = 0;
    for (int32_t K = 1; K < s.IZAHL; ++K) {
        if (s.MIT(K) != 1) continue;
        const double x = (*s.THE)(K);
        const double p1 = 600.0 * gauss((x - 30.0) / 0.1) / 0.1, p2 = 1500.0 * gauss((x - 30.1) / 0.1) / 0.1;
        const double net = s.true_net(x);
        const double den = std::max(p1 + p2, 1.0);
        if (std::abs(x - 30.0) <= 0.4) want1 += p1 * s.S * net / den;
        if (std::abs(x - 30.1) <= 0.4) want2 += p2 * s.S * net / den;
    }
    EXPECT_NEAR(s.RIOBS(1), want1, 1e-3 * want1);
    EXPECT_NEAR(s.RIOBS(2), want2, 1e-3 * want2);
    EXPECT_NEAR(s.RIOBS(1) + s.RIOBS(2), 2100.0, 2.1);
    EXPECT_GT(s.RIOBS(1), 600.0);  // pulled towards the truth, not the model
    EXPECT_LT(s.RIOBS(2), 1500.0);
}

TEST(Iobscalc, WithCountingNoiseWithinTheirStandardDeviations) {
    Synth s;
    s.noise = true;
    for (int i = 0; i < 12; ++i) s.refl.push_back({21.0 + 1.5 * i, 0.12, 300.0 + 250.0 * i, 300.0 + 250.0 * i});
    s.build();
    s.share();
    for (int32_t I = 1; I <= 12; ++I) {
        const double sd = s.share_sd(I);
        EXPECT_GT(sd, 1.0);
        EXPECT_NEAR(s.RIOBS(I), s.refl[I - 1].itrue, 4.0 * sd) << I;
    }
}

TEST(Iobscalc, ZeropointAndPeakShiftMoveThePointsNotTheReflections) {
    Synth s;
    s.T(1) = 0.07F;
    s.T(2) = 1.0E-3F;
    s.T(3) = -2.0E-5F;
    s.refl = {{26.0, 0.1, 900.0, 900.0}, {33.0, 0.1, 700.0, 700.0}};
    s.build();
    s.share();
    EXPECT_NEAR(s.RIOBS(1), 900.0, 0.9);
    EXPECT_NEAR(s.RIOBS(2), 700.0, 0.7);
}

TEST(Iobscalc, AReflectionInAnExcludedRegionIsMarkedAndTakesNothing) {
    Synth s;
    s.T(1) = 0.05F;
    // Region 1 holds reflection 2 only once its bounds are corrected; region 2
    // ends exactly at reflection 3 (the bounds are strict).
    s.excl = {{29.9F, 29.98F}, {34.0F - 0.05F - 0.3F, 34.0F - 0.05F}};
    s.refl = {{25.0, 0.1, 800.0, 800.0}, {30.0, 0.1, 500.0, 500.0}, {34.0, 0.1, 600.0, 600.0}};
    s.build();
    s.share();
    EXPECT_NEAR(s.RIOBS(1), 800.0, 0.8);
    EXPECT_EQ(s.RIOBS(2), -1.0F);
    // Reflection 3 is not excluded, but the points of its lower half are.
    EXPECT_GT(s.RIOBS(3), 250.0F);
    EXPECT_LT(s.RIOBS(3), 350.0F);
}

TEST(Iobscalc, ObservedBelowTheBackgroundGivesZero) {
    Synth s;
    s.refl = {{30.0, 0.1, 500.0, 500.0}};
    s.build();
    for (int32_t K = 1; K <= s.IZAHL; ++K) (*s.OBS)(K) = 20.0F;  // below the background of 50
    s.share();
    EXPECT_EQ(s.RIOBS(1), 0.0F);
}

TEST(Iobscalc, TheLastPointAndAStepReachingOutOfTheWindowGetNoShare) {
    // A reflection centred on the last measured point: only the points below
    // it, each with its successor inside the window, take part.
    Synth s;
    s.B = 30.0;
    s.refl = {{30.0, 0.1, 1000.0, 1000.0}};
    s.build();
    s.share();
    double want = 0;
    for (int32_t K = 1; K < s.IZAHL; ++K) {
        const double x = (*s.THE)(K), x1 = (*s.THE)(K + 1);
        if (x >= 29.6 - 1e-9 && x1 <= 30.0 + 1e-9) want += 1000.0 * gauss((x - 30.0) / 0.1) / 0.1 * (x1 - x);
    }
    EXPECT_NEAR(s.RIOBS(1), want, 1e-3 * want);
    // The lower half less half the peak point's step: the point on the peak
    // is the last one and takes nothing.
    EXPECT_NEAR(s.RIOBS(1), 500.0 - 0.5 * 1000.0 * gauss(0.0) / 0.1 * 0.01, 1.0);
}

TEST(Iobscalc, AWindowCutAtTheFirstPointStartsThere) {
    // A reflection 0.1 degrees above the first point, of FWHM 0.1: its
    // window (4 FWHM each side) is cut at the first point, which takes its
    // share like every other point (worked: the true peak over the steps
    // from 20.00 to 20.50).
    Synth s;
    s.refl = {{20.1, 0.1, 1000.0, 1000.0}};
    s.build();
    s.share();
    double want = 0;
    for (int32_t K = 1; K < s.IZAHL; ++K) {
        const double x = (*s.THE)(K), x1 = (*s.THE)(K + 1);
        if (x1 <= 20.5 + 1e-9) want += 1000.0 * gauss((x - 20.1) / 0.1) / 0.1 * (x1 - x);
    }
    EXPECT_NEAR(s.RIOBS(1), want, 1e-3 * want);
    // The first point's share alone is 0.6 % of it.
    EXPECT_GT(1000.0 * gauss(-1.0) / 0.1 * 0.01, 5e-3 * want);
}

TEST(Iobscalc, AWeakModelTailDividesByOneNotByItsValue) {
    // Model and observation far apart in height: where the model's net
    // count is below 1 the divisor is 1.
    Synth s;
    s.BG = 0.0;
    s.refl = {{30.0, 0.1, 1000.0, 0.005}};
    s.build();
    s.share();
    double want = 0;
    for (int32_t K = 1; K < s.IZAHL; ++K) {
        const double x = (*s.THE)(K);
        if (s.MIT(K) != 1 || std::abs(x - 30.0) > 0.4) continue;
        const double pc = 0.005 * gauss((x - 30.0) / 0.1) / 0.1;
        want += pc * s.S * s.true_net(x) / std::max(pc, 1.0);
    }
    EXPECT_NEAR(s.RIOBS(1), want, 1e-3 * want);
    EXPECT_LT(s.RIOBS(1), 60.0F);  // far below the 1000 a divisor of the model's value would give
}

TEST(Iobscalc, AsymmetryCountsOnlyBelowTheLimitAngle) {
    Synth a, b;
    for (Synth* s : {&a, &b}) {
        s->refl = {{30.004, 0.2, 1000.0, 1000.0, 0.1}};  // observed above the model
        s->build();
    }
    a.RLIM = 25.0F;  // the reflection lies above: no asymmetry
    a.share(0.5F);
    b.share(0.0F);
    EXPECT_EQ(a.RIOBS(1), b.RIOBS(1));
    a.RLIM = 35.0F;
    a.share(0.5F);
    // Each share weighted by 1 - ASYM sign(d) d^2 / tan(theta).
    const double tn = std::tan(30.004 / 114.59155);
    double want = 0;
    for (int32_t K = 1; K < a.IZAHL; ++K) {
        const double x = (*a.THE)(K), d = x - 30.004;
        if (a.MIT(K) != 1 || std::abs(d) > 0.8) continue;
        const double as = 1.0 - 0.5 * (d > 0 ? 1.0 : -1.0) * d * d / tn;
        want += 1000.0 * gauss(d / 0.2) / 0.2 * a.S * a.true_net(x) * as / std::max(a.model_net(x), 1.0);
    }
    EXPECT_NEAR(a.RIOBS(1), want, 1e-4 * want);
    EXPECT_GT(std::abs(a.RIOBS(1) - b.RIOBS(1)), 10.0 * 1e-4 * want);
}

// The shares of every reflection, bit for bit those of a scan from the
// first point: reflections out of angle order, windows cut by either end or
// outside the pattern, excluded regions, a peak-shift correction that folds
// the scale back (the corrected angles falling with the points), noise and
// asymmetry.
TEST(Iobscalc, EveryShareIsThatOfAScanFromTheFirstPoint) {
    struct Case {
        const char* what;
        float t0, t1, t2, asym, rlim;
        bool noise, excluded;
    };
    const Case cases[] = {
        {"no correction", 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, false, false},
        {"zeropoint and shift, noise", 0.07F, 1.0E-3F, -2.0E-5F, 0.0F, 0.0F, true, false},
        {"asymmetry below 32 degrees", 0.0F, 0.0F, 0.0F, 0.4F, 32.0F, true, false},
        {"excluded regions", 0.05F, 0.0F, 0.0F, 0.0F, 0.0F, false, true},
        // Corrected angles from -12 down to -12.5 (at 25 degrees), then up
        // to -8: the first point, whose step falls, is shared out to the
        // reflection at -11.8 whose window it cuts.
        {"a scale folded back", 0.0F, -2.0F, 0.02F, 0.0F, 0.0F, true, false},
    };
    for (const Case& c : cases) {
        Synth s;
        s.T(1) = c.t0, s.T(2) = c.t1, s.T(3) = c.t2;
        s.RLIM = c.rlim;
        s.noise = c.noise;
        s.refl = {{33.0, 0.1, 700.0, 650.0},  {20.05, 0.1, 900.0, 900.0}, {26.0, 0.3, 400.0, 420.0},
                  {26.1, 0.2, 300.0, 280.0},  {39.97, 0.1, 500.0, 500.0}, {45.0, 0.1, 100.0, 100.0},
                  {12.0, 0.1, 100.0, 100.0},  {30.0, 0.05, 800.0, 700.0}, {-11.0, 0.1, 600.0, 600.0},
                  {-9.5, 0.1, 400.0, 450.0},  {-11.8, 0.1, 500.0, 500.0}};
        if (c.excluded) s.excl = {{29.9F, 30.1F}, {25.95F, 26.02F}};
        s.build();
        Array<float, 1000> scan;
        s.share_by_scan(scan, c.asym);
        s.share(c.asym);
        int32_t shared = 0;
        for (size_t k = 1; k <= s.refl.size(); ++k) {
            const int32_t I = static_cast<int32_t>(k);
            EXPECT_EQ(std::memcmp(&s.RIOBS(I), &scan(I), sizeof(float)), 0)
                << c.what << ": reflection " << I << " " << s.RIOBS(I) << " " << scan(I);
            shared += s.RIOBS(I) > 0.0F;
        }
        EXPECT_GT(shared, 0) << c.what;
    }
}

TEST(Iobswrite, ListsCalculatedAndObservedLeavingOutExcludedReflections) {
    Array<int32_t, 1000> IREF, MULT;
    Array<float, 1000> THETA, RINT, RIOBS;
    IREF(1) = ICODHKL(1, 1, 0, 0, 1);
    IREF(2) = ICODHKL(2, 0, -1, 0, 2);
    IREF(3) = ICODHKL(1, 1, 1, -1, 1);
    MULT(1) = 12;
    MULT(2) = 6;
    MULT(3) = 24;
    THETA(1) = 20.0F / TTH_DEG;
    THETA(2) = 30.5F / TTH_DEG;
    THETA(3) = 41.25F / TTH_DEG;
    RINT(1) = 1234.5F;
    RINT(2) = 10.0F;
    RINT(3) = 99.99F;
    RIOBS(1) = 1200.25F;
    RIOBS(2) = -1.0F;
    RIOBS(3) = 0.0F;
    const auto plain = capture([&] { IOBSWRITE(SCREEN, 0, IREF, MULT, THETA, RINT, RIOBS, 3, 1000); });
    EXPECT_EQ(plain.screen,
              "\n"
              "   No. Co.     h   k   l  Mult    Pos.       Icalc        Iobs       Diff.\n"
              "     1   1     1   1   0    12  20.000     1234.50     1200.25      -34.25\n"
              "     3   1     1   1   1    24  41.250       99.99         .00      -99.99\n");
    const auto mod = capture([&] { IOBSWRITE(SCREEN, 1, IREF, MULT, THETA, RINT, RIOBS, 3, 1000); });
    EXPECT_EQ(mod.screen,
              "\n"
              "   No. Co.     h   k   l   n  Mult    Pos.       Icalc        Iobs       Diff.\n"
              "     1   1     1   1   0   0    12  20.000     1234.50     1200.25      -34.25\n"
              "     3   1     1   1   1  -1    24  41.250       99.99         .00      -99.99\n");
}

namespace {

// RBRAGG on the screen and into a CYCLE file; returns both texts.
std::pair<std::string, std::string> bragg(int32_t NPHASE, const std::vector<int32_t>& ic,
                                          const std::vector<float>& iobs, const std::vector<float>& icalc) {
    Array<float, 1000> RIOBS, RINT;
    Array<int32_t, 3> IC;
    for (size_t i = 0; i < iobs.size(); ++i) {
        RIOBS(static_cast<int32_t>(i) + 1) = iobs[i];
        RINT(static_cast<int32_t>(i) + 1) = icalc[i];
    }
    for (size_t p = 0; p < ic.size(); ++p) IC(static_cast<int32_t>(p) + 1) = ic[p];
    const auto file = scratch_dir("rbragg") / "r.cyc";
    EXPECT_TRUE(OPEN_REPLACE(4, file.string()));
    const auto o = capture([&] {
        RBRAGG(4, 1, NPHASE, 3, 1000, 1, RIOBS, RINT, IC);
        CLOSE(4);
    });
    return {o.screen, read_file(file)};
}

}  // namespace

TEST(Rbragg, OnePhaseOnTheScreenAndInTheCycleFile) {
    // |100 - 90| + |50 - 60| over 150, the excluded reflection not counted.
    const auto [screen, file] = bragg(1, {3}, {100.0F, -1.0F, 50.0F}, {90.0F, 5000.0F, 60.0F});
    EXPECT_EQ(screen, "\n  Derived BRAGG R-Factor =    13.33\n");
    EXPECT_EQ(file, screen);
}

TEST(Rbragg, SeveralPhasesOneLineEach) {
    const auto [screen, file] =
        bragg(3, {2, 1, 2}, {100.0F, 100.0F, 40.0F, 10.0F, 30.0F}, {100.0F, 80.0F, 50.0F, 10.0F, 30.0F});
    EXPECT_EQ(screen,
              "\n  Derived BRAGG R-Factor for phase  1 =    10.00\n"
              "\n  Derived BRAGG R-Factor for phase  2 =    25.00\n"
              "\n  Derived BRAGG R-Factor for phase  3 =      .00\n");
    EXPECT_EQ(file, screen);
}

TEST(Rbragg, APhaseWithoutObservedIntensityHasNoValue) {
    for (const auto& iobs : {std::vector<float>{0.0F, 0.0F}, std::vector<float>{-1.0F, -1.0F}}) {
        const auto [screen, file] = bragg(2, {2, 1}, {iobs[0], iobs[1], 20.0F}, {5.0F, 7.0F, 10.0F});
        EXPECT_EQ(screen,
                  "\n  Derived BRAGG R-Factor for phase  1 =    -1.00\n"
                  "  (not defined: the observed intensities of the phase sum to 0)\n"
                  "\n  Derived BRAGG R-Factor for phase  2 =    50.00\n");
        EXPECT_EQ(file, screen);
    }
    // A phase without reflections.
    const auto [screen, file] = bragg(1, {0}, {}, {});
    EXPECT_EQ(screen, "\n  Derived BRAGG R-Factor =    -1.00\n  (not defined: the observed intensities of the phase sum to 0)\n");
}

TEST(Rbragg, AReflectionObservedAtZeroStillCounts) {
    // |0 - 20| + |100 - 100| over 0 + 100: the reflection with nothing
    // observed (all its points at or below the background) is in the sums.
    const auto [screen, file] = bragg(1, {2}, {0.0F, 100.0F}, {20.0F, 100.0F});
    EXPECT_EQ(screen, "\n  Derived BRAGG R-Factor =    20.00\n");
}

TEST(Rbragg, SmallForTheRightModelLargeForAWrongOne) {
    auto rb = [](double wrong) {
        Synth s;
        s.noise = true;
        for (int i = 0; i < 10; ++i) {
            const double I = 500.0 + 300.0 * ((i * 7) % 5);
            // Pairs of overlapping reflections; a wrong model swaps each
            // pair's intensities.
            const double Ic = (i % 2 == 0) ? I * (1.0 - wrong) + 1500.0 * wrong : I;
            s.refl.push_back({21.0 + 1.7 * i, 0.1, I, Ic});
        }
        s.build();
        s.share();
        return bragg_r(s.RIOBS, s.RINT, 10);
    };
    const float right = rb(0.0), wrong = rb(1.0);
    EXPECT_LT(right, 2.0F);
    EXPECT_GT(wrong, 20.0F);
}
