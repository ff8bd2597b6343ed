// The final listing: every layout against listings written out by hand, the
// FWHM at the three listing angles with its standard deviation, fixed and
// refined parameters, and the agreement factors where they are not defined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "refine/slots.h"
#include "report/outlas.h"
#include "testutil.h"
#include "textio/units.h"

using namespace korvan;
using korvan_test::capture;
using korvan_test::fixture;
using korvan_test::read_file;

namespace {

// The refinement state the listing reads, as the last close-out leaves it.
struct State {
    Array<int32_t, 3> IMO;
    int32_t MAXS = 0;
    Array<float, 30> RELAX;
    Array<Text<4>, 3> PHSNM;
    int32_t NPHASE = 1, NPROF = 1, IBAC = 0;
    Array<float, 6, 3> GITTER;
    Array<float, 10> GLB, AGLB;
    Array<int32_t, 10> LGLB;
    Array<float, NPAR, 3> PAR, APAR;
    Array<int32_t, NPAR, 3> LPAR;
    std::unique_ptr<Array<float, 500, 500>> RJAC = std::make_unique<Array<float, 500, 500>>();
    Array<float, 500> VX;
    int32_t NUM = 0;
    float SWOBS = 0, CHISQ = 0, RP = 0, RWP = 0;
    int32_t ICYCLE = 0;

    State() {
        for (int32_t J = 1; J <= 30; ++J) RELAX(J) = 1.0F;
        for (int32_t J = 1; J <= 10; ++J) AGLB(J) = 1.0F;
        for (int32_t IP = 1; IP <= 3; ++IP)
            for (int32_t J = 1; J <= NPAR; ++J) APAR(J, IP) = 1.0F;
    }
    // Variable K with standard deviation SD and last solution X.
    void var(int32_t K, float SD, float X) {
        (*RJAC)(K, K) = SD * SD;
        VX(K) = X;
    }
    // An orthogonal cell a, b, c of phase IP, in reciprocal form.
    void cell(int32_t IP, float A, float B, float C) {
        PAR(14, IP) = 1.0F / A;
        PAR(15, IP) = 1.0F / B;
        PAR(16, IP) = 1.0F / C;
        GITTER(1, IP) = A;
        GITTER(2, IP) = B;
        GITTER(3, IP) = C;
        for (int32_t I = 4; I <= 6; ++I) GITTER(I, IP) = 90.0F;
    }
    std::string list() {
        return capture([&] {
                   OUTLAS_P(SCREEN, ICYCLE, {.IMO = IMO, .MAXS = MAXS, .RELAX = RELAX, .PHSNM = PHSNM,
                             .NPHASE = NPHASE, .NPROF = NPROF, .IBAC = IBAC, .GITTER = GITTER, .GLB = GLB,
                             .AGLB = AGLB, .LGLB = LGLB, .PAR = PAR, .APAR = APAR, .LPAR = LPAR, .RJAC = *RJAC,
                             .VX = VX, .NUM = NUM, .SWOBS = SWOBS, .CHISQ = CHISQ, .RP = RP, .RWP = RWP,
                             .LPHASE = 3, .MSZ = 500});
               })
            .screen;
    }
};

// Two phases, the second modulated, profile function 5, refined background.
State two_phases() {
    State s;
    s.ICYCLE = 7;
    s.NPHASE = 2;
    s.NPROF = 5;
    s.IBAC = 0;
    s.MAXS = 8;
    s.PHSNM(1) = "Cub1";
    s.PHSNM(2) = "Mod2";
    s.IMO(2) = 1;

    // Phase 1: cubic a = 4 refined (a*, b*, c* on variable 1); the cell
    // stored by the last close-out is 3.999.
    s.cell(1, 4.0F, 4.0F, 4.0F);
    for (int32_t J = 14; J <= 16; ++J) s.LPAR(J, 1) = 1;
    s.var(1, 1.0E-4F, 2.0E-5F);
    for (int32_t I = 1; I <= 3; ++I) s.GITTER(I, 1) = 3.999F;
    // Skewness on variable 4, excess fixed.
    s.PAR(1, 1) = 0.125F;
    s.LPAR(1, 1) = 4;
    s.var(4, 0.02F, 0.05F);
    s.PAR(2, 1) = -0.0625F;
    // Asymmetry fixed.
    s.PAR(3, 1) = 0.34567F;
    // U on variable 2 (relaxation 0.5), V tied to it with -0.5, W on 3.
    s.PAR(8, 1) = 0.01F;
    s.PAR(9, 1) = -0.01F;
    s.PAR(10, 1) = 0.01F;
    s.LPAR(8, 1) = 2;
    s.LPAR(9, 1) = 2;
    s.APAR(9, 1) = -0.5F;
    s.LPAR(10, 1) = 3;
    s.RELAX(8) = 0.5F;
    s.var(2, 0.002F, 0.003F);
    s.var(3, 0.001F, -0.0004F);

    // Phase 2: orthorhombic 5 x 8 x 10, fixed; the FWHM has no root at 100
    // degrees; q2 refined on variable 7.
    s.cell(2, 5.0F, 8.0F, 10.0F);
    s.PAR(1, 2) = -1.5F;
    s.PAR(2, 2) = 2.25F;
    s.PAR(3, 2) = 1.0F;
    s.PAR(8, 2) = 0.2F;
    s.PAR(9, 2) = -0.5F;
    s.PAR(10, 2) = 0.3F;
    s.PAR(11, 2) = 0.0F;
    s.PAR(12, 2) = 0.5F;
    s.PAR(13, 2) = 0.123F;
    s.LPAR(12, 2) = 7;
    s.var(7, 1.0E-4F, 2.0E-5F);

    // Globals: zeropoint on variable 5, t1 fixed, t2 on variable 8 (also the
    // last variable), c0 on 6 (relaxation 0.8), c1 fixed; the wavelength's
    // code lies above MAXS, so it counts as fixed.
    s.GLB(1) = 0.0375F;
    s.LGLB(1) = 5;
    s.var(5, 0.005F, -0.01F);
    s.GLB(2) = 1.25E-3F;
    s.GLB(3) = -2.5E-6F;
    s.LGLB(3) = 8;
    s.var(8, 1.0E-7F, 3.0E-7F);
    s.GLB(4) = 123.45F;
    s.LGLB(4) = 6;
    s.RELAX(24) = 0.8F;
    s.var(6, 1.5F, 3.0F);
    s.GLB(5) = -4.5F;
    s.GLB(10) = 1.540598F;
    s.LGLB(10) = 9;
    (*s.RJAC)(9, 9) = 1.0F;
    s.VX(9) = 1.0F;

    s.NUM = 1000;
    s.CHISQ = 1100.0F;
    s.SWOBS = 1.0E6F;
    s.RP = 12.345F;
    s.RWP = 15.5F;
    return s;
}

}  // namespace

TEST(Outlas, TwoPhasesWithModulationAndRefinedBackgroundMatchTheWrittenListing) {
    EXPECT_EQ(two_phases().list(), read_file(fixture("listing/two_phases.txt")));
}

TEST(Outlas, PlainProfileAndFixedBackgroundHaveNoShapeLineNoBackgroundBlock) {
    State s = two_phases();
    s.NPHASE = 1;
    s.NPROF = 1;
    s.IBAC = 1;
    EXPECT_EQ(s.list(), read_file(fixture("listing/one_phase_fixed_background.txt")));
}

TEST(Outlas, ShapeLinesFollowTheProfileFunction) {
    struct Case {
        int32_t NPROF;
        std::string line;  // "" when none
    };
    for (const Case& c : {Case{1, ""}, Case{2, ""}, Case{3, ""}, Case{4, ""}, Case{8, ""},
                          Case{5, "  Skewness =     .125    .020    .050"},
                          Case{6, "  Eta (Pseudo-Voigt) =    .1250   .0200   .0500"},
                          Case{7, "  Pearson-M =    .1250   .0200   .0500"}}) {
        State s = two_phases();
        s.NPHASE = 1;
        s.NPROF = c.NPROF;
        const std::string text = s.list();
        if (c.line.empty()) {
            EXPECT_EQ(text.find("Skewness"), std::string::npos) << c.NPROF;
            EXPECT_EQ(text.find("Eta"), std::string::npos) << c.NPROF;
            EXPECT_EQ(text.find("Pearson"), std::string::npos) << c.NPROF;
            EXPECT_NE(text.find("  Phase  1: Cub1\n\n  Asymmetry parameter = "), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("\n\n" + c.line + "\n"), std::string::npos) << c.NPROF << "\n" << text;
        }
    }
}

TEST(Outlas, FwhmAtTheListingAngles) {
    struct Case {
        float TTH, U, V, W, SU, SV, SW;
        float FWHM, SFWHM;
    };
    // The expected deviations: sqrt(sU^2 t^4 + sV^2 t^2 + sW^2) / (2 FWHM).
    const double t20 = std::tan(10.0 * M_PI / 180.0);
    const double f20 = std::sqrt(0.01 * t20 * t20 - 0.01 * t20 + 0.01);
    const double s20 = std::sqrt(4e-6 * std::pow(t20, 4) + 1e-6 * t20 * t20 + 1e-6) / (2 * f20);
    for (const Case& c : {
             Case{20.0F, 0.01F, -0.01F, 0.01F, 0.002F, 0.001F, 0.001F, 0.092453F, static_cast<float>(s20)},
             Case{100.0F, 0.2F, -0.5F, 0.3F, 0.01F, 0.01F, 0.01F, -1.0F, -1.0F},  // no root: -1 and -1
             Case{60.0F, 0.0F, 0.0F, 0.0F, 0.01F, 0.01F, 0.01F, 0.0F, -1.0F},     // zero width: sd -1
             Case{60.0F, 0.0F, 0.0F, 0.04F, 0.0F, 0.0F, 0.0F, 0.2F, 0.0F},        // fixed: sd 0
         }) {
        float F = 7.0F, S = 7.0F;
        fwhm_at(c.TTH, c.U, c.V, c.W, c.SU, c.SV, c.SW, F, S);
        EXPECT_NEAR(F, c.FWHM, 2e-6) << c.TTH << " " << c.U;
        EXPECT_NEAR(S, c.SFWHM, 1e-6) << c.TTH << " " << c.U;
    }
}

namespace {

// The FWHM of profile 9 worked in double precision from the published
// polynomial (P. Thompson, D. E. Cox and J. B. Hastings, J. Appl. Cryst. 20
// (1987) 79, eq. 4): FWHM^5 = sum of c_k G^(5-k) L^k, with G the Caglioti
// FWHM and L = X tan + Y / cos (none where below 0).
double tch_oracle(double TTH, const double P[5]) {
    const double th = TTH * M_PI / 360.0, t = std::tan(th);
    const double G2 = P[0] * t * t + P[1] * t + P[2];
    if (G2 < 0) return -1.0;
    const double G = std::sqrt(G2), L = std::max(0.0, P[3] * t + P[4] / std::cos(th));
    const double c[6] = {1.0, 2.69269, 2.42843, 4.47163, 0.07842, 1.0};
    double F5 = 0;
    for (int k = 0; k <= 5; ++k) F5 += c[k] * std::pow(G, 5 - k) * std::pow(L, k);
    return std::pow(F5, 0.2);
}

// Its standard deviation from those of U, V, W, X, Y without correlations:
// the partial derivatives by central differences.
double tch_oracle_sd(double TTH, const double P[5], const double SD[5]) {
    double var = 0;
    for (int j = 0; j < 5; ++j) {
        double up[5], dn[5];
        for (int i = 0; i < 5; ++i) up[i] = dn[i] = P[i];
        const double h = 1e-7;
        up[j] += h;
        dn[j] -= h;
        const double d = (tch_oracle(TTH, up) - tch_oracle(TTH, dn)) / (2 * h);
        var += d * d * SD[j] * SD[j];
    }
    return std::sqrt(var);
}

// Phase 1 of two_phases with Lorentzian widths X, Y: X on variable 1 of the
// standard deviation SX, Y fixed or on variable 6 (SY).
State profile9(float X, float Y, float SX, float SY) {
    State s = two_phases();
    s.NPHASE = 1;
    s.NPROF = 9;
    s.PAR(PAR_TCHX, 1) = X;
    s.PAR(PAR_TCHY, 1) = Y;
    s.LPAR(PAR_TCHX, 1) = 4;
    s.var(4, SX, 0.0F);
    s.PAR(1, 1) = 0.0F;
    s.LPAR(1, 1) = 0;
    if (SY > 0.0F) {
        s.LPAR(PAR_TCHY, 1) = 6;
        s.LGLB(4) = 0;
        s.var(6, SY, 0.0F);
    }
    return s;
}

}  // namespace

TEST(Outlas, FwhmOfProfile9IsTheCombinedWidth) {
    struct Case {
        float TTH;
        double P[5], SD[5];
        const char* what;
    };
    for (const Case& c : {
             Case{20.0F, {0.01, -0.01, 0.01, 0.02, 0.01}, {0.002, 0.001, 0.001, 0.003, 0.002}, "both"},
             Case{60.0F, {0.004, -0.002, 0.003, 0.0, 0.05}, {0.0, 0.0, 0.0005, 0.0, 0.004}, "Y only"},
             Case{100.0F, {0.002, 0.0, 0.0001, 0.08, 0.0}, {0.0003, 0.0, 0.0, 0.01, 0.0}, "mostly Lorentzian"},
             Case{140.0F, {0.0, 0.0, 0.0, 0.03, 0.0}, {0.0, 0.0, 0.0, 0.0, 0.0}, "Lorentzian alone, fixed"},
             Case{60.0F, {0.01, -0.005, 0.004, -0.5, 0.01}, {0.001, 0.001, 0.001, 0.1, 0.1}, "L below 0: G"},
         }) {
        const tch_widths P{float(c.P[0]), float(c.P[1]), float(c.P[2]), float(c.P[3]), float(c.P[4])};
        const tch_widths SD{float(c.SD[0]), float(c.SD[1]), float(c.SD[2]), float(c.SD[3]), float(c.SD[4])};
        float F = 7.0F, S = 7.0F;
        tch_fwhm_at(c.TTH, P, SD, F, S);
        const double want = tch_oracle(c.TTH, c.P);
        EXPECT_NEAR(F, want, 2e-6 * want + 1e-7) << c.what;
        const bool gaussian_zero = c.P[0] == 0 && c.P[1] == 0 && c.P[2] == 0;
        if (gaussian_zero) {
            EXPECT_EQ(S, -1.0F) << c.what;  // the Gaussian part has no derivative there
        } else {
            const double sd = tch_oracle_sd(c.TTH, c.P, c.SD);
            EXPECT_NEAR(S, sd, 1e-4 * sd + 1e-7) << c.what;
        }
    }
    // A Gaussian square below 0: -1 and -1, as for the other profiles.
    float F = 7.0F, S = 7.0F;
    tch_fwhm_at(100.0F, {0.2F, -0.5F, 0.3F, 0.01F, 0.01F}, {}, F, S);
    EXPECT_EQ(F, -1.0F);
    EXPECT_EQ(S, -1.0F);
}

TEST(Outlas, ListingOfProfile9GivesTheCombinedFwhm) {
    // The numbers of the FWHM column at 20, 60 and 100 degrees against the
    // worked combination; profile 6 of the same state keeps the Gaussian.
    State s = profile9(0.03F, 0.015F, 0.004F, 0.002F);
    const std::string text = s.list();
    const std::string head = "Halfwidth parameters:                    2-Theta     Fwhm     SFwhm\n";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    const double P[5] = {0.01F, -0.01F, 0.01F, 0.03F, 0.015F};
    // U on variable 2 (V tied to it, the listing treats them apart), W on 3.
    const double SD[5] = {0.002F, 0.001F, 0.001F, 0.004F, 0.002F};
    std::istringstream lines(text.substr(at + head.size()));
    const double TTH[3] = {20.0, 60.0, 100.0};
    for (double tth : TTH) {
        std::string line;
        std::getline(lines, line);
        ASSERT_GE(line.size(), 70U) << line;
        EXPECT_EQ(std::stod(line.substr(44, 6)), tth) << line;
        EXPECT_NEAR(std::stod(line.substr(51, 10)), tch_oracle(tth, P), 6e-7) << line;
        EXPECT_NEAR(std::stod(line.substr(61, 10)), tch_oracle_sd(tth, P, SD), 1.5e-6) << line;
    }
    s.NPROF = 6;
    const std::string pv = s.list();
    EXPECT_NE(pv.find("  U =    .010000   .002000   .001500         20.00    .092453 "), std::string::npos) << pv;
}

TEST(Outlas, UndefinedAgreementFactorsPrintZerosAndSaySo) {
    struct Case {
        int32_t NUM, MAXS;
        float SWOBS;
        std::string np_line, note;
    };
    for (const Case& c : {
             Case{8, 8, 1.0E6F, "  N-P =        0     Gof =      .00     Nsig =      .00",
                  "  (N-P <= 0: Rexp, Gof and Nsig are not defined and shown as 0)"},
             Case{5, 8, 1.0E6F, "  N-P =       -3     Gof =      .00     Nsig =      .00",
                  "  (N-P <= 0: Rexp, Gof and Nsig are not defined and shown as 0)"},
             Case{1000, 8, 0.0F, "  N-P =      992     Gof =     1.05     Nsig =     2.42",
                  "  (no observed intensity: Rexp is not defined and shown as 0)"},
         }) {
        State s = two_phases();
        s.NUM = c.NUM;
        s.MAXS = c.MAXS;
        s.SWOBS = c.SWOBS;
        if (c.SWOBS == 0.0F) {
            s.RP = std::numeric_limits<float>::quiet_NaN();  // 0 / 0 in the cycle
            s.RWP = std::numeric_limits<float>::infinity();
            EXPECT_NE(s.list().find("  Rp  =      .00     Rwp =      .00     Rexp =      .00\n"), std::string::npos);
        }
        const std::string text = s.list();
        EXPECT_NE(text.find("     Rexp =      .00\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.np_line + "\n" + c.note + "\n\n  Res = "), std::string::npos) << text;
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
    }
}

TEST(Outlas, NothingIsChanged) {
    State s = two_phases();
    const State before = two_phases();
    s.list();
    for (int32_t IP = 1; IP <= 2; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) EXPECT_EQ(s.PAR(J, IP), before.PAR(J, IP));
    for (int32_t IP = 1; IP <= 2; ++IP)
        for (int32_t I = 1; I <= 6; ++I) EXPECT_EQ(s.GITTER(I, IP), before.GITTER(I, IP));
    for (int32_t J = 1; J <= 10; ++J) EXPECT_EQ(s.GLB(J), before.GLB(J));
}
