// A phase's part of a run-wide array: the elements from a linear position
// to the end of the storage.  Unlike Array::from it also gives the empty
// part after the last element, which is what a phase finds when the phases
// before it have filled the table.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// The elements from linear position OFFSET (0-based) on.
template <class T, int... D>
V1<T> rest_of(Array<T, D...>& a, int32_t offset) {
    const int32_t n = Array<T, D...>::N - offset;
    return V1<T>(a.data() + offset, {n}, n);
}

// The part of phase reflections starting at position IBEG: of a table of one
// value per reflection, or of column 1 of IREF(IRS, 2).
template <class T, int... D>
V1<T> phase_part(Array<T, D...>& a, int32_t IBEG) {
    return rest_of(a, IBEG - 1);
}

}  // namespace korvan
