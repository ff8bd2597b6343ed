// The shared reflection table: the phases' reflections follow one another,
// phase 1 from position 1.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// Position of the first reflection of phase IP, from the reflection counts
// IC of the phases before it (one past the end of the table when they fill it).
inline int32_t phase_first(V1<const int32_t> IC, int32_t IP) {
    int32_t first = 1;
    for (int32_t J = 1; J < IP; ++J) first += IC(J);
    return first;
}

}  // namespace korvan
