// The close-out of a least-squares cycle: the shifts applied, the direct
// cell recomputed, the cycle's table and agreement factors printed and
// recorded in the cycle store OUT / PARAM / IOUT for the CYCLE file.  The
// store has MAPA rows (of one cycle) in as many columns (cycles) as the
// storage of OUT holds; a row or cycle beyond it is not recorded.  RJAC is
// RJAC(MSZ, MSZ), or its diagonal alone RJAC(MSZ, 1) (refine/variance.h).
#pragma once

#include <cstdint>

#include "refine/cycle.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// The arguments of OUTCYC beside the cycle number, as named members.
struct outcyc_data {
    int32_t MAXS;
    V1<const float> RELAX;
    int32_t NPHASE, NPROF;
    V1<const int32_t> IMO;
    V2<float> GITTER;
    V1<float> RLAMDA, GLB;
    V1<const float> AGLB;
    V1<const int32_t> LGLB;
    V2<float> PAR;
    V2<const float> APAR;
    V2<const int32_t> LPAR;
    V1<const int32_t> IREF;  // the reflection codes, IREF(1, 1) on
    V1<float> RINT;
    V1<const float> AINT;
    V1<const int32_t> LINT, IC;
    V2<const float> RJAC;
    V1<const float> VX;
    V1<Text<7>> PARAM;
    V2<float> OUT;
    int32_t& IOUT;
    int32_t NUM;
    float CHISQ, RP, RWP, SWOBS;
    int32_t LPHASE, MAPA, MSZ, IRS;
};

void OUTCYC(int32_t ICYCLE, const outcyc_data& ARGS);

// OUTCYC's arguments for the cycles C with the relaxation factors, the
// direct cells and the cycle store of the refinement.
inline outcyc_data outcyc_of(cycle_data& C, V1<const float> RELAX, V2<float> GITTER, V1<Text<7>> PARAM, V2<float> OUT,
                             int32_t& IOUT, int32_t MAPA) {
    return outcyc_data{.MAXS = C.MAXS,
                       .RELAX = RELAX,
                       .NPHASE = C.NPHASE,
                       .NPROF = C.NPROF,
                       .IMO = C.IMO,
                       .GITTER = GITTER,
                       .RLAMDA = C.RLAMDA,
                       .GLB = C.GLB,
                       .AGLB = C.AGLB,
                       .LGLB = C.LGLB,
                       .PAR = C.PAR,
                       .APAR = C.APAR,
                       .LPAR = C.LPAR,
                       .IREF = C.IREF.from(1, 1),
                       .RINT = C.RINT,
                       .AINT = C.AINT,
                       .LINT = C.LINT,
                       .IC = C.IC,
                       .RJAC = C.RJAC,
                       .VX = C.VX,
                       .PARAM = PARAM,
                       .OUT = OUT,
                       .IOUT = IOUT,
                       .NUM = C.NUM,
                       .CHISQ = C.CHISQ,
                       .RP = C.RP,
                       .RWP = C.RWP,
                       .SWOBS = C.SWOBS,
                       .LPHASE = C.LPHASE,
                       .MAPA = MAPA,
                       .MSZ = C.MSZ,
                       .IRS = C.IRS};
}

}  // namespace korvan
