// The reflection code: one positive integer that packs h, k, l, the
// satellite index m and the wavelength component IQ.  From the low end:
//   bits  0- 3  m + 8      (m = -8 .. 7; satellite orders up to 6 are used)
//   bits  4-11  l + 128    (l = -128 .. 127)
//   bits 12-19  k + 128
//   bits 20-27  h + 128
//   bits 28-29  IQ         (1 and 2 used)
//   bit  30     always 1
// so code = ((((4 + IQ) * 256 + h + 128) * 256 + k + 128) * 256 + l + 128) * 16 + m + 8.
// Every code of the first component is smaller than every code of the second.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// Packs h, k, l, the satellite index N and the component IQ (no range check).
int32_t ICODHKL(int32_t H, int32_t K, int32_t L, int32_t N, int32_t IQ);

// Unpacks the code IREF into h, k, l, the satellite index N and IQ.
void DCODHKL(int32_t IREF, int32_t& H, int32_t& K, int32_t& L, int32_t& N, int32_t& IQ);

// Scattering vector H(3) = (IH + IN q1, IK + IN q2, IL + IN q3) for the wave vector Q(3).
void HVEC(int32_t IH, int32_t IK, int32_t IL, int32_t IN, V1<const float> Q, V1<float> H);

// 1/d^2 of the vector H(3) for the reciprocal cell CELLR(13).
float HHCALC(V1<const float> H, V1<const float> CELLR);

}  // namespace korvan
