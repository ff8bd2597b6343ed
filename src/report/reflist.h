// Reflection lists: the per-phase lists on the screen, the merged list of
// all phases (screen or hkl file) and the index sort by angle.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Lists the NHKL reflections of one phase on unit KA: number, wavelength
// component, 2-theta, d, Lorentz-polarisation factor, FWHM, indices (with
// the satellite order when IMO = 1) and multiplicity.  CELLR(13) is the
// phase's reciprocal cell, Q(3) its wave vector.
void HKLWRITE(int32_t KA, int32_t IMO, V1<const float> CELLR, V1<const float> Q, V1<const int32_t> IREF,
              V1<const int32_t> MULT, V1<const float> THETA, V1<const float> HWB, V1<const float> RLOPO,
              int32_t NHKL, int32_t IRS);

// Lists the reflections of a modulated phase with their position h + m q.
void SATWRITE(int32_t KA, V1<const float> CELLR, V1<const float> Q, V1<const int32_t> IREF,
              V1<const int32_t> MULT, V1<const float> THETA, int32_t NHKL, int32_t IRS);

// The merged list of all NHKL reflections in the order INDX, on the screen
// (KA = 6) or into the file HKLFILE on unit KA, which then starts with the
// title.  IMO is the number of modulated phases; IREF(IRS, 2) carries the
// code in column 1 and the phase in column 2.
void HKLOUT(int32_t KA, const Text<80>& HKLFILE, int32_t IMO, const Text<70>& TITEL, V2<const int32_t> IREF,
            V1<const int32_t> MULT, V1<const int32_t> INDX, V1<const float> THETA, V1<const float> HWB,
            V1<const float> RLOPO, int32_t NHKL, int32_t IRS);

// Heapsort of an index: THETA(INDX(1)) <= THETA(INDX(2)) <= ... for the
// first NHKL entries.
void INDEXX(int32_t IRS, V1<const float> THETA, V1<int32_t> INDX, int32_t NHKL);

}  // namespace korvan
