// The Lorentz-polarisation factor of a reflection for the diffraction
// geometry (with an absorption-like term for the Guinier geometries):
// (1 + cos^2 2theta_M cos^2 2theta) / (sin^2 theta cos theta (1 + cos^2
// 2theta_M)) with a monochromator at 2theta_M, and the forms for a
// polarised beam and for neutrons, as in International Tables for
// Crystallography, Vol. C, ch. 6.2 (Trigonometric intensity factors).
#pragma once

#include <cstdint>

namespace korvan {

// IGEO: 1 Guinier transmission, 2 Guinier film, 3 Bragg-Brentano (X-rays),
// 4 Bragg-Brentano (synchrotron), 5 Debye-Scherrer (neutrons), 6 Guinier
// reflection.  THM: the monochromator's 2-theta in degrees (geometries 1, 2,
// 3, 6) or the polarisation fraction P (geometry 4); THA: the analyser's
// 2-theta in degrees (geometry 4).  THETA: the Bragg angle in radians.
// The factor is 0 for a Bragg angle of 1 degree or less.
float LORPOL(int32_t IGEO, float THM, float THA, float THETA);

}  // namespace korvan
