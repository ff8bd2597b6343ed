// Reflection positions, tangents, widths and calculated intensities of one
// phase for the current parameters, with the derivative factor of every
// variable per reflection.
#pragma once

#include <cstdint>

#include "textio/farray.h"

namespace korvan {

// For the NHKL reflections of one phase (every view starts at the phase's
// first reflection): THETA, TANN, HWB, CORINT and the factors DERSTO(1..MAXS, I),
// beyond the inversion's variables those of each reflection's window
// (refine/window.h).
// Stops the run on a squared FWHM that is not positive.
// The arguments of REFCALC, as named members.
struct refcalc_data {
    int32_t MAXS;
    V2<float> DERSTO;
    V1<float> DERIV;
    V1<float> TANN;
    V1<const float> RLAMDA;
    float UU;
    float VV;
    float WW;
    V1<const float> Q;
    V1<const float> A;
    V1<const float> APAR;
    V1<const int32_t> LPAR;
    V1<const float> AGLB;
    V1<const int32_t> LGLB;
    V1<const float> AINT;
    V1<const int32_t> LINT;
    V1<const int32_t> IREF;
    V1<const int32_t> MULT;
    V1<float> THETA;
    V1<float> HWB;
    V1<const float> RLOPO;
    V1<const float> RINT;
    V1<float> CORINT;
    int32_t NHKL;
    int32_t IRS;
    int32_t MSZ;
};

void REFCALC(const refcalc_data& ARGS);

}  // namespace korvan
