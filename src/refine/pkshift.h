// Zeropoint and peak-shift correction of a measured angle.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// T(1) + T(2) THETA + ... + T(NC) THETA^(NC-1), THETA in degrees 2-theta.
float PKSHIFT(float THETA, V1<const float> T, int32_t NC);

// The factors by which the specimen displacement D and the transparency T
// enter the correction of a measured angle THE (degrees 2-theta): cos theta
// and sin 2theta, theta half the measured angle.
float displacement_factor(float THE);
float transparency_factor(float THE);

// The whole correction of a measured angle THE (degrees 2-theta) by the
// global parameters GLB: t0 + t1 THE + t2 THE^2 (PKSHIFT) + D cos theta +
// T sin 2theta.  The corrected angle is THE plus this; the measured point
// moves, the reflections stay.  A row of the ten parameters of the GLB line
// alone has no D and T; with both 0 the correction is PKSHIFT's to the bit.
float peak_correction(float THE, V1<const float> GLB);

}  // namespace korvan
