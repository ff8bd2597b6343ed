// The stages of the run sequence, in the order KORVAN12 calls them.  Each
// takes the run-wide data and passes the arguments its routines want.
#pragma once

#include "driver/rundata.h"

namespace korvan {

void step_input(RunData& R, const Text<80>& INPFILE);   // 3: the INPUT file
void step_data(RunData& R);                             // 4-6: pattern, background, calibration
void step_phases(RunData& R);                           // 7: reflections and intensities per phase
void step_index(RunData& R);                            // 8-10: the merged table in angle order
void step_coding(RunData& R);                           // 11-13: coding of variables
void step_refine(RunData& R);                           // 14: least squares
void step_listing(RunData& R);                          // 15: final listing
void step_check(const RunData& R);                      // before 16: every value to be written is a number
void step_widths(const RunData& R);                      // before 16: the next run's widths are positive
void step_output(RunData& R, const Text<80>& INPFILE);  // 16-20: output files
void step_cyclefile(RunData& R, const Text<80>& INPFILE);  // 16: CYCLE file and its cycle table
void step_observed(RunData& R, int32_t IP);                // 17.1-17.2: observed intensities of a phase
void step_bragg(RunData& R);                               // 18: Bragg R factors
void step_plot(RunData& R, const Text<80>& INPFILE);       // 19: plot file
void step_save(RunData& R, const Text<80>& INPFILE);    // 21: updated INPUT file
void step_commit();                                     // every file of the run in its place

}  // namespace korvan
