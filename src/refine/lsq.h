// The least-squares refinement: the cycles, the Gauss-Jordan inversion and
// the agreement values.
#pragma once

#include <cmath>
#include <cstdint>

#include "refine/workspace.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Up to MCYCLE cycles; IX returns the number run.  DMP > 0 asks for the
// damped cycle with that starting damping factor (refine/damped.h).
void JMFIT_P(int32_t& IX, int32_t MAXS, int32_t MCYCLE, float EPS, V1<const float> RELAX, int32_t NPHASE,
             int32_t NPROF, int32_t IBAC, int32_t IEICH, float& XMIN, float& XMAX, float WDT, float RLIM,
             V1<float> RLAMDA, V2<const int32_t> IREF, V1<const int32_t> MULT, V1<float> THETA,
             V1<const float> RLOPO, V1<float> HWB, V1<float> CORINT, V1<const int32_t> IC, V1<const int32_t> IMO,
             V2<float> GITTER, V1<const float> THE, V1<const float> OBS, V1<float> CALC, V1<const float> GEW,
             V1<float> BAC, V1<int32_t> MIT, V3<int32_t> KRR, int32_t IZAHL, V2<const float> EXCL, int32_t IEXCL,
             V1<float> GLB, V1<const float> AGLB, V1<const int32_t> LGLB, V2<float> PAR, V2<const float> APAR,
             V2<const int32_t> LPAR, V1<float> RINT, V1<const float> AINT, V1<const int32_t> LINT,
             V1<const int32_t> IPAR, V2<float> RJAC, V1<float> VX, V1<Text<7>> PARAM, V2<float> OUT,
             int32_t& IOUT, float& CHISQ, float& RP, float& RWP, float& SWOBS, int32_t& NUM, V2<float> DERSTO,
             V1<float> TANN, V1<float> DERIV, V1<int32_t> MXX, V1<int32_t> MYY, V2<float> RJADU, V1<float> VXDU,
             V2<float> BCL, V1<float> XLOE, int32_t MAPA, int32_t MSZ, int32_t IEZ, int32_t IDZ, int32_t IRS,
             int32_t LPHASE, float DMP = 0.0F);

// Gauss-Jordan inversion of A(N, N) (leading dimension IA) with full
// pivoting: B the inverse, X = B Z, S1 and S2 the check sums of A B against
// the unit matrix; IFEHL = 1, or 2 with WERT the failing pivot.
void PIVOT(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z, float& S1,
           float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT);
// The same with the caller's work arrays (grown to N as needed).
void PIVOT(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z, float& S1,
           float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT, pivot_work& W);

// The same inversion written as plain loops over rows: the reference of the
// one above, which does the same arithmetic in an order the compiler can vectorise.
void pivot_reference(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z,
                     float& S1, float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT);

// Agreement values over the points that enter the equations.
void RWERT(int32_t IDZ, int32_t IZAHL, V1<const float> OBS, V1<const float> CALC, V1<const float> GEW,
           V1<const float> BAC, int32_t IBAC, V1<const int32_t> MIT, float& CHISQ, float& RP, float& RWP,
           float& SWOBS, int32_t& NUM);

// Whether point N enters the sums of a cycle: a point under a reflection
// (MIT > 0), and with a refined background (IBAC = 0) every point not
// excluded (MIT = 0) as well.
inline bool point_enters(int32_t MIT, int32_t IBAC) { return (MIT >= 0 && IBAC == 0) || MIT > 0; }

// The convergence test of a cycle: every shift SHIFT(K) of the MAXS
// variables within EPS standard deviations (the root of the diagonal of
// the covariance RJAC); a shift or deviation that is no number fails it.
template <class Shift>
bool shifts_converged(int32_t MAXS, float EPS, const Shift& SHIFT, V2<const float> RJAC) {
    for (int32_t K = 1; K <= MAXS; ++K)
        if (!(std::fabs(SHIFT(K)) <= EPS * std::sqrt(std::fabs(RJAC(K, K))))) return false;
    return true;
}

// The variance a point is weighted with: its own, or 1 when that is 0 (or so
// small that its weight would be infinite), negative, infinite or no number.
inline float point_variance(float GEW) { return GEW >= 1.1754944e-38F && GEW <= 3.4028235e38F ? GEW : 1.0F; }

}  // namespace korvan
