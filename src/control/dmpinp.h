// The damped least-squares cycle, asked for by a line of the INPUT file's
// global section:
//
//   DMP> 0.001
//
// with the starting damping factor.  The line may stand anywhere before the
// first PHS line; a file without it is refined with the plain cycle.
#pragma once

#include <cstdint>

#include "textio/text.h"

namespace korvan {

// Reads the DMP line of INPFILE on unit KE.  DMP = the starting damping
// factor (above 0), or 0 when the file has no DMP line.  A line with no
// value, more than one, or a value that is not a positive number stops the
// run with a message naming the line.
void dmp_input(int32_t KE, const Text<80>& INPFILE, float& DMP);

}  // namespace korvan
