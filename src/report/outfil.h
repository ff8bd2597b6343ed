// Names of the output files, formed from the name of the INPUT file.
#pragma once

#include <cstdint>

#include "textio/text.h"

namespace korvan {

// NAME = the base name of FILE (without its directory part, up to the last
// "/" or "]", and without its extension, from the last "." on, all blanks
// removed), the digits of NR when NR > 0, "." and FILSPE.  LAENGE is the
// length of NAME.  The base name is shortened when the whole name would not
// fit into 80 characters, so that the extension is always there.
void OUTFIL(Text<80>& NAME, const Text<80>& FILE, const Text<3>& FILSPE, int32_t& LAENGE, int32_t NR);

}  // namespace korvan
