// Zeropoint and peak-shift correction of a measured angle.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// T(1) + T(2) THETA + ... + T(NC) THETA^(NC-1), THETA in degrees 2-theta.
float PKSHIFT(float THETA, V1<const float> T, int32_t NC);

}  // namespace korvan
