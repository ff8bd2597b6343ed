// The variance of a variable from the covariance a cycle leaves in RJAC.
// Up to the inversion's 500 variables RJAC is the whole matrix; beyond, the
// cycle keeps its diagonal alone, in one column (RJAC(K, 1)): the normal
// equations are then summed and solved in the envelope of their matrix, and
// only the variances are read after a cycle.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// Whether RJAC keeps the diagonal alone.
inline bool diagonal_only_store(V2<const float> RJAC) { return RJAC.extent(1) == 1; }

// RJAC(K, K) of the whole matrix, RJAC(K, 1) of the diagonal alone.
inline float variance_of(V2<const float> RJAC, int32_t K) {
    return diagonal_only_store(RJAC) ? RJAC(K, 1) : RJAC(K, K);
}

}  // namespace korvan
