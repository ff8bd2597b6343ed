// The stages of the run sequence, in the order KORVAN12 calls them.  Each
// takes the run-wide data and passes the arguments its routines want.
#pragma once

#include "driver/rundata.h"

namespace korvan {

void STEP_INPUT(RunData& R, const Text<80>& INPFILE);   // 3: the INPUT file
void STEP_DATA(RunData& R);                             // 4-6: pattern, background, calibration
void STEP_PHASES(RunData& R);                           // 7: reflections and intensities per phase
void STEP_INDEX(RunData& R);                            // 8-10: the merged table in angle order
void STEP_CODING(RunData& R);                           // 11-13: coding of variables
void STEP_REFINE(RunData& R);                           // 14: least squares
void STEP_LISTING(RunData& R);                          // 15: final listing
void STEP_OUTPUT(RunData& R, const Text<80>& INPFILE);  // 16-20: output files
void STEP_CYCLEFILE(RunData& R, const Text<80>& INPFILE);  // 16: CYCLE file and its cycle table
void STEP_OBSERVED(RunData& R, int32_t IP);                // 17.1-17.2: observed intensities of a phase
void STEP_BRAGG(RunData& R);                               // 18: Bragg R factors
void STEP_PLOT(RunData& R, const Text<80>& INPFILE);       // 19: plot file
void STEP_SAVE(RunData& R, const Text<80>& INPFILE);    // 21: updated INPUT file

}  // namespace korvan
