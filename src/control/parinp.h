// The INPUT file: its global section and its phase sections, read in the
// fixed keyword order, tested and echoed on the screen.
#pragma once

#include <cstdint>

#include "control/inplines.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// The arguments of PARINP, as named members: the unit KE and the INPUT
// file INPFILE to read, the capacities (IEZ excluded regions, EXCL(2, IEZ);
// LPHASE phases; satellite orders up to NORD), and everything the file
// gives.  LINES receives where the lines that the updated INPUT file
// replaces were found.
struct parinp_data {
    int32_t KE;
    const Text<80>& INPFILE;
    // The global section.
    Text<70>& TITEL;
    Text<80>& DATFILE;
    Text<80>& BACFILE;
    Text<80>& EICHFILE;
    V1<Text<80>> INTFILE;  // per phase
    V1<float> RLAMDA, RATIO;
    float& THMIN;
    float& THMAX;
    int32_t& IGEO;
    int32_t& NPROF;
    int32_t& IHKL;
    int32_t& LHKL;
    int32_t& ISP;
    int32_t& IBAC;
    int32_t& IEICH;
    int32_t& IFIS;
    int32_t& ISTRU;
    float& WDT;
    float& RLIM;
    float& CTHM;
    float& CTHA;
    V2<float> EXCL;
    int32_t& IEXCL;
    int32_t IEZ;
    V1<float> GLB;
    V1<Text<5>> CGLB;
    // The phase sections.
    int32_t& NPHASE;
    V1<Text<4>> PHSNM;
    V1<int32_t> LAUE;
    V1<Text<1>> INTAUS;
    V1<Text<60>> SPGRP;
    V1<int32_t> IMO, IORD;
    V2<float> GITTER;
    V1<float> DEFINT;
    V2<float> PAR;
    V2<Text<5>> CPAR;
    // The refinement.
    int32_t& MCYCLE;
    float& EPS;
    V1<float> RELAX;
    int32_t LPHASE, NORD;
    InputLines& LINES;
};

// Reads the INPUT file.  Values that the file does not give keep what the
// caller put there.  Any error in the file is reported and stops the run.
void PARINP(const parinp_data& ARGS);

// Tests the direct cell A(6) (a, b, c, alpha, beta, gamma) against the Laue
// group LAUE; prints one message per violated condition and returns their
// number (0 when the cell fits).
int32_t METCHK(V1<const float> A, int32_t LAUE);

}  // namespace korvan
