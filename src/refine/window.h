// The derivative store by reflection window.
//
// Up to the 500 variables the inversion is kept for (classic_variables) the store
// DERSTO(K, I) holds the factor of every variable K for reflection I.
// Beyond, most of those are zeros: a reflection's factors can be non-zero
// only for the global parameters, its phase's parameters and its own
// intensity.  The store then keeps each reflection's window alone, in
// columns of window_rows: row s (1 .. m) holds the factor of the s-th of the
// distinct variables, in increasing number, of the global parameters and
// of the phase's parameters (those from 1 to MAXS), and row m + 1 that of
// the reflection's intensity when its variable is none of them (when it is,
// the factor of that variable's row includes the intensity's, as the
// variable's row of the whole store does).  The memory of the store then
// grows with the reflections alone.
#pragma once

#include <cstdint>

#include "refine/slots.h"
#include "refine/structured.h"
#include "textio/farray.h"

namespace korvan {

// The rows of a reflection's column in the store by window.
constexpr int32_t window_rows = NGLOBAL + NPAR + 1;

// Whether the store of a cycle with MAXS variables is kept by window.
constexpr bool windowed_store(int32_t MAXS) { return !inverted_by_pivot(MAXS); }

// The window of one phase's reflections: its variables VAR(1 .. m).
struct derivative_window {
    int32_t m = 0;
    int32_t VAR[window_rows] = {};

    derivative_window() = default;
    derivative_window(int32_t MAXS, V1<const int32_t> LGLB, V1<const int32_t> LPAR) {
        auto put = [&](int32_t K) {
            if (K < 1 || K > MAXS) return;
            int32_t j = m;
            while (j > 0 && VAR[j - 1] > K) {
                VAR[j] = VAR[j - 1];
                --j;
            }
            if (j > 0 && VAR[j - 1] == K) {  // already there: close the gap again
                for (; j < m; ++j) VAR[j] = VAR[j + 1];
                return;
            }
            VAR[j] = K;
            ++m;
        };
        for (int32_t J = 1; J <= NGLOBAL; ++J) put(LGLB(J));
        for (int32_t J = 1; J <= NPAR; ++J) put(LPAR(J));
    }
    // The row of variable K (1 .. m), or 0 when K is not in the window.
    int32_t row(int32_t K) const {
        for (int32_t i = 0; i < m; ++i)
            if (VAR[i] == K) return i + 1;
        return 0;
    }
    // The row of the factor of an intensity whose variable is KI.
    int32_t intensity_row(int32_t KI) const {
        const int32_t r = row(KI);
        return r > 0 ? r : m + 1;
    }
};

}  // namespace korvan
