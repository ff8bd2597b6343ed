// The plot file: observed, calculated, difference and background at every
// measured point, against the corrected angle.
#pragma once

#include <cstdint>
#include <string>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Writes the plot file PLOTFILE on unit KA (replacing the old file once it
// is complete): the title, a header with the first and last corrected
// angle, STEP, TEMP and IZAHL, and one line per point.  T(3) are the
// zeropoint and peak-shift terms.  A point left out of the refinement
// (MIT < 0) is written with its observed intensity and zeros.
void PLOTOUT(int32_t KA, const Text<80>& PLOTFILE, const Text<70>& TITEL, float STEP, float TEMP, V1<const float> T,
             V1<const float> OBS, V1<const float> CALC, V1<const float> BAC, V1<const float> THE,
             V1<const int32_t> MIT, int32_t IZAHL, int32_t IDZ);

// An intensity of the plot file in F12.0: a value that rounds to zero is
// written "0." (never a lone point, which no program reads as a number).
std::string plot_intensity(float V);

}  // namespace korvan
