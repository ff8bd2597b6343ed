// The eight peak shapes, each of unit area and unit FWHM in its argument,
// with their derivatives; the logarithm of the gamma function.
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

// ln Gamma(XX) for XX > 0.5 (Lanczos, in double precision).
float GAMMLN(float XX);

}  // namespace korvan
