// Intensity files: one per phase, a heading line and one record per
// reflection
//   No. Co. h k l [n] Mult 2-Theta Lopo Intensity sigma R
// (n only for a modulated phase), read at the start of a run and rewritten
// at its end.
#pragma once

#include <cstdint>

#include "textio/limits.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Starting intensities: RINT = RATIO(IQ) * DEFINT and code "1", except for
// a reflection that always coincides with an earlier one of the same
// component and order for the Laue class LAUE: intensity 0 and code "0".
// An entry of the second wavelength takes the code of its reflection's
// first-wavelength entry, where there is one.
// Q (3) is the phase's wave vector: satellites coincide only when their
// vectors h + m q do.
void INTSORT(int32_t LAUE, float DEFINT, V1<const float> RATIO, V1<const int32_t> IREF, V1<float> RINT,
             V1<Text<5>> CINT, int32_t NHKL, int32_t IRS, V1<const float> Q);

// Reads the intensity file INTFILE on unit KE.  With NHKL > 0 the records
// give intensity, standard deviation and code to the generated reflections
// they match; with NHKL = 0 the records become the reflection list and
// NHKL their number.  IRF: records read.  IERR: 0 read, 1 the file cannot
// be opened, 2 a record cannot be read (or has the wrong number of values
// for IMO; its line number is printed), 3 the records do not fit into the
// IRS entries, 4 the records kept beside the phase's reflections would not
// fit into the MERGED entries of the file that INTOUT writes at the end
// (merged_capacity of the run's reflections).
void INTINP(int32_t KE, const Text<80>& INTFILE, int32_t IMO, V1<int32_t> IREF, V1<int32_t> MULT,
            V1<float> THETA, V1<float> RLOPO, V1<float> RINT, V1<float> RSIG, V1<Text<5>> CINT, int32_t& NHKL,
            int32_t& IRF, int32_t IRS, int32_t& IERR, int32_t MERGED = limits::MERGED);

// Writes the heading and the NHKL reflections on unit KA (6: the screen).
void INTWRITE(int32_t KA, int32_t IRS, int32_t IMO, V1<const int32_t> IREF, V1<const int32_t> MULT,
              V1<const float> THETA, V1<const float> RLOPO, V1<const float> RINT, V1<const float> RSIG,
              V1<const Text<5>> CINT, int32_t NHKL);

// Rewrites the intensity file of a phase with its intensities (standard
// deviations from the inverted matrix RJAC(MSZ, MSZ), or its diagonal
// RJAC(MSZ, 1), for refined ones).
// When the file existed (FILEX) its records for reflections that the phase
// does not have are kept and the whole list is sorted by angle.  The file
// is replaced only once the new one is complete.  IERR as for INTINP (1,
// 2: nothing written).  Stops when the merged list exceeds MERGED entries.
void INTOUT(int32_t KA, const Text<80>& INTFILE, bool FILEX, int32_t IMO, V1<const int32_t> IREF,
            V1<const int32_t> MULT, V1<const float> THETA, V1<const float> RLOPO, V1<const float> RINT,
            V1<const Text<5>> CINT, V1<const int32_t> LINT, V1<const float> AINT, int32_t NHKL, int32_t IRS,
            V2<const float> RJAC, int32_t MSZ, int32_t& IERR, int32_t MERGED = limits::MERGED);

// Sorts the seven arrays of a list by THETA, equal angles keeping their
// order.  CTEMP(IRS), ITEMP(2, IRS), TEMP(4, IRS) and L(IRS) are work space.
void REFSORT(V1<int32_t> IREF, V1<int32_t> MULT, V1<float> THETA, V1<float> RLOPO, V1<float> RINT,
             V1<float> RSIG, V1<Text<5>> CINT, int32_t NHKL, V1<Text<5>> CTEMP, V2<int32_t> ITEMP,
             V2<float> TEMP, V1<int32_t> L, int32_t IRS);

}  // namespace korvan
