// The CYCLE file: the cycle table recorded by the cycle close-out, written
// after the refinement.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Writes on unit KCYC the date and time, the IDAT titles, the value, shift
// and standard deviation of every parameter recorded in OUT(MAPA, MSZ) /
// PARAM / IOUT for the cycles 1 to ICYCLE, in blocks of two parameters
// (ISP = 0, 80 columns) or four (132 columns), then the agreement factors
// of the IDGES data sets and of the whole fit, and "Forced termination"
// when the refinement ended before MCYCLE.  A run without a recorded cycle
// (IOUT < 10) gets a line saying so instead of the tables.
void OUTMAT(int32_t KCYC, int32_t ICYCLE, int32_t IDGES, int32_t ISP, int32_t MCYCLE, int32_t MAPA, int32_t MSZ,
            int32_t IDAT, V1<const Text<70>> TITEL, V1<const Text<7>> PARAM, V2<const float> OUT, int32_t IOUT);

}  // namespace korvan
