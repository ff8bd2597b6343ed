// A name line of the run listing: a text followed directly by a file name,
// printed without trailing blanks.
#pragma once

#include <string_view>

#include "driver/rundata.h"

namespace korvan {

void name_line(RunData& R, std::string_view text, std::string_view name);

// An empty line and "  Writing on file " with the name.
void writing_on(RunData& R, std::string_view name);

}  // namespace korvan
