// The run from start to end.
#pragma once

#include <string_view>

#include "textio/datum.h"
#include "textio/text.h"

namespace korvan {

// Runs the whole sequence for the INPUT file INPFILE.
void KORVAN12(const Text<80>& INPFILE);

// The program entry: argument count, the INPUT file's existence, then the
// run.  Returns the exit status.
int korvan_main(int argc, const char* const* argv);

}  // namespace korvan
