// The close-out of a least-squares cycle: the shifts applied, the direct
// cell recomputed, the cycle's table and agreement factors printed and
// recorded in the cycle store OUT / PARAM / IOUT for the CYCLE file.  The
// store has MAPA rows (of one cycle) in as many columns (cycles) as the
// storage of OUT holds; a row or cycle beyond it is not recorded.  RJAC is
// RJAC(MSZ, MSZ).
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

void OUTCYC(int32_t ICYCLE, int32_t MAXS, V1<const float> RELAX, int32_t NPHASE, int32_t NPROF,
            V1<const int32_t> IMO, V2<float> GITTER, V1<float> RLAMDA, V1<float> GLB, V1<const float> AGLB,
            V1<const int32_t> LGLB, V2<float> PAR, V2<const float> APAR, V2<const int32_t> LPAR,
            V1<const int32_t> IREF, V1<float> RINT, V1<const float> AINT, V1<const int32_t> LINT,
            V1<const int32_t> IC, V2<const float> RJAC, V1<const float> VX, V1<Text<7>> PARAM, V2<float> OUT,
            int32_t& IOUT, int32_t NUM, float CHISQ, float RP, float RWP, float SWOBS, int32_t LPHASE,
            int32_t MAPA, int32_t MSZ, int32_t IRS);

}  // namespace korvan
