#include "refine/profil.h"

#include <cmath>

#include "textio/consts.h"

namespace korvan {

namespace {

// Constants of the shapes, each the closed form rounded to single precision.
constexpr float G4LN2 = 2.7725887F;      // 4 ln 2
constexpr float CG = 0.93943727F;        // 2 sqrt(ln 2 / pi): Gaussian height
constexpr float CL = 0.63661975F;        // 2 / pi: Lorentzian height
constexpr float KA = 2.3496041F;         // 4 (2^(2/3) - 1): Pearson VII, M = 1.5
constexpr float NA = 0.76642096F;
constexpr float KB = 1.6568543F;         // 4 (sqrt 2 - 1): Pearson VII, M = 2
constexpr float NB = 0.81944966F;
constexpr float DD = 0.31145069F;        // area of the double Gaussian
constexpr float YMAX = 23.0F;            // the Gaussian tail is held from here on
constexpr float LN2 = 0.6931472F;

// The Lanczos coefficients of GAMMLN: C. Lanczos, "A precision
// approximation of the gamma function", SIAM J. Numer. Anal. B 1 (1964)
// 86-96, with gamma = 5 and six terms as in W. H. Press, S. A. Teukolsky,
// W. T. Vetterling and B. P. Flannery, Numerical Recipes, 2nd ed. (1992),
// section 6.1 (gammln).
constexpr double COF[6] = {76.18009173, -86.50532033, 24.01409822, -1.231739516, 0.120858003E-2, -0.536382E-5};

}  // namespace

float GAMMLN(float XX) {
    double x = static_cast<double>(XX) - 1.0;
    double tmp = x + 5.5;
    tmp = (x + 0.5) * std::log(tmp) - tmp;
    double ser = 1.0;
    for (double c : COF) {
        x = x + 1.0;
        ser = ser + c / x;
    }
    return static_cast<float>(tmp + std::log(2.50662827465 * ser));
}

namespace {

// The derivative of GAMMLN (the digamma function of the same Lanczos form).
double dgammln(double xx) {
    double x = xx - 1.0;
    double tmp = x + 5.5;
    double d = std::log(tmp) + (x + 0.5) / tmp - 1.0;
    double ser = 1.0, dser = 0.0;
    for (double c : COF) {
        x = x + 1.0;
        ser = ser + c / x;
        dser = dser - c / (x * x);
    }
    return d + dser / ser;
}

}  // namespace

void PROFIL(int32_t NPROF, float& X, float ETA1, float ETA2, float& PROF, V1<float> DPROF, int32_t NP) {
    (void)NP;
    switch (NPROF) {
    case 1: {
        float Y = G4LN2 * X * X;
        // The held tail is a constant: its derivative is 0.
        const bool held = Y > YMAX;
        if (held) Y = YMAX;
        PROF = CG * std::exp(-Y);
        DPROF(1) = held ? 0.0F : -2.0F * G4LN2 * X * PROF;
        break;
    }
    case 2: {
        float Y = 4.0F * X * X;
        float PL = 1.0F + Y;
        PROF = CL / PL;
        DPROF(1) = -2.0F * 4.0F * X * PROF / PL;
        break;
    }
    case 3: {
        float Y = KA * X * X;
        float PL = 1.0F + Y;
        PROF = NA / std::pow(PL, 1.5F);
        DPROF(1) = -3.0F * KA * X * PROF / PL;
        break;
    }
    case 4: {
        float Y = KB * X * X;
        float PL = 1.0F + Y;
        PROF = NB / (PL * PL);
        DPROF(1) = -4.0F * KB * X * PROF / PL;
        break;
    }
    case 5: {
        const float g = G4LN2;
        float Y = 2.0F * g * X * X;
        float GAUSS = CG * std::exp(-g * X * X);
        float P4 = Y * Y - 6.0F * Y + 3.0F;
        float P6 = Y * Y * Y - 15.0F * Y * Y + 45.0F * Y - 15.0F;
        float g2 = g * g, g3 = g2 * g, g4 = g3 * g;
        float A1 = 4.0F * g2 * X * (3.0F - Y) * ETA1 / 6.0F;
        float A2 = 4.0F * g2 * P4 * ETA2 / 24.0F;
        float A3 = 8.0F * g3 * P6 * ETA1 * ETA1 / 72.0F;
        PROF = GAUSS * (1.0F - A1 + A2 + A3);
        DPROF(1) = GAUSS * (-2.0F * g * X - 4.0F * g2 * P4 * ETA1 / 6.0F +
                            8.0F * g3 * X * (-Y * Y + 10.0F * Y - 15.0F) * ETA2 / 24.0F +
                            16.0F * g4 * X * (-Y * Y * Y + 21.0F * Y * Y - 105.0F * Y + 105.0F) * ETA1 * ETA1 / 72.0F);
        DPROF(2) = GAUSS * (-4.0F * g2 * X * (3.0F - Y) / 6.0F + 16.0F * g3 * P6 * ETA1 / 72.0F);
        DPROF(3) = GAUSS * 4.0F * g2 * P4 / 24.0F;
        break;
    }
    case 6: {
        float Y = G4LN2 * X * X;
        const bool held = Y > YMAX;  // the Gaussian part held constant, as in shape 1
        if (held) Y = YMAX;
        float PRG = CG * std::exp(-Y);
        float PL = 1.0F / (1.0F + 4.0F * X * X);
        float PRL = CL * PL;
        PROF = ETA1 * PRL + (1.0F - ETA1) * PRG;
        DPROF(1) = -2.0F * X * (ETA1 * PRL * 4.0F * PL + (held ? 0.0F : (1.0F - ETA1) * PRG * G4LN2));
        DPROF(2) = PRL - PRG;
        break;
    }
    case 7: {
        const float M = ETA1;
        float P21M = std::pow(2.0F, 1.0F / M);
        float CM = 4.0F * (P21M - 1.0F);
        float Y = CM * X * X;
        float PL = 1.0F / (1.0F + Y);
        PROF = std::exp(GAMMLN(M) - GAMMLN(M - 0.5F)) * std::sqrt(CM / PI) * std::pow(PL, M);
        DPROF(1) = -2.0F * X * PROF * M * PL * CM;
        // The derivative by M of every factor: the gamma ratio, the width
        // constant CM (in the height and in Y) and the exponent.
        float DCM = -4.0F * LN2 * P21M / (M * M);
        float PSI = static_cast<float>(dgammln(M) - dgammln(static_cast<double>(M) - 0.5));
        DPROF(2) = PROF * (PSI + DCM / CM * (0.5F - M * Y * PL) - std::log1p(Y));
        break;
    }
    case 8: {
        X = DOUBLE_GAUSS_SCALE * X;
        float Y = G4LN2 * X * X;
        float PRG1 = 2.0F * CG * DD * std::exp(-Y);
        float PRG2 = CG * DD * std::exp(-4.0F * Y);
        PROF = PRG1 + PRG2;
        DPROF(1) = -2.0F * G4LN2 * X * (PRG1 + 4.0F * PRG2);
        break;
    }
    default:
        break;
    }
}

}  // namespace korvan
