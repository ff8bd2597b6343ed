// Background points and excluded regions from a background data file, and
// the background under every measured point interpolated from the points.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Reads BACFILE on unit KE: a title line, background points (angle,
// intensity) one to a line into POS, BCK (IBCK of at most IBZ), and after a
// line with "EXC" or "exc" in its first 20 columns the excluded regions
// (lower, upper angle) into EXCL(2, IEZ) (IEXCL; unchanged without such a
// line).  Prints the title and the counts.  The points must be in ascending
// order of angle, and there must be at least one; otherwise, and on every
// read error, the run stops.
void BACINP(int32_t KE, const Text<80>& BACFILE, V1<float> POS, V1<float> BCK, int32_t& IBCK, int32_t IBZ,
            V2<float> EXCL, int32_t& IEXCL, int32_t IEZ);

// BAC(1..IZAHL) at the angles THE: the straight line between the two
// background points around each angle, BCK(1) below the first and
// BCK(IBCK) above the last.  Zero-length segments are passed over.  With no
// background point the background is zero.
void BACALC(V1<const float> POS, V1<const float> BCK, int32_t IBCK, int32_t IBZ, V1<const float> THE,
            V1<float> BAC, int32_t IZAHL, int32_t IDZ);

}  // namespace korvan
