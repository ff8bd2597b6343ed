// The INPUT file: its global section and its phase sections, read in the
// fixed keyword order, tested and echoed on the screen.
#pragma once

#include <cstdint>

#include "control/inplines.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Reads the INPUT file INPFILE on unit KE.  Capacities: IEZ excluded regions
// (EXCL(2, IEZ)), LPHASE phases, satellite orders up to NORD.  Values that
// the file does not give keep what the caller put there.  Any error in the
// file is reported and stops the run.  LINES receives where the lines that
// the updated INPUT file replaces were found.
void PARINP(int32_t KE, const Text<80>& INPFILE, Text<70>& TITEL, Text<80>& DATFILE, Text<80>& BACFILE,
            Text<80>& EICHFILE, V1<Text<80>> INTFILE, V1<float> RLAMDA, V1<float> RATIO, float& THMIN,
            float& THMAX, int32_t& IGEO, int32_t& NPROF, int32_t& IHKL, int32_t& LHKL, int32_t& ISP,
            int32_t& IBAC, int32_t& IEICH, int32_t& IFIS, int32_t& ISTRU, float& WDT, float& RLIM, float& CTHM,
            float& CTHA, V2<float> EXCL, int32_t& IEXCL, int32_t IEZ, V1<float> GLB, V1<Text<5>> CGLB,
            int32_t& NPHASE, V1<Text<4>> PHSNM, V1<int32_t> LAUE, V1<Text<1>> INTAUS, V1<Text<60>> SPGRP,
            V1<int32_t> IMO, V1<int32_t> IORD, V2<float> GITTER, V1<float> DEFINT, V2<float> PAR,
            V2<Text<5>> CPAR, int32_t& MCYCLE, float& EPS, V1<float> RELAX, int32_t LPHASE, int32_t NORD,
            InputLines& LINES);

// Tests the direct cell A(6) (a, b, c, alpha, beta, gamma) against the Laue
// group LAUE; prints one message per violated condition and returns their
// number (0 when the cell fits).
int32_t METCHK(V1<const float> A, int32_t LAUE);

}  // namespace korvan
