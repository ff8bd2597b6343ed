// Observed intensities after the refinement: each point's net observed
// intensity shared out among the reflections in proportion to their
// calculated contributions, their list, and the derived Bragg R factors
// (the apportioning and R_B of H. M. Rietveld, J. Appl. Cryst. 2 (1969)
// 65-71).
#pragma once

#include <cstdint>

#include "refine/tch.h"
#include "textio/farray.h"

namespace korvan {

// The arguments of IOBSCALC, as named members.
struct iobscalc_data {
    int32_t NPROF;
    float RLIM;
    float WDT;
    V1<const float> T;
    float ETA1;
    float ETA2;
    float ASYM;
    V1<const float> OBS;
    V1<const float> CALC;
    V1<const float> BAC;
    V1<const float> THE;
    V1<const int32_t> MIT;
    int32_t IZAHL;
    int32_t IDZ;
    V2<const float> EXCL;
    int32_t IEXCL;
    int32_t IEZ;
    V1<const float> THETA;
    V1<const float> HWB;
    V1<const float> RINT;
    V1<float> RIOBS;
    int32_t NHKL;
    int32_t IRS;
    V1<const peak_shape> SHAPE{};  // profile 9: each reflection's eta (from the first one on)
};

// Observed integrated intensities RIOBS of one phase's NHKL reflections
// (THETA, HWB, Icalc RINT from the phase's first reflection on).  T(3) are
// the zeropoint and peak-shift terms, ETA1, ETA2, ASYM the phase's shape and
// asymmetry parameters.  A reflection inside an excluded region gets -1.0;
// a negative share gets 0, and so does a reflection without a width.
void IOBSCALC(const iobscalc_data& ARGS);

// The same shares found by scanning every reflection's points from the
// first one, with the correction formed twice a point: the reference of the
// one above, which visits only the points of each window.
void iobscalc_reference(const iobscalc_data& ARGS);

// Lists Icalc, Iobs and their difference of one phase's reflections on unit
// KA, leaving out those in excluded regions (RIOBS < 0).
void IOBSWRITE(int32_t KA, int32_t IMO, V1<const int32_t> IREF, V1<const int32_t> MULT, V1<const float> THETA,
               V1<const float> RINT, V1<const float> RIOBS, int32_t NHKL, int32_t IRS);

// R_B = 100 sum |Iobs - Icalc| / sum Iobs of each phase, over its reflections
// with RIOBS >= 0, on the screen and then on unit KCYC (the CYCLE file).
// A phase whose observed intensities sum to 0 has no R_B: -1.00 is printed
// with a line saying so.  RIOBS and RINT (Icalc) cover the whole table, the
// phases following one another (IC reflections each).
void RBRAGG(int32_t KCYC, int32_t NDAT, int32_t NPHASE, int32_t LPHASE, int32_t IRS, int32_t IDAT,
            V1<const float> RIOBS, V1<const float> RINT, V1<const int32_t> IC);

// R_B of a phase in per cent, or -1.0 when its observed intensities sum to
// 0 (also when the phase has no reflection outside the excluded regions).
float bragg_r(V1<const float> RIOBS, V1<const float> RINT, int32_t N);

}  // namespace korvan
