// The operator set (symmetry cards) of a phase from its space-group symbol.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Analyses SPGRP, completes the operators with those of the inversion at the
// origin (IMO = 1), puts them into the standard order and reports the group
// on the screen.  INTAUS and LAUE become the symbol's centring letter and
// Laue class; ISM (3, 3, 48), TRAN (3, 48) and NSYM the operator set, ICENT
// 1 once the inverted operators are in it.  KE, SYMFILE and ISMAT (listing
// of the single operators) are not used.
void SYMINP(int32_t KE, std::string_view SYMFILE, int32_t IMO, int32_t ISMAT, std::string_view SPGRP,
            Text<1>& INTAUS, int32_t& LAUE, int32_t& ICENT, V3<int32_t> ISM, V2<float> TRAN,
            int32_t& NSYM);

// Puts the NSYM operators into the standard order of the rotations: the
// hexagonal list for the Laue classes on hexagonal axes (6, 7, 8, 9, 15), the
// cubic list otherwise.  Each operator keeps its translation.  A rotation
// outside the list stops the run.
void SYMSORT(int32_t LAUE, V3<int32_t> ISM, V2<float> TRAN, int32_t NSYM);

// Position (1-based) of the rotation R (3, 3) in the standard list of the
// Laue class, 0 when it is not there.
int32_t sym_pos(int32_t LAUE, V2<const int32_t> R);

}  // namespace korvan
