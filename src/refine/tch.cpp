#include "refine/tch.h"

#include <cmath>

#include "refine/slots.h"
#include "refine/window.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// The coefficients of Thompson, Cox and Hastings (1987), eqs. 4 and 5.
constexpr float A1 = 2.69269F, A2 = 2.42843F, A3 = 4.47163F, A4 = 0.07842F;
constexpr float E1 = 1.36603F, E2 = -0.47719F, E3 = 0.11116F;

}  // namespace

tch_mix tch_combine(float GG, float GL) {
    tch_mix m;
    const float S = GG + GL;
    if (!(S > 0.0F)) return m;
    // The polynomial is homogeneous of degree 5: taken in the fractions g
    // and l of the sum, it neither underflows nor overflows.
    const float g = GG / S, l = GL / S;
    const float g2 = g * g, g3 = g2 * g, g4 = g3 * g, l2 = l * l, l3 = l2 * l, l4 = l3 * l;
    const float P = g4 * g + A1 * g4 * l + A2 * g3 * l2 + A3 * g2 * l3 + A4 * g * l4 + l4 * l;
    const float PG = 5.0F * g4 + 4.0F * A1 * g3 * l + 3.0F * A2 * g2 * l2 + 2.0F * A3 * g * l3 + A4 * l4;
    const float PL = A1 * g4 + 2.0F * A2 * g3 * l + 3.0F * A3 * g2 * l2 + 4.0F * A4 * g * l3 + 5.0F * l4;
    const float R = std::pow(P, 0.2F);  // FWHM / S
    m.FWHM = S * R;
    // dFWHM/dGG = (dP/dGG) / (5 FWHM^4), the partial derivatives of degree 4.
    const float R4 = R * R * R * R;
    m.FG = PG / (5.0F * R4);
    m.FL = PL / (5.0F * R4);
    const float q = l / R;
    m.ETA = q * (E1 + q * (E2 + q * E3));
    const float DQ = E1 + q * (2.0F * E2 + q * 3.0F * E3);  // dETA/dq
    // q = GL / FWHM.
    m.EG = DQ * (-q * m.FG / m.FWHM);
    m.EL = DQ * (1.0F - q * m.FL) / m.FWHM;
    return m;
}

float lorentz_fwhm(float X, float Y, float T) { return X * T + Y * std::sqrt(1.0F + T * T); }

float lorentz_fwhm_dtheta(float X, float Y, float T) {
    const float SEC2 = 1.0F + T * T;
    return X * SEC2 + Y * T * std::sqrt(SEC2);
}

void tch_reflections(int32_t NHKL, int32_t MAXS, V2<float> DERSTO, V1<const float> TANN,
                     V1<float> HWB, V1<const float> CORINT, V1<peak_shape> SHAPE, float U, float V, float X,
                     float Y, V1<const float> APAR, V1<const int32_t> LPAR, V1<const int32_t> LGLB) {
    // The rows of X and Y in the store: their variables, or their rows of
    // the reflections' windows (refine/window.h); 0: not refined.
    const bool by_window = windowed_store(MAXS);
    const derivative_window WIN = by_window ? derivative_window(MAXS, LGLB, LPAR) : derivative_window();
    auto row = [&](int32_t K) { return K < 1 || K > MAXS ? 0 : by_window ? WIN.row(K) : K; };
    const int32_t KX = row(LPAR(PAR_TCHX)), KY = row(LPAR(PAR_TCHY));
    for (int32_t I = 1; I <= NHKL; ++I) {
        const float T = TANN(I);
        const float GG = HWB(I);
        // A Lorentzian FWHM below 0 (shifts can take X or Y there) is none:
        // the reflection is a Gaussian, and X and Y do not change it.
        const float GL0 = lorentz_fwhm(X, Y, T);
        const bool none = !(GL0 > 0.0F);
        const float GL = none ? 0.0F : GL0;
        const tch_mix m = tch_combine(GG, GL);
        HWB(I) = m.FWHM;
        peak_shape& s = SHAPE(I);
        s.ETA = m.ETA;
        s.FG = m.FG;
        s.FL = m.FL;
        s.EG = m.EG;
        s.EL = m.EL;
        // The widths of a reflection that moves: by theta, then by 2-theta
        // in degrees.
        const float SEC2 = 1.0F + T * T;
        const float DG = (2.0F * U * T + V) * SEC2 / (2.0F * GG * TTH_DEG);
        const float DL = none ? 0.0F : lorentz_fwhm_dtheta(X, Y, T) / TTH_DEG;
        s.FMOVE = m.FG * DG + m.FL * DL;
        s.EMOVE = m.EG * DG + m.EL * DL;
        const float C = CORINT(I);
        if (none) continue;
        if (KX > 0) DERSTO(KX, I) = DERSTO(KX, I) + APAR(PAR_TCHX) * C * T;
        if (KY > 0) DERSTO(KY, I) = DERSTO(KY, I) + APAR(PAR_TCHY) * C * std::sqrt(SEC2);
    }
}

}  // namespace korvan
