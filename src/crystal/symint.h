// Analysis of a space-group symbol in comma form (P,1,21/C,1 or
// R,3B,2/M,,R) into its centring letter, Laue class, ICE flag and operators,
// by look-up in the built-in tables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Splits STRING (its first 60 characters, blanks dropped) at the commas into
// the centring letter, the three positions (4 characters each) and the
// setting mark.  A field that is empty leaves C2C and, with four or more
// commas, C3C as they were.  More than 20 commas stop the run.
void SYMMK(std::string_view STRING, Text<1>& CZENT, Text<4>& C1C, Text<4>& C2C, Text<4>& C3C,
           Text<1>& CUR);

// Analyses the symbol: CZENT the centring letter (P for an R lattice on
// rhombohedral axes), NL the Laue class, ICENT the ICE flag (2: inversion at
// the origin, the inverted operators not listed), operator N in
// ISM(., ., N) and TRAN(., N), NSYM operators.  A translation column is
// written only for operators that have a translation.  An unknown symbol
// stops the run.
void SYMINT(std::string_view STRING, Text<1>& CZENT, int32_t& NL, int32_t& ICENT, V3<int32_t> ISM,
            V2<float> TRAN, int32_t& NSYM);

// Stops the run as SYMINT does when STRING is not a known symbol, naming
// after its messages the known symbols of Laue class LAUE (the phase's,
// 1 to 15; any other value: of the table searched) nearest to it.
void check_symbol(std::string_view STRING, int32_t LAUE);

// Unpacks one code (consumed).  ISC is the number of the code within its
// row: LAUE and ICE are taken from the first code only.  LL holds
// LL(0)..LL(3), NITR(1..3) the numerators of the translation, NNENN their
// denominator (0: no translation).
void ENTCOD(int32_t ISC, int32_t& ICODE, int32_t& LAUE, int32_t& ICE, int32_t& NNENN,
            std::array<int32_t, 4>& LL, V1<int32_t> NITR);

// Builds the rotation IMAT (3, 3), all zeros on entry, from KK(0)..KK(3).
// KK(0) = 0: rows 1 to 3 from KK(1) to KK(3); KK(0) = +-1: row 1 is
// +-(1, -1, 0); KK(0) = +-2: row 2 is +-(1, -1, 0).  A row value v puts +1
// in column v (v > 0) or -1 in column -v (v < 0); 0 leaves the row empty.
void MATRIX(const std::array<int32_t, 4>& KK, V2<int32_t> IMAT);

}  // namespace korvan
