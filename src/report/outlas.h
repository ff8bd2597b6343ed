// The final listing of a refinement.
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Lists on unit KA, after ICYCLE cycles, the refined parameters of every
// phase with their standard deviations and the shifts of the last cycle,
// the FWHM at 20, 60 and 100 degrees, the direct cell and its volume, the
// global parameters (the specimen displacement and the transparency when
// the INPUT file has their line) and the agreement factors.  Changes
// nothing.
// The arguments of OUTLAS_P beside the unit and the cycle number, as
// named members.
struct outlas_data {
    V1<const int32_t> IMO;
    int32_t MAXS;
    V1<const float> RELAX;
    V1<const Text<4>> PHSNM;
    int32_t NPHASE;
    int32_t NPROF;
    int32_t IBAC;
    V2<const float> GITTER;
    V1<const float> GLB;
    V1<const float> AGLB;
    V1<const int32_t> LGLB;
    V2<const float> PAR;
    V2<const float> APAR;
    V2<const int32_t> LPAR;
    V2<const float> RJAC;
    V1<const float> VX;
    int32_t NUM;
    float SWOBS;
    float CHISQ;
    float RP;
    float RWP;
    int32_t LPHASE;
    int32_t MSZ;
    bool SHF = false;  // the INPUT file has the line of the displacement and the transparency
};

void OUTLAS_P(int32_t KA, int32_t ICYCLE, const outlas_data& ARGS);

// The FWHM U t^2 + V t + W under the root at 2-theta TTH degrees, and its
// standard deviation from those of U, V, W.  A negative square gives the
// FWHM -1.0; the standard deviation of an FWHM that is not positive is not
// defined and is given as -1.0 as well.
void fwhm_at(float TTH, float U, float V, float W, float SU, float SV, float SW, float& FWHM, float& SFWHM);

// The width parameters of a phase of profile 9 (or their standard
// deviations): U, V, W of the Gaussian FWHM, X, Y of the Lorentzian one.
struct tch_widths {
    float U = 0, V = 0, W = 0, X = 0, Y = 0;
};

// The combined FWHM of profile 9 at 2-theta TTH degrees (refine/tch.h: the
// Gaussian FWHM of fwhm_at with the Lorentzian X tan + Y / cos, none where
// that is below 0), and its standard deviation from those of U, V, W, X, Y
// (through dFWHM/dG and dFWHM/dL, without correlations, as fwhm_at).  A
// negative Gaussian square gives -1.0 for both, as fwhm_at; a Gaussian
// FWHM of 0 gives the standard deviation -1.0.
void tch_fwhm_at(float TTH, const tch_widths& P, const tch_widths& SD, float& FWHM, float& SFWHM);

// The agreement factors from N-P = NUM - MAXS: Rexp, Gof and Nsig (Rexp and
// the goodness of fit as in R. A. Young, ed., The Rietveld Method (1993),
// ch. 1).  Where
// they are not defined (N-P <= 0, or SWOBS <= 0 for Rexp) they are 0 and
// the result is false.
bool agreement(int32_t NUM, int32_t MAXS, float CHISQ, float SWOBS, float& REXP, float& GOF, float& SIG);

}  // namespace korvan
