// The final listing: every layout against listings written out by hand, the
// FWHM at the three listing angles with its standard deviation, fixed and
// refined parameters, and the agreement factors where they are not defined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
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
