// The reflection list of one phase: generation (ordinary or modulated),
// the order by Bragg angle, the Lorentz-polarisation factor and the
// Caglioti half-width of every entry.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Builds the phase's entries at the start of the views THETA, IREF, REF,
// MULT, HWB, RLOPO (passed from the phase's first position; REF holds
// 3 values per entry).  ISM holds the 3 x 3 x 48 rotations and TRAN the
// 3 x 48 translations of the operator set; Q (3) the wave vector; CELLD
// (6) the direct cell; RLAMDA (2) the wavelengths; UU, VV, WW the
// half-width parameters; XMIN, XMAX the 2-theta range in degrees.  CTHM
// and CTHA receive the geometry's defaults when they are unset.  NHKL: the
// phase's number of entries; IRS: the room left.  ITEMP, LTEMP, RTEMP:
// scratch of IRS values.  Stops the run for an unknown Laue class, an empty
// window, a full table or a half-width that is not positive.
void FIS7(int32_t IMO, const Text<1>& INTAUS, int32_t LAUE, int32_t ICENT, V1<const int32_t> ISM,
          V1<const float> TRAN, int32_t NSYM, int32_t IGEO, int32_t IORD, float UU, float VV, float WW,
          V1<const float> Q, V1<const float> CELLD, V1<const float> RLAMDA, float& CTHM, float& CTHA,
          float XMIN, float XMAX, V1<float> THETA, V1<int32_t> IREF, V1<float> REF, V1<int32_t> MULT,
          V1<float> HWB, V1<float> RLOPO, int32_t& NHKL, int32_t IRS, V1<int32_t> ITEMP,
          V1<int32_t> LTEMP, V1<float> RTEMP);

// Sorts the first NHKL entries of THETA, IREF and MULT by increasing THETA;
// entries of equal THETA keep their order.  ITEMP, L and TEMP: scratch of
// IRS values.
void SORT(V1<float> THETA, V1<int32_t> IREF, V1<int32_t> MULT, V1<int32_t> ITEMP, V1<int32_t> L,
          V1<float> TEMP, int32_t NHKL, int32_t IRS);

}  // namespace korvan
