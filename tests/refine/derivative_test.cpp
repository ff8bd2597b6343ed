// Every analytic derivative against a central finite difference: the peak
// shapes by their argument and shape parameters, and the calculated pattern
// by every kind of variable (see pattern_fixture.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
    // tails of shapes 1 and 6 are held constant from |X| = 2.88 on, where
    // the derivative of the held part is 0.
    const Case cases[] = {
        {1, 0.0F, 0, 0},     {1, 0.3F, 0, 0},     {1, -0.9F, 0, 0},    {1, 2.2F, 0, 0},     {1, 4.0F, 0, 0},     {1, -40.0F, 0, 0},
        {2, 0.0F, 0, 0},     {2, 0.4F, 0, 0},     {2, -3.0F, 0, 0},    {2, 12.0F, 0, 0},
        {3, 0.2F, 0, 0},     {3, -1.3F, 0, 0},    {3, 6.0F, 0, 0},
        {4, 0.2F, 0, 0},     {4, -1.3F, 0, 0},    {4, 6.0F, 0, 0},
        {5, 0.0F, 0, 0},     {5, 0.3F, 0.05F, 0.02F},  {5, -0.6F, -0.08F, 0.03F}, {5, 1.2F, 0.1F, -0.02F},
        {5, 2.0F, 0.02F, 0.01F},
        {6, 0.0F, 0.5F, 0},  {6, 0.35F, 0.2F, 0}, {6, -1.4F, 0.8F, 0}, {6, 2.5F, 0.0F, 0}, {6, 6.0F, 1.0F, 0}, {6, -9.0F, 0.3F, 0}, {6, 150.0F, 0.6F, 0},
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

// ---------------------------------------------------------------------------
// The calculated pattern: every variable of several set-ups, each against a
// central difference of the pattern itself (parameters shifted by
// multiplier times the step, the reflection table and the point assignment
// rebuilt as a cycle does).

#include "pattern_fixture.h"

namespace {

using korvan::testing::Pattern;

struct Var {
    const char* what;
    int32_t K;
    double h;  // step of the variable, a power of two
};

struct Case {
    const char* name;
    std::unique_ptr<Pattern> (*make)(std::vector<Var>&);
};

const double CUBIC[6] = {5.4309, 5.4309, 5.4309, 90, 90, 90};
const double HEXA[6] = {4.9134, 4.9134, 5.4052, 90, 90, 120};
const double TRICL[6] = {5.12, 6.03, 7.31, 84.0, 97.0, 103.0};
const double MONO[6] = {6.4, 5.2, 7.9, 90, 104.5, 90};
const double TETRA[6] = {4.59, 4.59, 2.96, 90, 90, 90};

// The capacities the set-ups are made with: the classic ones unless a test
// raises them.
Capacities setup_capacities;
std::unique_ptr<Pattern> fresh() { return korvan::testing::new_pattern(setup_capacities); }

constexpr double P2(int e) { return e >= 0 ? double(1 << e) : 1.0 / double(1 << -e); }

void background(Pattern& p, int32_t K0, std::vector<Var>& v) {
    const float c[6] = {50.0F, 10.0F, -5.0F, 2.0F, 1.5F, -1.0F};
    const char* n[6] = {"c0", "c1", "c2", "c3", "c4", "c5"};
    for (int j = 0; j < 6; ++j) {
        p.GLB(GLB_C0 + j) = c[j];
        p.glb(GLB_C0 + j, K0 + j);
        v.push_back({n[j], K0 + j, 64.0});
    }
}

void peak_shift(Pattern& p, int32_t K0, std::vector<Var>& v) {
    p.GLB(GLB_T0) = 0.01F;
    p.GLB(GLB_T1) = 2.0e-4F;
    p.GLB(GLB_T2) = 1.5e-6F;
    p.glb(GLB_T0, K0);
    p.glb(GLB_T1, K0 + 1);
    p.glb(GLB_T2, K0 + 2);
    v.push_back({"t0", K0, P2(-6)});
    v.push_back({"t1", K0 + 1, P2(-12)});
    v.push_back({"t2", K0 + 2, P2(-18)});
}

// Cubic pseudo-Voigt doublet with asymmetry below 40 degrees: t0, t1, t2,
// c0..c5, L1, eta, asymmetry, U, V, W, the axis tied three times by the
// Laue class, intensities with second components tied at 0.5.
std::unique_ptr<Pattern> cubic_doublet(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 6;
    p->RLIM = 40.0F;
    p->points(28.0F, 62.0F, 0.02F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F, 0.4F, 0.0F, 0.03F);
    p->reflections(IP, 3, 0, 29.0F, 61.0F, 10, true);
    peak_shift(*p, 1, v);
    background(*p, 4, v);
    p->glb(GLB_L1, 10);
    v.push_back({"L1", 10, P2(-12)});
    p->par(PAR_SHAPE1, IP, 11);
    v.push_back({"eta", 11, P2(-7)});
    p->par(PAR_ASYM, IP, 12);
    v.push_back({"asymmetry", 12, P2(-4)});
    p->par(PAR_U, IP, 13);
    p->par(PAR_V, IP, 14);
    p->par(PAR_W, IP, 15);
    v.push_back({"U", 13, P2(-13)});
    v.push_back({"V", 14, P2(-13)});
    v.push_back({"W", 15, P2(-13)});
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, IP, 16);
    v.push_back({"a* = b* = c*", 16, P2(-15)});
    const int32_t K = p->intensities(IP, 16, 0.5F);
    v.push_back({"first intensity", 17, 16.0});
    v.push_back({"an intensity with a second component", 19, 16.0});
    v.push_back({"last intensity", K, 16.0});
    return p;
}

// Hexagonal Pearson VII with M refined, a* = b* tied, c* of its own.
std::unique_ptr<Pattern> hexagonal_pearson(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 7;
    p->points(20.0F, 55.0F, 0.02F);
    const int32_t IP = p->phase(HEXA, 0.01F, -0.004F, 0.006F, 1.8F);
    p->reflections(IP, 3, 0, 21.0F, 54.0F, 12, false);
    p->par(PAR_SHAPE1, IP, 1);
    v.push_back({"Pearson M", 1, P2(-7)});
    p->par(PAR_ASTAR, IP, 2);
    p->par(PAR_ASTAR + 1, IP, 2);
    v.push_back({"a* = b*", 2, P2(-15)});
    p->par(PAR_CSTAR, IP, 3);
    v.push_back({"c*", 3, P2(-15)});
    p->par(PAR_W, IP, 4);
    v.push_back({"W", 4, P2(-13)});
    p->intensities(IP, 4, 0.5F);
    v.push_back({"an intensity", 6, 16.0});
    return p;
}

// Triclinic Edgeworth shape with skewness and excess, all six cell parameters.
std::unique_ptr<Pattern> triclinic_edgeworth(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 5;
    p->points(18.0F, 40.0F, 0.01F);
    const int32_t IP = p->phase(TRICL, 0.008F, -0.003F, 0.004F, 0.05F, 0.02F);
    p->reflections(IP, 2, 0, 19.0F, 39.0F, 12, false);
    p->par(PAR_SHAPE1, IP, 1);
    p->par(PAR_SHAPE2, IP, 2);
    v.push_back({"skewness", 1, P2(-9)});
    v.push_back({"excess", 2, P2(-9)});
    const char* n[6] = {"a*", "b*", "c*", "cos alpha*", "cos beta*", "cos gamma*"};
    for (int j = 0; j < 6; ++j) {
        p->par(PAR_ASTAR + j, IP, 3 + j);
        v.push_back({n[j], 3 + j, j < 3 ? P2(-15) : P2(-12)});
    }
    p->intensities(IP, 8, 0.5F);
    v.push_back({"an intensity", 10, 16.0});
    return p;
}

// Modulated monoclinic phase with satellites, the double Gaussian, q
// refined, the range fixed (a calibration set it), peak shift and background.
std::unique_ptr<Pattern> modulated_double_gauss(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 8;
    p->IEICH = 1;
    p->own_range = false;
    p->points(15.0F, 45.0F, 0.01F);
    p->XMIN = 14.5F;
    p->XMAX = 45.5F;
    const int32_t IP = p->phase(MONO, 0.01F, -0.005F, 0.006F);
    p->IMO(IP) = 1;
    p->PAR(PAR_Q1, IP) = 0.31F;
    p->PAR(PAR_Q1 + 1, IP) = 0.12F;
    p->PAR(PAR_Q1 + 2, IP) = 0.23F;
    p->reflections(IP, 2, 1, 16.0F, 44.0F, 14, false);
    peak_shift(*p, 1, v);
    background(*p, 4, v);
    const char* n[3] = {"q1", "q2", "q3"};
    for (int j = 0; j < 3; ++j) {
        p->par(PAR_Q1 + j, IP, 10 + j);
        v.push_back({n[j], 10 + j, P2(-11)});
    }
    p->par(PAR_U, IP, 13);
    p->par(PAR_V, IP, 14);
    p->par(PAR_W, IP, 15);
    v.push_back({"U", 13, P2(-13)});
    v.push_back({"V", 14, P2(-13)});
    v.push_back({"W", 15, P2(-13)});
    p->par(PAR_CALPHA + 1, IP, 16);
    v.push_back({"cos beta*", 16, P2(-12)});
    p->intensities(IP, 16, 0.5F);
    v.push_back({"an intensity", 18, 16.0});
    return p;
}

// Two Gaussian phases sharing U ("%" in phase 2), with phase 2's W tied to
// its U ("=") at one half, and a shared zeropoint.
std::unique_ptr<Pattern> two_phases_shared(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 1;
    p->points(25.0F, 60.0F, 0.02F);
    const int32_t I1 = p->phase(CUBIC, 0.01F, -0.004F, 0.006F);
    p->reflections(I1, 3, 0, 26.0F, 59.0F, 6, false);
    const int32_t I2 = p->phase(TETRA, 0.014F, -0.002F, 0.005F);
    p->reflections(I2, 3, 0, 26.0F, 59.0F, 8, false);
    p->GLB(GLB_T0) = -0.02F;
    p->glb(GLB_T0, 1);
    v.push_back({"t0 (both phases)", 1, P2(-6)});
    p->par(PAR_U, I1, 2);
    p->par(PAR_U, I2, 2);
    p->par(PAR_W, I2, 2, 0.5F);
    v.push_back({"U shared, W of phase 2 tied", 2, P2(-13)});
    p->par(PAR_ASTAR, I2, 3);
    p->par(PAR_ASTAR + 1, I2, 3);
    v.push_back({"a* = b* of phase 2", 3, P2(-15)});
    p->par(PAR_ASTAR, I1, 4);
    p->par(PAR_ASTAR + 1, I1, 4);
    p->par(PAR_CSTAR, I1, 4);
    v.push_back({"a* of phase 1", 4, P2(-15)});
    const int32_t K = p->intensities(I2, 4, 0.5F);
    v.push_back({"an intensity of phase 2", K - 1, 16.0});
    return p;
}

// The fixed-exponent shapes 2, 3 and 4 on the cubic phase.
template <int NP>
std::unique_ptr<Pattern> cubic_shape(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = NP;
    p->points(28.0F, 62.0F, 0.02F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F);
    p->reflections(IP, 3, 0, 29.0F, 61.0F, 8, false);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, IP, 1);
    v.push_back({"a* = b* = c*", 1, P2(-15)});
    p->par(PAR_V, IP, 2);
    v.push_back({"V", 2, P2(-13)});
    p->par(PAR_W, IP, 3);
    v.push_back({"W", 3, P2(-13)});
    p->glb(GLB_L1, 4);
    v.push_back({"L1", 4, P2(-12)});
    p->intensities(IP, 4, 0.5F);
    v.push_back({"an intensity", 5, 16.0});
    return p;
}

// A strongly asymmetric Gaussian at low angles (asymmetry 0.5 below 40
// degrees): the asymmetry part of the position derivative is large here.
std::unique_ptr<Pattern> asymmetric_low_angle(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 1;
    p->RLIM = 40.0F;
    p->points(10.0F, 38.0F, 0.02F);
    const double cell[6] = {9.0, 9.0, 9.0, 90, 90, 90};
    const int32_t IP = p->phase(cell, 0.01F, -0.005F, 0.02F, 0.5F, 0.0F, 0.5F);
    p->reflections(IP, 3, 0, 11.0F, 37.0F, 8, false);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, IP, 1);
    v.push_back({"a* = b* = c*", 1, P2(-15)});
    p->par(PAR_ASYM, IP, 2);
    v.push_back({"asymmetry", 2, P2(-6)});
    p->glb(GLB_L1, 3);
    v.push_back({"L1", 3, P2(-12)});
    p->par(PAR_W, IP, 4);
    v.push_back({"W", 4, P2(-13)});
    p->intensities(IP, 4, 0.5F);
    v.push_back({"an intensity", 5, 16.0});
    return p;
}

// Broad peaks at high angles (U = 0.3, 110 to 155 degrees): the width
// follows a moving reflection through 2 U tan(theta) there.
std::unique_ptr<Pattern> broad_high_angle(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 1;
    p->points(110.0F, 155.0F, 0.02F);
    const int32_t IP = p->phase(CUBIC, 0.3F, -0.05F, 0.02F);
    p->reflections(IP, 5, 0, 112.0F, 153.0F, 8, false);
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, IP, 1);
    v.push_back({"a* = b* = c*", 1, P2(-15)});
    p->glb(GLB_L1, 2);
    v.push_back({"L1", 2, P2(-12)});
    p->par(PAR_U, IP, 3);
    p->par(PAR_V, IP, 4);
    p->par(PAR_W, IP, 5);
    v.push_back({"U", 3, P2(-13)});
    v.push_back({"V", 4, P2(-13)});
    v.push_back({"W", 5, P2(-13)});
    p->intensities(IP, 5, 0.5F);
    v.push_back({"an intensity", 6, 16.0});
    return p;
}

// The specimen displacement and the transparency beside the zeropoint, with
// the background, whose reduced angle moves with them (and, when the range
// follows the corrected ends, with the ends too): a doublet with asymmetry
// over a wide range, where cos theta and sin 2theta part.  Under a strong
// background with weak peaks the background's part of the derivatives
// weighs as much as the peaks'.  With a variable numbered beyond 500 the
// derivative factors are stored by reflection window.
template <bool OWN_RANGE, bool STRONG_BACKGROUND = false, bool BEYOND_500 = false>
std::unique_ptr<Pattern> displacement_transparency(std::vector<Var>& v) {
    Capacities cap;
    if (BEYOND_500) cap.MSZ = 640;
    auto p = korvan::testing::new_pattern(cap);
    p->NPROF = 6;
    p->RLIM = 40.0F;
    p->points(20.0F, 120.0F, 0.02F);
    if (!OWN_RANGE) {
        p->IEICH = 1;
        p->own_range = false;
        p->XMIN = 19.5F;
        p->XMAX = 120.5F;
    }
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F, 0.4F, 0.0F, 0.03F);
    p->reflections(IP, 4, 0, 29.0F, 119.0F, 14, true);
    if (STRONG_BACKGROUND)
        for (int32_t I = 1; I <= p->IC(IP); ++I) p->RINT(I) = p->RINT(I) * 1.0e-3F;
    p->GLB(GLB_T0) = 0.01F;
    p->GLB(GLB_DISP) = 0.06F;
    p->GLB(GLB_TRANSP) = 0.03F;
    p->glb(GLB_T0, 1);
    p->glb(GLB_DISP, 2);
    p->glb(GLB_TRANSP, 3);
    v.push_back({"t0", 1, P2(-6)});
    v.push_back({"displacement D", 2, P2(-6)});
    v.push_back({"transparency T", 3, P2(-6)});
    background(*p, 4, v);
    if (STRONG_BACKGROUND)
        for (int32_t J = GLB_C0; J <= GLB_C5; ++J) p->GLB(J) = p->GLB(J) * 1000.0F;
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p->par(J, IP, 10);
    v.push_back({"a* = b* = c*", 10, P2(-15)});
    p->intensities(IP, 10, 0.5F);
    v.push_back({"an intensity", 12, 16.0});
    if (BEYOND_500) {
        p->par(PAR_W, IP, 601);
        v.push_back({"W as variable 601", 601, P2(-13)});
    }
    return p;
}

// The TCH pseudo-Voigt (profile 9): U, V, W act through the Gaussian FWHM,
// X and Y through the Lorentzian one, and each changes the combined FWHM
// and the eta of every reflection; a moving reflection changes both widths.
// A doublet with the classic asymmetry below 40 degrees and a zeropoint.
std::unique_ptr<Pattern> cubic_tch(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 9;
    p->RLIM = 40.0F;
    p->points(28.0F, 62.0F, 0.02F);
    const int32_t IP = p->phase(CUBIC, 0.012F, -0.006F, 0.005F, 0.0F, 0.0F, 0.03F);
    p->PAR(PAR_TCHX, IP) = 0.02F;
    p->PAR(PAR_TCHY, IP) = 0.03F;
    p->reflections(IP, 3, 0, 29.0F, 61.0F, 10, true);
    peak_shift(*p, 1, v);
    p->glb(GLB_L1, 4);
    v.push_back({"L1", 4, P2(-12)});
    p->par(PAR_ASYM, IP, 5);
    v.push_back({"asymmetry", 5, P2(-4)});
    const char* n[5] = {"U", "V", "W", "X", "Y"};
    const int32_t J[5] = {PAR_U, PAR_V, PAR_W, PAR_TCHX, PAR_TCHY};
    for (int j = 0; j < 5; ++j) {
        p->par(J[j], IP, 6 + j);
        v.push_back({n[j], 6 + j, P2(-13)});
    }
    for (int32_t K = PAR_ASTAR; K <= PAR_CSTAR; ++K) p->par(K, IP, 11);
    v.push_back({"a* = b* = c*", 11, P2(-15)});
    const int32_t K = p->intensities(IP, 11, 0.5F);
    v.push_back({"first intensity", 12, 16.0});
    v.push_back({"last intensity", K, 16.0});
    return p;
}

// Profile 9 at high angles where the Lorentzian part dominates (X large, no
// Y), on a triclinic cell: the tangent term of the moving width is large.
std::unique_ptr<Pattern> triclinic_tch_high(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 9;
    p->points(105.0F, 150.0F, 0.02F);
    const int32_t IP = p->phase(TRICL, 0.01F, -0.004F, 0.004F);
    p->PAR(PAR_TCHX, IP) = 0.15F;
    p->reflections(IP, 4, 0, 107.0F, 148.0F, 10, false);
    const char* n[6] = {"a*", "b*", "c*", "cos alpha*", "cos beta*", "cos gamma*"};
    for (int j = 0; j < 6; ++j) {
        p->par(PAR_ASTAR + j, IP, 1 + j);
        v.push_back({n[j], 1 + j, j < 3 ? P2(-15) : P2(-12)});
    }
    p->par(PAR_TCHX, IP, 7);
    v.push_back({"X", 7, P2(-12)});
    p->par(PAR_TCHY, IP, 8);
    v.push_back({"Y (from 0)", 8, P2(-13)});
    p->par(PAR_U, IP, 9);
    v.push_back({"U", 9, P2(-13)});
    p->intensities(IP, 9, 0.5F);
    v.push_back({"an intensity", 10, 16.0});
    return p;
}

// Profile 9 with its axial divergence at low angles, where it takes the
// peaks well below their positions (S/L < H/L: both parts of the weight),
// every kind of variable that meets it: S/L and H/L, the widths, the cell,
// the zeropoint and the wavelength.
std::unique_ptr<Pattern> cubic_tch_axial(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 9;
    p->points(8.0F, 48.0F, 0.01F);
    const int32_t IP = p->phase(CUBIC, 0.004F, -0.002F, 0.003F);
    p->PAR(PAR_TCHX, IP) = 0.01F;
    p->PAR(PAR_TCHY, IP) = 0.02F;
    p->PAR(PAR_AXS, IP) = 0.015F;
    p->PAR(PAR_AXH, IP) = 0.035F;
    p->reflections(IP, 3, 0, 10.0F, 46.0F, 8, false);
    p->glb(GLB_T0, 1);
    v.push_back({"t0", 1, P2(-8)});
    p->glb(GLB_L1, 2);
    v.push_back({"L1", 2, P2(-12)});
    p->par(PAR_AXS, IP, 3);
    v.push_back({"S/L", 3, P2(-12)});
    p->par(PAR_AXH, IP, 4);
    v.push_back({"H/L", 4, P2(-12)});
    const char* n[4] = {"U", "W", "X", "Y"};
    const int32_t J[4] = {PAR_U, PAR_W, PAR_TCHX, PAR_TCHY};
    for (int j = 0; j < 4; ++j) {
        p->par(J[j], IP, 5 + j);
        v.push_back({n[j], 5 + j, P2(-14)});
    }
    for (int32_t K = PAR_ASTAR; K <= PAR_CSTAR; ++K) p->par(K, IP, 9);
    v.push_back({"a* = b* = c*", 9, P2(-15)});
    p->intensities(IP, 9, 0.5F);
    v.push_back({"an intensity", 10, 16.0});
    return p;
}

// Above 90 degrees the divergence takes the peaks up; S/L the larger, with
// the classic asymmetry beside it.
std::unique_ptr<Pattern> cubic_tch_axial_high(std::vector<Var>& v) {
    auto p = fresh();
    p->NPROF = 9;
    p->RLIM = 180.0F;
    p->points(118.0F, 158.0F, 0.01F);
    const int32_t IP = p->phase(CUBIC, 0.004F, -0.002F, 0.003F, 0.0F, 0.0F, 0.0F);
    p->PAR(PAR_TCHX, IP) = 0.02F;
    p->PAR(PAR_AXS, IP) = 0.04F;
    p->PAR(PAR_AXH, IP) = 0.025F;
    p->reflections(IP, 5, 0, 120.0F, 156.0F, 8, false);
    p->par(PAR_AXS, IP, 1);
    v.push_back({"S/L", 1, P2(-12)});
    p->par(PAR_AXH, IP, 2);
    v.push_back({"H/L", 2, P2(-12)});
    p->par(PAR_ASYM, IP, 3);
    v.push_back({"asymmetry", 3, P2(-1)});
    for (int32_t K = PAR_ASTAR; K <= PAR_CSTAR; ++K) p->par(K, IP, 4);
    // Narrow peaks at high angles: a smaller step of the cell.
    v.push_back({"a* = b* = c*", 4, P2(-16)});
    p->par(PAR_TCHX, IP, 5);
    v.push_back({"X", 5, P2(-13)});
    p->intensities(IP, 5, 0.5F);
    v.push_back({"an intensity", 6, 16.0});
    return p;
}

}  // namespace

TEST(Derivatives, CalculatedPattern) {
    const Case setups[] = {
        {"cubic pseudo-Voigt doublet", cubic_doublet},
        {"hexagonal Pearson VII", hexagonal_pearson},
        {"triclinic Edgeworth", triclinic_edgeworth},
        {"modulated double Gaussian", modulated_double_gauss},
        {"two phases sharing", two_phases_shared},
        {"cubic Lorentzian", cubic_shape<2>},
        {"cubic Pearson 1.5", cubic_shape<3>},
        {"cubic Pearson 2", cubic_shape<4>},
        {"asymmetric Gaussian at low angles", asymmetric_low_angle},
        {"broad Gaussian at high angles", broad_high_angle},
        {"displacement and transparency", displacement_transparency<true>},
        {"displacement and transparency, range fixed", displacement_transparency<false>},
        {"displacement and transparency, strong background", displacement_transparency<true, true>},
        {"displacement and transparency, strong background, range fixed", displacement_transparency<false, true>},
        {"displacement and transparency beyond 500 variables", displacement_transparency<true, false, true>},
        {"cubic TCH doublet", cubic_tch},
        {"triclinic TCH at high angles", triclinic_tch_high},
        {"cubic TCH with axial divergence", cubic_tch_axial},
        {"cubic TCH with axial divergence above 90 degrees", cubic_tch_axial_high},
    };
    for (const Case& s : setups) {
        std::vector<Var> vars;
        auto p = s.make(vars);
        ASSERT_GT(p->IC(1), 3) << s.name;
        std::vector<float> Y0, D;
        p->evaluate(Y0, &D);
        const int32_t MAXS = p->MAXS, NP = p->IZAHL;
        std::vector<int32_t> KRR0;
        for (int32_t N = 1; N <= NP; ++N)
            for (int32_t IP = 1; IP <= 3; ++IP)
                for (int32_t j = 1; j <= 2; ++j) KRR0.push_back(p->KRR(j, IP, N));
        for (const Var& v : vars) {
            // A point that a shift moves across the edge of a window is
            // left out: the pattern jumps there.
            std::vector<char> edge(NP, 0);
            auto at = [&](double h) {
                std::vector<float> Y;
                p->shift(v.K, static_cast<float>(h));
                p->evaluate(Y);
                p->shift(v.K, static_cast<float>(-h));
                for (int32_t N = 1; N <= NP; ++N)
                    for (int32_t IP = 1; IP <= p->NPHASE; ++IP)
                        for (int32_t j = 1; j <= 2; ++j)
                            if (p->KRR(j, IP, N) != KRR0[(static_cast<size_t>(N - 1) * 3 + IP - 1) * 2 + j - 1])
                                edge[N - 1] = 1;
                return Y;
            };
            const auto Yp = at(v.h), Ym = at(-v.h), Yp2 = at(v.h / 2), Ym2 = at(-v.h / 2);
            double big = 0, worst = 0;
            int32_t where = 0;
            int32_t skipped = 0;
            for (int32_t N = 0; N < NP; ++N) {
                if (edge[N]) {
                    ++skipped;
                    continue;
                }
                const double d1 = (double(Yp[N]) - Ym[N]) / (2 * v.h);
                const double d2 = (double(Yp2[N]) - Ym2[N]) / v.h;
                const double fd = (4 * d2 - d1) / 3;
                const double an = D[static_cast<size_t>(N) * MAXS + v.K - 1];
                big = std::max(big, std::fabs(fd));
                if (std::fabs(an - fd) > worst) {
                    worst = std::fabs(an - fd);
                    where = N + 1;
                }
            }
            EXPECT_GT(big, 0.0) << s.name << ": " << v.what << " changes nothing";
            EXPECT_LT(skipped, NP / 20) << s.name << ": " << v.what;
            EXPECT_LE(worst, 4e-3 * big) << s.name << ": " << v.what << " (variable " << v.K << "), worst at point "
                                         << where << " (" << p->THE(where) << " degrees), largest " << big;
        }
    }
}

namespace {

// Every variable number of the pattern raised by OFF (the numbers 1 to OFF
// then unused).
void renumber(Pattern& p, int32_t OFF) {
    auto up = [&](int32_t& K) {
        if (K > 0) K += OFF;
    };
    for (int32_t J = 1; J <= NGLB; ++J) up(p.LGLB(J));
    for (int32_t IP = 1; IP <= p.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) up(p.LPAR(J, IP));
    for (int32_t I = 1; I < p.phase_first_pos(p.NPHASE + 1); ++I) up(p.LINT(I));
    for (int32_t K = p.MAXS; K >= 1; --K) {
        p.IPAR(K + OFF) = p.IPAR(K) != 0 ? K + OFF : 0;
        p.IPAR(K) = 0;
    }
    p.MAXS += OFF;
}

}  // namespace

// Beyond the 500 variables of the inversion the derivative store keeps each
// reflection's window (refine/window.h) instead of a row for every
// variable.  Each set-up above with its variables renumbered from 601 on
// has, bit for bit, the pattern and the derivatives it has with them
// numbered from 1 (whose store is by variable, and which the test above
// checks against central differences); the unused numbers get none.
TEST(Derivatives, TheStoreByWindowGivesTheDerivativesOfTheStoreByVariable) {
    const Case setups[] = {
        {"cubic pseudo-Voigt doublet", cubic_doublet},
        {"hexagonal Pearson VII", hexagonal_pearson},
        {"triclinic Edgeworth", triclinic_edgeworth},
        {"modulated double Gaussian", modulated_double_gauss},
        {"two phases sharing", two_phases_shared},
        {"asymmetric Gaussian at low angles", asymmetric_low_angle},
        {"cubic TCH doublet", cubic_tch},
        {"triclinic TCH at high angles", triclinic_tch_high},
        {"cubic TCH with axial divergence", cubic_tch_axial},
    };
    constexpr int32_t OFF = 600;
    for (const Case& s : setups) {
        std::vector<Var> vars;
        setup_capacities = Capacities{};
        auto p = s.make(vars);
        setup_capacities.MSZ = 1200;
        auto q = s.make(vars);
        setup_capacities = Capacities{};
        renumber(*q, OFF);
        ASSERT_GT(q->MAXS, 500) << s.name;
        std::vector<float> Yp, Dp, Yq, Dq;
        p->evaluate(Yp, &Dp);
        q->evaluate(Yq, &Dq);
        const int32_t NP = p->IZAHL, MP = p->MAXS, MQ = q->MAXS;
        ASSERT_EQ(Yq.size(), Yp.size()) << s.name;
        int32_t differ = 0, stray = 0, nonzero = 0;
        for (int32_t N = 0; N < NP; ++N) {
            differ += std::memcmp(&Yq[N], &Yp[N], sizeof(float)) != 0;
            for (int32_t K = 1; K <= OFF; ++K) stray += Dq[static_cast<size_t>(N) * MQ + K - 1] != 0.0F;
            for (int32_t K = 1; K <= MP; ++K) {
                const float a = Dp[static_cast<size_t>(N) * MP + K - 1];
                const float b = Dq[static_cast<size_t>(N) * MQ + K + OFF - 1];
                differ += std::memcmp(&a, &b, sizeof(float)) != 0;
                nonzero += a != 0.0F;
            }
        }
        EXPECT_EQ(differ, 0) << s.name;
        EXPECT_EQ(stray, 0) << s.name;
        EXPECT_GT(nonzero, NP) << s.name;
    }
}
