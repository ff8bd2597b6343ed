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

// The shape of one reflection of profile 9 for the calculated pattern.
struct peak_shape {
    float ETA = 0;             // the Lorentzian fraction of its pseudo-Voigt
    float FG = 0, FL = 0;      // dFWHM/dGG, dFWHM/dGL
    float EG = 0, EL = 0;      // dETA/dGG, dETA/dGL
    float FMOVE = 0, EMOVE = 0;  // dFWHM and dETA by the reflection's 2-theta (degrees)
};

// After REFCALC for the NHKL reflections of one phase (views from its first
// reflection): HWB holds their Gaussian FWHM; it receives the combined one,
// SHAPE the rest, and DERSTO the factors of the phase's X and Y variables
// (LPAR, APAR from the phase's first parameter; LGLB the global ones, for
// the rows of a store by window).  U and V are the phase's
// half-width parameters, X and Y its Lorentzian widths.  Where X tan + Y / cos
// is below 0 the reflection has no Lorentzian width (a Gaussian).
void tch_reflections(int32_t NHKL, int32_t MAXS, V2<float> DERSTO, V1<const float> TANN,
                     V1<float> HWB, V1<const float> CORINT, V1<peak_shape> SHAPE, float U, float V, float X,
                     float Y, V1<const float> APAR, V1<const int32_t> LPAR, V1<const int32_t> LGLB);

}  // namespace korvan
