// Profile function 9, the Thompson-Cox-Hastings pseudo-Voigt (P. Thompson,
// D. E. Cox and J. B. Hastings, J. Appl. Cryst. 20 (1987) 79-83): a
// pseudo-Voigt whose width and Lorentzian fraction follow, reflection by
// reflection, from a Gaussian FWHM (Caglioti: U tan^2 + V tan + W, the
// square) and a Lorentzian FWHM X tan(theta) + Y / cos(theta).
//
// Each reflection's shape is formed once per cycle (tch_reflections, after
// the reflection table): its combined FWHM takes the place of the Caglioti
// one in HWB, so that the window, the reflection lists and the observed
// intensities use it, and its mixing eta and the partial derivatives of
// both go to a record of the reflection (peak_shape) that the calculated
// pattern reads.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// The combined FWHM of a Gaussian FWHM GG and a Lorentzian FWHM GL, the
// Lorentzian fraction ETA of the pseudo-Voigt of that FWHM, and their
// partial derivatives by GG and GL:
//   FWHM^5 = GG^5 + 2.69269 GG^4 GL + 2.42843 GG^3 GL^2 + 4.47163 GG^2 GL^3
//            + 0.07842 GG GL^4 + GL^5
//   q = GL / FWHM,  ETA = 1.36603 q - 0.47719 q^2 + 0.11116 q^3
struct tch_mix {
    float FWHM = 0, ETA = 0;
    float FG = 0, FL = 0;  // dFWHM/dGG, dFWHM/dGL
    float EG = 0, EL = 0;  // dETA/dGG, dETA/dGL
};
tch_mix tch_combine(float GG, float GL);

// The Lorentzian FWHM X tan(theta) + Y / cos(theta) at the tangent T, and
// its derivative by theta (radians).
float lorentz_fwhm(float X, float Y, float T);
float lorentz_fwhm_dtheta(float X, float Y, float T);

// The combined FWHM of a reflection of Gaussian FWHM GG at the tangent T
// with the Lorentzian widths X, Y (none where X tan + Y / cos is below 0).
float tch_fwhm(float GG, float X, float Y, float T);

// The axial divergence of profile 9 (L. W. Finger, D. E. Cox and A. P.
// Jephcoat, J. Appl. Cryst. 27 (1994) 892-900): a ray from the sample at
// axial height zs to the receiving slit at zd, u = zd - zs, is seen at 2phi
// with cos 2phi = cos 2theta sqrt(1 + (u / L)^2) (L the goniometer radius).
// With zs uniform over the sample's half-height S and zd over the slit's H,
// v = |u| / L has the trapezoidal weight min(S/L + H/L - v, 2 min(S/L, H/L))
// on 0 .. S/L + H/L, and the observed peak is the profile averaged over the
// shifts 2phi(v) - 2theta with that weight.  In the fractions t of its two
// parts, v = d t (weight 2m) and v = d + 2m t (weight 2m (1 - t)), m and M
// the smaller and the larger of S/L and H/L and d = M - m, the average is
//   [d int P(v = d t) dt + 2m int (1 - t) P(v = d + 2m t) dt] / M,
// which has no singular point; each part is taken by Gauss-Legendre with
// up to AXIAL_NODES nodes, as many as its spread of shifts in FWHM asks.
constexpr int32_t AXIAL_NODES = 16;

// One node of the average: its weight W and the shift DELTA (degrees
// 2-theta) of the profile there, with their derivatives by M and m
// (WM, Wm, through v: VM, Vm and DDV = dDELTA/dv) and by the reflection's
// 2-theta (DD2T, the shift's own change).
struct axial_node {
    float W = 0, WM = 0, Wm = 0;
    float DELTA = 0, DDV = 0, VM = 0, Vm = 0, DD2T = 0;
};

// The shape of one reflection of profile 9 for the calculated pattern.
struct peak_shape {
    float ETA = 0;             // the Lorentzian fraction of its pseudo-Voigt
    float FG = 0, FL = 0;      // dFWHM/dGG, dFWHM/dGL
    float EG = 0, EL = 0;      // dETA/dGG, dETA/dGL
    float FMOVE = 0, EMOVE = 0;  // dFWHM and eta by the reflection's 2-theta (degrees)
    // The axial divergence: NNODE nodes (0: none); S_SMALLER: S/L is m.
    int32_t NNODE = 0;
    bool S_SMALLER = true;
    // How far below and above its position the divergence takes the peak:
    // its window grows by as much on that side.
    float LOW = 0, HIGH = 0;
    axial_node NODE[2 * AXIAL_NODES];
};

// The profile of one reflection of profile 9 with its axial divergence at
// the distance DELT (degrees) from its position, FWHM H: its value and
// derivatives by the distance (PD, the reflection held), by the shifts'
// own change when the reflection moves (PDD), by the FWHM, the eta and by
// S/L and H/L.
struct axial_value {
    float PROF = 0, PD = 0, PDD = 0, PW = 0, PE = 0, PS = 0, PH = 0;
};
axial_value axial_profile(const peak_shape& S, float DELT, float H, bool derivatives);

// After REFCALC for the NHKL reflections of one phase (views from its first
// reflection): HWB holds their Gaussian FWHM; it receives the combined one,
// SHAPE the rest, and DERSTO the factors of the phase's X and Y variables
// (LPAR, APAR from the phase's first parameter; LGLB the global ones, for
// the rows of a store by window).  SL and HL are the phase's axial
// divergence S/L and H/L (both 0: none); their variables get C.  U and V are the phase's
// half-width parameters, X and Y its Lorentzian widths.  Where X tan + Y / cos
// is below 0 the reflection has no Lorentzian width (a Gaussian).
void tch_reflections(int32_t NHKL, int32_t MAXS, V2<float> DERSTO, V1<const float> TANN,
                     V1<float> HWB, V1<const float> CORINT, V1<peak_shape> SHAPE, float U, float V, float X,
                     float Y, V1<const float> APAR, V1<const int32_t> LPAR, V1<const int32_t> LGLB,
                     float SL = 0.0F, float HL = 0.0F);

}  // namespace korvan
