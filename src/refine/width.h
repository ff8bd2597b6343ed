// The squared width of a reflection from the reciprocal cell and U, V, W,
// FWHM^2 = U tan^2 theta + V tan theta + W: G. Caglioti, A. Paoletti and
// F. P. Ricci, Nucl. Instrum. 3 (1958) 223-228.  This is
// the arithmetic that the reflection table's calculation and the damped cycle's
// check of a trial step share, so that both see the same number.
#pragma once

#include <cstdint>

namespace korvan {

// The squared FWHM U T^2 + V T + W at the tangent T of the Bragg angle, in
// the precision of its arguments (the one home of the form).
template <class Real>
constexpr Real caglioti_square(Real U, Real V, Real W, Real T) {
    return U * T * T + V * T + W;
}

// The reciprocal metric from a*, b*, c* and the cosines of alpha*, beta*,
// gamma*.
void reciprocal_metric(float AS, float BS, float CS, float CA, float CB, float CG, float AL[3][3]);

// A reflection of (fractional) indices H in the metric AL at wavelength RL.
struct reflection_width {
    float HH = 0;    // the squared reciprocal length
    float SINT = 0;  // the sine of the Bragg angle; 0 at 1 and beyond, or for no number
    float T = 0;     // its tangent, 1.0E-4 at theta 0
    float F2 = 0;    // the squared full width at half maximum, U T^2 + V T + W
};
reflection_width width_of(const float AL[3][3], const float H[3], float RL, float UU, float VV, float WW);

}  // namespace korvan
