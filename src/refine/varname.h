// The name of a refined variable for messages: the first parameter that
// uses it, by its long name and phase, or by h k l (and m) and phase.
#pragma once

#include <cstdint>
#include <string>

#include "textio/farray.h"

namespace korvan {

std::string variable_name(int32_t K, int32_t NPHASE, int32_t NPROF, V1<const int32_t> IMO, V1<const int32_t> LGLB,
                          V2<const int32_t> LPAR, V1<const int32_t> LINT, V1<const int32_t> IREF,
                          V1<const int32_t> IC);

}  // namespace korvan
