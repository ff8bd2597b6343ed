// The run-wide data, owned by the driver for the whole run.  Everything is
// zero (texts blank) at the start of a run.
#pragma once

#include <cstdint>

#include "control/inplines.h"
#include "refine/slots.h"
#include "refine/tch.h"
#include "textio/limits.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// The extent N of an array the coding sizes when the capacities are raised.
constexpr int32_t dense(const Capacities& cap, int32_t N) { return cap.raised ? 0 : N; }

struct RunData {
    // Every array sized for the capacities CAP.  With capacities raised by
    // the INPUT file, the normal equations, the derivative store and the
    // cycle table are sized once the variables are coded (step 13:
    // size_refinement), for the variables and cycles of the run.
    explicit RunData(const Capacities& cap = Capacities{})
        : CAP(cap),
          INTFILE(cap.LPHASE),
          PHSNM(cap.LPHASE),
          LAUE(cap.LPHASE),
          INTAUS(cap.LPHASE),
          SPGRP(cap.LPHASE),
          IMO(cap.LPHASE),
          IORD(cap.LPHASE),
          DEFINT(cap.LPHASE),
          GITTER(6, cap.LPHASE),
          PAR(NPAR, cap.LPHASE),
          CPAR(NCPAR, cap.LPHASE),
          THE(cap.IDZ),
          OBS(cap.IDZ),
          GEW(cap.IDZ),
          BAC(cap.IDZ),
          CALC(cap.IDZ),
          MIT(cap.IDZ),
          KRR(2, cap.LPHASE, cap.IDZ),
          ISM(3, 3, 48, cap.LPHASE),
          TRAN(3, 48, cap.LPHASE),
          NSYM(cap.LPHASE),
          ICENT(cap.LPHASE),
          IC(cap.LPHASE),
          THETA(cap.IRS),
          IREF(cap.IRS, 2),
          MULT(cap.IRS),
          HWB(cap.IRS),
          RLOPO(cap.IRS),
          RINT(cap.IRS),
          RSIG(cap.IRS),
          CINT(cap.IRS),
          AINT(cap.IRS),
          LINT(cap.IRS),
          CORINT(cap.IRS),
          RIOBS(cap.IRS),
          TANN(cap.IRS),
          SHAPE(cap.IRS),
          INDX(cap.IRS),
          REF(3, cap.IRS),
          ITEMP(cap.IRS),
          LTEMP(cap.IRS),
          RTEMP(cap.IRS),
          APAR(NPAR, cap.LPHASE),
          LPAR(NPAR, cap.LPHASE),
          IPAR(cap.MSZ),
          RJAC(dense(cap, cap.MSZ), dense(cap, cap.MSZ)),
          RJADU(dense(cap, cap.MSZ), dense(cap, cap.MSZ)),
          BCL(dense(cap, cap.MSZ), dense(cap, cap.MSZ)),
          VX(cap.MSZ),
          VXDU(cap.MSZ),
          DERIV(cap.MSZ),
          XLOE(cap.MSZ),
          MXX(cap.MSZ),
          MYY(cap.MSZ),
          DERSTO(dense(cap, cap.MSZ), cap.IRS),
          OUT(dense(cap, cap.MAPA), cap.MSZ),
          PARAM(dense(cap, cap.MAPA)),
          FILEX(cap.LPHASE) {
        CGLB(GLB_DISP) = "0";
        CGLB(GLB_TRANSP) = "0";
        // The codes of profile 9's parameters are fixed unless a TCH or AXD
        // line codes them.
        for (int32_t IP = 1; IP <= cap.LPHASE; ++IP)
            for (int32_t J = PAR_TCHX; J <= PAR_AXH; ++J) CPAR(cpar_of(J), IP) = "0    ";
    }

    Capacities CAP;  // the capacities in force

    // The order of the normal equations (the leading dimension of RJAC,
    // RJADU, BCL and, up to the inversion's 500 variables, DERSTO; beyond,
    // DERSTO keeps each reflection's window, refine/window.h).
    int32_t matrix_order() const { return RJAC.extent(0); }

    // Control values from the INPUT file.
    Text<70> TITEL;
    Text<80> DATFILE, BACFILE, EICHFILE;
    DynArray<Text<80>, 1> INTFILE;
    Array<float, 2> RLAMDA, RATIO;
    float THMIN = 0, THMAX = 0;
    int32_t IGEO = 0, NPROF = 0, IHKL = 0, LHKL = 0, ISP = 0, IBAC = 0, IEICH = 0, IFIS = 0, ISTRU = 0;
    float WDT = 0, RLIM = 0, CTHM = 0, CTHA = 0, EPS = 0;
    int32_t MCYCLE = 0;
    float DMP = 0;  // starting damping factor of the damped cycle; 0: the plain cycle
    Array<float, NRELAX> RELAX;
    Array<float, 2, limits::IEZ> EXCL;
    int32_t IEXCL = 0;
    Array<float, NGLOBAL> GLB;
    Array<Text<5>, NGLOBAL> CGLB;  // the displacement and transparency fixed unless an SHF line codes them
    int32_t NPHASE = 0;
    DynArray<Text<4>, 1> PHSNM;
    DynArray<int32_t, 1> LAUE;
    DynArray<Text<1>, 1> INTAUS;
    DynArray<Text<60>, 1> SPGRP;
    DynArray<int32_t, 1> IMO, IORD;
    DynArray<float, 1> DEFINT;
    DynArray<float, 2> GITTER;
    DynArray<float, 2> PAR;
    DynArray<Text<5>, 2> CPAR;
    InputLines INPLINES;  // where the lines the updated INPUT file replaces were read

    // Measured pattern.
    DynArray<float, 1> THE, OBS, GEW, BAC, CALC;
    DynArray<int32_t, 1> MIT;
    DynArray<int32_t, 3> KRR;
    int32_t IZAHL = 0;
    float STEP = 0, TEMP = 0, XMIN = 0, XMAX = 0;
    Array<float, limits::IBZ> POS, BCK;
    int32_t IBCK = 0;
    Array<float, limits::NEZ> TH_OBS, TH_CAL;
    int32_t NEICH = 0;
    Text<70> EICHTITLE;
    float AS = 0;

    // Symmetry per phase.
    DynArray<int32_t, 4> ISM;
    DynArray<float, 3> TRAN;
    DynArray<int32_t, 1> NSYM, ICENT;
    Text<80> SYMFILE;

    // Reflections of all phases.
    int32_t NHKL = 0;
    DynArray<int32_t, 1> IC;
    DynArray<float, 1> THETA;
    DynArray<int32_t, 2> IREF;
    DynArray<int32_t, 1> MULT;
    DynArray<float, 1> HWB, RLOPO, RINT, RSIG;
    DynArray<Text<5>, 1> CINT;
    DynArray<float, 1> AINT;
    DynArray<int32_t, 1> LINT;
    DynArray<float, 1> CORINT, RIOBS, TANN;
    DynArray<peak_shape, 1> SHAPE;  // profile 9: the shape of each reflection
    DynArray<int32_t, 1> INDX;
    DynArray<float, 2> REF;
    DynArray<int32_t, 1> ITEMP, LTEMP;
    DynArray<float, 1> RTEMP;

    // Refinement.
    Array<float, NGLOBAL> AGLB;
    DynArray<float, 2> APAR;
    Array<int32_t, NGLOBAL> LGLB;
    DynArray<int32_t, 2> LPAR;
    DynArray<int32_t, 1> IPAR;
    int32_t MAXS = 0;
    DynArray<float, 2> RJAC, RJADU, BCL;
    DynArray<float, 1> VX, VXDU, DERIV, XLOE;
    DynArray<int32_t, 1> MXX, MYY;
    DynArray<float, 2> DERSTO;
    float CHISQ = 0, RP = 0, RWP = 0, SWOBS = 0;
    int32_t NUM = 0, IX = 0;
    DynArray<float, 2> OUT;
    DynArray<Text<7>, 1> PARAM;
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
    DynArray<bool, 1> FILEX;
};

}  // namespace korvan
