// The run-wide data, owned by the driver for the whole run.  Everything is
// zero (texts blank) at the start of a run.
#pragma once

#include <cstdint>

#include "control/inplines.h"
#include "refine/slots.h"
#include "textio/limits.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

struct RunData {
    // Control values from the INPUT file.
    Text<70> TITEL;
    Text<80> DATFILE, BACFILE, EICHFILE;
    Array<Text<80>, LPHASE> INTFILE;
    Array<float, 2> RLAMDA, RATIO;
    float THMIN = 0, THMAX = 0;
    int32_t IGEO = 0, NPROF = 0, IHKL = 0, LHKL = 0, ISP = 0, IBAC = 0, IEICH = 0, IFIS = 0, ISTRU = 0;
    float WDT = 0, RLIM = 0, CTHM = 0, CTHA = 0, EPS = 0;
    int32_t MCYCLE = 0;
    float DMP = 0;  // starting damping factor of the damped cycle; 0: the plain cycle
    Array<float, NRELAX> RELAX;
    Array<float, 2, IEZ> EXCL;
    int32_t IEXCL = 0;
    Array<float, NGLB> GLB;
    Array<Text<5>, NGLB> CGLB;
    int32_t NPHASE = 0;
    Array<Text<4>, LPHASE> PHSNM;
    Array<int32_t, LPHASE> LAUE;
    Array<Text<1>, LPHASE> INTAUS;
    Array<Text<60>, LPHASE> SPGRP;
    Array<int32_t, LPHASE> IMO, IORD;
    Array<float, LPHASE> DEFINT;
    Array<float, 6, LPHASE> GITTER;
    Array<float, NPAR, LPHASE> PAR;
    Array<Text<5>, NCPAR, LPHASE> CPAR;
    InputLines INPLINES;  // where the lines the updated INPUT file replaces were read

    // Measured pattern.
    Array<float, IDZ> THE, OBS, GEW, BAC, CALC;
    Array<int32_t, IDZ> MIT;
    Array<int32_t, 2, LPHASE, IDZ> KRR;
    int32_t IZAHL = 0;
    float STEP = 0, TEMP = 0, XMIN = 0, XMAX = 0;
    Array<float, IBZ> POS, BCK;
    int32_t IBCK = 0;
    Array<float, NEZ> TH_OBS, TH_CAL;
    int32_t NEICH = 0;
    Text<70> EICHTITLE;
    float AS = 0;

    // Symmetry per phase.
    Array<int32_t, 3, 3, 48, LPHASE> ISM;
    Array<float, 3, 48, LPHASE> TRAN;
    Array<int32_t, LPHASE> NSYM, ICENT;
    Text<80> SYMFILE;

    // Reflections of all phases.
    int32_t NHKL = 0;
    Array<int32_t, LPHASE> IC;
    Array<float, IRS> THETA;
    Array<int32_t, IRS, 2> IREF;
    Array<int32_t, IRS> MULT;
    Array<float, IRS> HWB, RLOPO, RINT, RSIG;
    Array<Text<5>, IRS> CINT;
    Array<float, IRS> AINT;
    Array<int32_t, IRS> LINT;
    Array<float, IRS> CORINT, RIOBS, TANN;
    Array<int32_t, IRS> INDX;
    Array<float, 3, IRS> REF;
    Array<int32_t, IRS> ITEMP, LTEMP;
    Array<float, IRS> RTEMP;

    // Refinement.
    Array<float, NGLB> AGLB;
    Array<float, NPAR, LPHASE> APAR;
    Array<int32_t, NGLB> LGLB;
    Array<int32_t, NPAR, LPHASE> LPAR;
    Array<int32_t, MSZ> IPAR;
    int32_t MAXS = 0;
    Array<float, MSZ, MSZ> RJAC, RJADU, BCL;
    Array<float, MSZ> VX, VXDU, DERIV, XLOE;
    Array<int32_t, MSZ> MXX, MYY;
    Array<float, MSZ, IRS> DERSTO;
    float CHISQ = 0, RP = 0, RWP = 0, SWOBS = 0;
    int32_t NUM = 0, IX = 0;
    Array<float, MAPA, MSZ> OUT;
    Array<Text<7>, MAPA> PARAM;
    int32_t IOUT = 0, MC = 0;

    // Output names and work.
    Text<80> CYCFILE, PLOTFILE, HKLFILE, SAVEFILE, OUTFILE;
    int32_t LAENGE = 0, NR = 0;
    Text<132> LINE;
    Text<9> DATE;
    Text<8> TIME;
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    int32_t IMOGES = 0, IDGES = 1, IRF = 0, IERR = 0;
    Array<bool, LPHASE> FILEX;
};

}  // namespace korvan
