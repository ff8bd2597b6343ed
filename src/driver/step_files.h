// Before the run writes anything: no file it writes may be one that it
// reads or another that it writes, and each must be one the user may write.
#pragma once

#include "driver/rundata.h"

namespace korvan {

// Stops the run when a file it reads is not a regular file (links
// followed); puts back the old files of a run killed while it put its
// files in place, and removes what a killed run of the same outputs left
// (textio/filecare.h).  Stops the run when an output file (CYCLE file, intensity files, plot file,
// hkl file, save file, updated INPUT file) is the same file as an input
// (INPUT file, data file, background data file, scale file, an existing
// intensity file) or as another output, naming both and the file; an
// intensity file read and rewritten for the same phase, and the INPUT file
// rewritten, are the run's purpose.  Then stops with an output's own
// cannot-open message when the user may not write it.
void step_files(RunData& R, const Text<80>& INPFILE);

}  // namespace korvan
