// The specimen displacement and the transparency, two more terms of the
// correction of a measured angle, given by a line of the INPUT file's
// global section:
//
//   SHF> D T codeD codeT
//
// D and T in degrees 2-theta; the corrected angle of a point measured at
// 2theta is 2theta + t0 + t1 2theta + t2 2theta^2 + D cos theta +
// T sin 2theta.  The codes are 0 (fixed) or 1 (refined), as on the GLB
// line.  The line may stand anywhere before the first PHS line, once; a
// file without it has D = T = 0, both fixed.
#pragma once

#include <cstdint>

#include "control/inplines.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Reads the SHF line of INPFILE on unit KE: GLB(GLB_DISP), GLB(GLB_TRANSP)
// and their codes CGLB (0 and "0" when the file has none), SPAN the
// physical lines of the line (FIRST 0 when none).  A line without four
// values, a value that is not a number, a code other than 0 or 1, or a
// second SHF line stops the run with a message naming the line.
void shf_input(int32_t KE, const Text<80>& INPFILE, V1<float> GLB, V1<Text<5>> CGLB, LineSpan& SPAN);

}  // namespace korvan
