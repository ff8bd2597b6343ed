// The lines of profile function 9 (the Thompson-Cox-Hastings pseudo-Voigt,
// refine/tch.h), each in the block of its phase, anywhere after its PHS
// line and before the next one, at most once per phase:
//
//   TCH> X Y CODEX CODEY        Lorentzian FWHM X tan(theta) + Y / cos(theta)
//   AXD> SL HL CODES CODEH      axial divergence: the sample's and the
//                               receiving slit's half-heights over the radius
//
// with the refinement codes of the two values (0, 1 or %N, as on the PAR
// line).  A phase without a TCH line has X = Y = 0 (a Gaussian), one without
// an AXD line no axial divergence.  The lines are read in a pass of their
// own after the phase section.
#pragma once

#include <cstdint>

#include "control/inplines.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Reads the TCH and AXD lines of INPFILE on unit KE into PAR (phase
// parameters PAR_TCHX, PAR_TCHY, PAR_AXS, PAR_AXH) and their codes into
// CPAR, and where they stand into LINES.  A line outside a phase block,
// twice in one block, with a count other than four, a value that is not a
// number (or, on the AXD line, below 0), or a file whose profile function
// is not 9 stops the run with a message naming the line.
void tch_input(int32_t KE, const Text<80>& INPFILE, int32_t NPROF, int32_t NPHASE, V2<float> PAR,
               V2<Text<5>> CPAR, InputLines& LINES);

}  // namespace korvan
