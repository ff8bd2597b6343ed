// The storage of a run with the capacities in force.
#pragma once

#include <memory>

#include "driver/rundata.h"

namespace korvan {

// The run-wide data for the capacities CAP; stops the run, naming what
// could not be had, when the memory for them cannot be had.
std::unique_ptr<RunData> make_run_data(const Capacities& CAP);

// With raised capacities, after the coding (step 13): the normal
// equations (RJADU and BCL only for the classic number of variables or
// fewer, which are inverted) and the derivative store for the MAXS
// variables, and a cycle
// table of the rows every cycle fills for MCYCLE cycles.  Returns the rows
// the cycle table holds in all (INT32_MAX and more: more than it can hold).
int64_t size_refinement(RunData& R);

}  // namespace korvan
