// The eight peak shapes, each of unit area and unit FWHM in its argument,
// with their derivatives; the logarithm of the gamma function.
//
// Sources: the Gaussian (1), the Lorentzian (2), the intermediate (3) and
// modified (4) Lorentzians, the pseudo-Voigt (6) and the Pearson VII (7)
// as R. A. Young and D. B. Wiles, "Profile shape functions in Rietveld
// refinements", J. Appl. Cryst. 15 (1982) 430-438, give them; the
// pseudo-Voigt after G. K. Wertheim, M. A. Butler, K. W. West and
// D. N. E. Buchanan, Rev. Sci. Instrum. 45 (1974) 1369-1371; the Pearson
// VII after M. M. Hall, V. G. Veeraraghavan, H. Rubin and P. G. Winchell,
// J. Appl. Cryst. 10 (1977) 66-68.  Shape 5 is a Gaussian with skewness
// and excess as the Gram-Charlier series of type A (Hermite polynomials;
// e.g. M. G. Kendall and A. Stuart, The Advanced Theory of Statistics,
// Vol. 1, ch. 6).
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// Shape 8 scales its argument by this factor (its two Gaussians then have a
// FWHM of 1 together in the unscaled argument); DPROF(1) of shape 8 is the
// derivative by the scaled argument.
constexpr float DOUBLE_GAUSS_SCALE = 0.7786267F;

// Profile NPROF (1 to 8) at the reduced distance X with the phase's shape
// parameters ETA1, ETA2: PROF and DPROF(1) = d/dX, DPROF(2) = d/dETA1,
// DPROF(3) = d/dETA2 (slots a shape does not have are left unchanged).
// Shape 8 scales X in place.  An NPROF outside 1 to 8 changes nothing.
void PROFIL(int32_t NPROF, float& X, float ETA1, float ETA2, float& PROF, V1<float> DPROF, int32_t NP);

// ln Gamma(XX) for XX > 0.5 (the Lanczos approximation, in double
// precision; see profil.cpp for the source of its coefficients).
float GAMMLN(float XX);

}  // namespace korvan
