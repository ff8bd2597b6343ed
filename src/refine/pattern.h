// The calculated pattern at the measured points: the reflections that reach
// each point, the refined background polynomial, and the peak sum with its
// derivatives.
#pragma once

#include <cstdint>

#include "refine/tch.h"
#include "textio/farray.h"

namespace korvan {

// For every point: MIT (-1 excluded, 0 no reflection, 1 reflections) and per
// phase the first and last position of the reflections that reach it, KRR(1..2, IP, N).
void ASSIGN(V1<const float> THE, V3<int32_t> KRR, V1<int32_t> MIT, int32_t IZAHL, int32_t IDZ, int32_t LPHASE,
            V1<const float> GLB, float WDT, int32_t NPHASE, float XMIN, float XMAX, V2<const float> EXCL,
            int32_t IEXCL, int32_t IEZ, V1<const float> THETA, V1<const float> HWB, V1<const int32_t> IC,
            int32_t IRS, V1<const peak_shape> SHAPE = {});

// The background polynomial at the corrected angle THE; adds its derivatives to DERIV.
void BACKGR(float& BACK, float THE, float XMIN, float XMAX, V1<const float> GLB, V1<const int32_t> LGLB,
            V1<const float> AGLB, V1<float> DERIV, int32_t MAXS, int32_t MSZ);

// The arguments of CALCXN_P beside those of the point (YCALC, THE, THECOR
// and its reflection ranges KRR), as named members.
struct calcxn_data {
    int32_t NPROF;
    int32_t NPHASE;
    int32_t LPHASE;
    float RLIM;
    V1<const int32_t> LGLB;
    V2<const float> PAR;
    V2<const int32_t> LPAR;
    V1<const int32_t> LINT;
    V2<const float> DERSTO;
    V1<float> DERIV;
    int32_t MAXS;
    int32_t MSZ;
    V1<const float> TANN;
    V1<const float> THETA;
    V1<const float> HWB;
    V1<const float> CORINT;
    int32_t IRS;
    V1<const peak_shape> SHAPE{};  // profile 9: each reflection's shape (refine/tch.h)
};

// Adds the peaks that reach one point (its ranges KRR(1..2, IP)) to YCALC and
// their derivatives to DERIV.  THE is the measured, THECOR the corrected angle.
void CALCXN_P(float& YCALC, float THE, float THECOR, V2<const int32_t> KRR, const calcxn_data& ARGS);

// The same sum with the derivative terms taken for every variable 1 to MAXS
// in turn: the reference for the sparse sums above (tests and benchmarks).
void calcxn_p_reference(float& YCALC, float THE, float THECOR, V2<const int32_t> KRR, const calcxn_data& ARGS);

}  // namespace korvan
