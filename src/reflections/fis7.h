// The reflection list of one phase: generation (ordinary or modulated),
// the order by Bragg angle, the Lorentz-polarisation factor and the
// Caglioti half-width of every entry.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// The arguments of FIS7, as named members.
struct fis7_data {
    // The phase: modulation switch, centring letter, Laue class, the
    // operator set (ISM the 3 x 3 x 48 rotations, TRAN the 3 x 48
    // translations, NSYM of them, ICENT its centre switch), the geometry,
    // the satellite order, the half-width parameters, the wave vector Q (3)
    // and the direct cell CELLD (6).
    int32_t IMO;
    const Text<1>& INTAUS;
    int32_t LAUE, ICENT;
    V1<const int32_t> ISM;
    V1<const float> TRAN;
    int32_t NSYM, IGEO, IORD;
    float UU, VV, WW;
    V1<const float> Q, CELLD;
    // The wavelengths RLAMDA (2); CTHM and CTHA receive the geometry's
    // defaults when they are unset; XMIN, XMAX the 2-theta range in degrees.
    V1<const float> RLAMDA;
    float& CTHM;
    float& CTHA;
    float XMIN, XMAX;
    // The phase's entries, from its first position (REF holds 3 values per
    // entry); NHKL their number; IRS the room left.
    V1<float> THETA;
    V1<int32_t> IREF;
    V1<float> REF;
    V1<int32_t> MULT;
    V1<float> HWB, RLOPO;
    int32_t& NHKL;
    int32_t IRS;
    // Scratch of IRS values.
    V1<int32_t> ITEMP, LTEMP;
    V1<float> RTEMP;
};

// Builds the phase's entries.  Stops the run for an unknown Laue class, an
// empty window, a full table or a half-width that is not positive.
void FIS7(const fis7_data& ARGS);

// Sorts the first NHKL entries of THETA, IREF and MULT by increasing THETA;
// entries of equal THETA keep their order.  ITEMP, L and TEMP: scratch of
// IRS values.
void SORT(V1<float> THETA, V1<int32_t> IREF, V1<int32_t> MULT, V1<int32_t> ITEMP, V1<int32_t> L,
          V1<float> TEMP, int32_t NHKL, int32_t IRS);

}  // namespace korvan
