// The updated INPUT file: the INPUT file is first copied to its save file
// (extension "bak"), then written anew from the save file with the lines
// that carry refined values replaced.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/inplines.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Save-file names: an INPUT file name of 80 characters without an extension
// needs 84.
using SaveName = Text<84>;

// The save-file name of INPFILE: the name up to the "." of its extension
// (a "." after the last "/"), followed by ".bak".  An INPUT file that itself
// ends in ".bak" gets the whole name followed by ".bak".
SaveName save_name(std::string_view INPFILE);

// Copies the INPUT file INPFILE (read on unit KE) line by line to its save
// file SAVEFILE (written on unit KA).  The save file takes its place only
// when it is complete.
void SAVINP(int32_t KE, int32_t KA, const Text<80>& INPFILE, SaveName& SAVEFILE);

// Reads INPFILE (the save file) on unit KE and writes OUTFILE (the INPUT
// file) on unit KA: every line copied, except the lines of REWRITTEN
// (control/rewritten.h), which are written anew from the values given (the
// codes CGLB of the global parameters for the SHF line).  Each new
// line takes the place of the physical lines LINES of the logical line that
// the INPUT file reader took for it.  OUTFILE is replaced only when the new
// file is complete; a keyword line missing from the save file leaves it as
// it was and stops the run.
void PARNEU(int32_t KE, int32_t KA, std::string_view INPFILE, std::string_view OUTFILE, V1<const int32_t> IMO,
            int32_t IBAC, int32_t NPHASE, V1<const float> RLAMDA, V1<const float> RATIO, float THMIN, float THMAX,
            V2<const float> GITTER, V1<const float> GLB, V2<const float> PAR, int32_t LPHASE,
            const InputLines& LINES, V1<const Text<5>> CGLB = {}, V2<const Text<5>> CPAR = {});

}  // namespace korvan
