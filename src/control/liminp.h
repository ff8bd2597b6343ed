// The capacities of a run, raised by a line of the INPUT file's global
// section:
//
//   LIM> NPOINTS NREFLECTIONS NPARAMETERS [NPHASES]
//
// the measured points, the reflections of all phases together, the refined
// parameters and, when given, the phases the run can hold.  The line may
// stand anywhere before the first PHS line; a file without it runs with the
// classic capacities (limits::IDZ, IRS, MSZ, LPHASE).
#pragma once

#include <cstdint>
#include <string>

#include "textio/limits.h"
#include "textio/text.h"

namespace korvan {

// Reads the LIM line of INPFILE on unit KE into CAP (left as it is when the
// file has none; raised set when it has one).  Values that are not whole
// numbers, fewer than three or more than four, or a value below the
// classic capacity or above the largest supported stop the run with a
// message naming the line and the value.
void lim_input(int32_t KE, const Text<80>& INPFILE, Capacities& CAP);

// The LIM line that holds NPOINTS points with the other capacities of CAP.
std::string lim_line(int32_t NPOINTS, const Capacities& CAP);

}  // namespace korvan
