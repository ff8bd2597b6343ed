// Reflections to points, the background polynomial and the peak sum at a
// point: window bounds, excluded regions, the corrected angle, the range of
// a point, the asymmetry limit.
#include <gtest/gtest.h>

#include <cmath>

#include "refine/pattern.h"
#include "refine/profil.h"
#include "refine/slots.h"
#include "textio/limits.h"
#include "textio/consts.h"

using namespace korvan;

namespace {

struct Table {
    Array<float, limits::IDZ> THE;
    Array<int32_t, 2, limits::LPHASE, limits::IDZ> KRR;
    Array<int32_t, limits::IDZ> MIT;
    Array<float, 10> GLB;
    Array<float, 2, limits::IEZ> EXCL;
    Array<float, limits::IRS> THETA, HWB;
    Array<int32_t, limits::LPHASE> IC;
    int32_t IEXCL = 0;
    float WDT = 2.0F, XMIN = 0.0F, XMAX = 180.0F;

    // Reflections of one phase at 2-theta T (degrees) with FWHM H.
    void refl(int32_t I, float T, float H) {
        THETA(I) = T / TTH_DEG;
        HWB(I) = H;
    }
    void assign(int32_t IZAHL, int32_t NPHASE) {
        ASSIGN(THE, KRR, MIT, IZAHL, limits::IDZ, limits::LPHASE, GLB, WDT, NPHASE, XMIN, XMAX, EXCL, IEXCL, limits::IEZ, THETA, HWB, IC, limits::IRS);
    }
};

}  // namespace

TEST(Assign, RangesOfPoints) {
    auto t = std::make_unique<Table>();
    // A broad at 30, B narrow at 30.5, C broad at 31 (windows 2 FWHM wide on each side).
    t->IC(1) = 3;
    t->refl(1, 30.0F, 0.5F);
    t->refl(2, 30.5F, 0.05F);
    t->refl(3, 31.0F, 0.5F);
    struct Case {
        float the;
        int32_t mit, first, last;
    };
    const Case cases[] = {
        {30.7F, 1, 1, 2},  // inside A and C, above B: A and B
        {30.35F, 1, 1, 1}, // below B's window: the scan ends at B, A alone
        {30.5F, 1, 1, 3},  // in all three
        {28.9F, 0, 0, 0},  // below every window
        {29.0F, 1, 1, 1},  // on the lower bound of A
        {32.1F, 0, 0, 0},  // above every window
    };
    for (const Case& c : cases) {
        t->THE(1) = c.the;
        t->assign(1, 1);
        EXPECT_EQ(t->MIT(1), c.mit) << c.the;
        EXPECT_EQ(t->KRR(1, 1, 1), c.first) << c.the;
        EXPECT_EQ(t->KRR(2, 1, 1), c.last) << c.the;
    }
}

TEST(Assign, ExcludedRegionsTheCorrectedAngleAndNoWidth) {
    auto t = std::make_unique<Table>();
    t->IC(1) = 1;
    t->refl(1, 30.0F, 0.5F);
    t->IEXCL = 1;
    t->EXCL(1, 1) = 29.5F;
    t->EXCL(2, 1) = 29.8F;
    t->THE(1) = 29.5F;   // on the bound: not excluded
    t->THE(2) = 29.6F;   // inside: excluded although a reflection reaches it
    t->THE(3) = 29.8F;
    t->assign(3, 1);
    EXPECT_EQ(t->MIT(1), 1);
    EXPECT_EQ(t->MIT(2), -1);
    EXPECT_EQ(t->KRR(1, 1, 2), 0);
    EXPECT_EQ(t->MIT(3), 1);
    // A zeropoint of 0.1 compares a point at 28.95 as 29.05: inside the window from 29.
    t->IEXCL = 0;
    t->THE(1) = 28.95F;
    t->assign(1, 1);
    EXPECT_EQ(t->MIT(1), 0);
    t->GLB(GLB_T0) = 0.1F;
    t->assign(1, 1);
    EXPECT_EQ(t->MIT(1), 1);
    // Without a window only the reflection's own angle is inside.
    t->GLB(GLB_T0) = 0.0F;
    t->WDT = 0.0F;
    t->THE(1) = 30.0001F;
    t->THE(2) = 30.0F;
    t->refl(1, 30.0F, 0.5F);
    t->THE(2) = t->THETA(1) * TTH_DEG;
    t->assign(2, 1);
    EXPECT_EQ(t->MIT(1), 0);
    EXPECT_EQ(t->MIT(2), 1);
}

TEST(Assign, PhasesAreScannedEachInItsPart) {
    auto t = std::make_unique<Table>();
    t->IC(1) = 2;
    t->IC(2) = 2;
    t->refl(1, 30.0F, 0.2F);
    t->refl(2, 40.0F, 0.2F);
    t->refl(3, 35.0F, 0.2F);
    t->refl(4, 40.1F, 0.2F);
    t->THE(1) = 29.9F;
    t->THE(2) = 34.9F;
    t->THE(3) = 40.05F;
    t->assign(3, 2);
    EXPECT_EQ(t->KRR(1, 1, 1), 1);
    EXPECT_EQ(t->KRR(1, 2, 1), 0);
    EXPECT_EQ(t->KRR(1, 1, 2), 0);
    EXPECT_EQ(t->KRR(1, 2, 2), 3);
    EXPECT_EQ(t->KRR(1, 1, 3), 2);
    EXPECT_EQ(t->KRR(1, 2, 3), 4);
}

TEST(Backgr, EndsOfTheRangeAndDerivatives) {
    Array<float, NGLOBAL> GLB, AGLB;
    Array<int32_t, NGLOBAL> LGLB;
    Array<float, limits::MSZ> DERIV;
    for (int32_t j = 0; j < 6; ++j) {
        GLB(GLB_C0 + j) = static_cast<float>(j + 1);
        LGLB(GLB_C0 + j) = j + 1;
        AGLB(GLB_C0 + j) = 1.0F;
    }
    float B = 0;
    BACKGR(B, 20.0F, 20.0F, 80.0F, GLB, LGLB, AGLB, DERIV, 6, limits::MSZ);
    EXPECT_FLOAT_EQ(B, 1 - 2 + 3 - 4 + 5 - 6);
    for (int32_t j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(DERIV(j + 1), j % 2 ? -1.0F : 1.0F);
    BACKGR(B, 80.0F, 20.0F, 80.0F, GLB, LGLB, AGLB, DERIV, 6, limits::MSZ);
    EXPECT_FLOAT_EQ(B, 21.0F);
    // A range of no width puts every point in its middle: c0, finite.
    BACKGR(B, 50.0F, 50.0F, 50.0F, GLB, LGLB, AGLB, DERIV, 6, limits::MSZ);
    EXPECT_FLOAT_EQ(B, 1.0F);
}

TEST(Calcxn, AsymmetryUpToItsLimitAndNotAtThePeak) {
    // One reflection at 2-theta T, asymmetry 0.1; the peak sum at a point
    // 0.05 below it, with the limit just below, at and above T.
    Array<int32_t, 2, limits::LPHASE> KRR;
    Array<int32_t, NGLOBAL> LGLB;
    Array<float, NPAR, limits::LPHASE> PAR;
    Array<int32_t, NPAR, limits::LPHASE> LPAR;
    Array<int32_t, limits::IRS> LINT;
    static Array<float, limits::MSZ, limits::IRS> DERSTO;
    Array<float, limits::MSZ> DERIV;
    Array<float, limits::IRS> TANN, THETA, HWB, CORINT;
    KRR(1, 1) = KRR(2, 1) = 1;
    PAR(PAR_ASYM, 1) = 0.1F;
    THETA(1) = 0.3F;
    TANN(1) = std::tan(0.3F);
    HWB(1) = 0.1F;
    CORINT(1) = 1000.0F;
    const float T = THETA(1) * TTH_DEG;
    LPAR(PAR_ASYM, 1) = 1;
    DERSTO(1, 1) = 1000.0F;
    auto peak = [&](float RLIM, float at, float& D) {
        float Y = 0.0F;
        DERIV(1) = 0.0F;
        CALCXN_P(Y, at, at, KRR, {.NPROF = 1, .NPHASE = 1, .LPHASE = limits::LPHASE, .RLIM = RLIM, .LGLB = LGLB,
                  .PAR = PAR, .LPAR = LPAR, .LINT = LINT, .DERSTO = DERSTO, .DERIV = DERIV, .MAXS = 1,
                  .MSZ = limits::MSZ, .TANN = TANN, .THETA = THETA, .HWB = HWB, .CORINT = CORINT,
                  .IRS = limits::IRS});
        D = DERIV(1);
        return Y;
    };
    float D0, D1, D2;
    const float below = peak(T - 0.001F, T - 0.05F, D0), at = peak(T, T - 0.05F, D1), above = peak(T + 1.0F, T - 0.05F, D2);
    EXPECT_EQ(D0, 0.0F);  // above the limit: no asymmetry
    EXPECT_GT(at, below); // a positive parameter raises the low-angle side
    EXPECT_EQ(at, above);
    EXPECT_GT(D1, 0.0F);
    // At the reflection's own angle the factor is 1 and its derivative 0.
    float Dc;
    float X = 0.0F, P = 0.0F;
    Array<float, 3> DP;
    PROFIL(1, X, 0.0F, 0.0F, P, DP, 3);
    EXPECT_FLOAT_EQ(peak(T + 1.0F, T, Dc), 1000.0F * P / 0.1F);
    EXPECT_EQ(Dc, 0.0F);
}
