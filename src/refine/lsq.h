// The least-squares refinement: the cycles, the Gauss-Jordan inversion and
// the agreement values.
#pragma once

#include <cmath>
#include <cstdint>

#include "refine/cycle.h"
#include "refine/variance.h"
#include "refine/workspace.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// The arguments of JMFIT_P beside those of the cycles (cycle_data): the
// cycle count, the convergence test, the relaxation factors, the direct
// cells and the CYCLE store that OUTCYC fills.
struct jmfit_data {
    int32_t& IX;          // out: the number of cycles run
    int32_t MCYCLE;       // cycles at most
    float EPS;            // the convergence test: shifts within EPS standard deviations
    V1<const float> RELAX;
    V2<float> GITTER;     // the direct cells, recomputed after each cycle
    V1<Text<7>> PARAM;    // the CYCLE store: its names,
    V2<float> OUT;        // its values OUT(MAPA, MSZ)
    int32_t& IOUT;        // and its rows filled
    int32_t MAPA;
    float DMP = 0.0F;     // > 0: the damped cycle with that starting damping factor (refine/damped.h)
};

// Up to J.MCYCLE cycles on the cycles' arrays C (its own_range is set here
// from IEICH, XMIN and XMAX); J.IX returns the number run.
void JMFIT_P(cycle_data& C, const jmfit_data& J);

// Gauss-Jordan inversion of A(N, N) (leading dimension IA) with full
// pivoting (e.g. W. H. Press et al., Numerical Recipes, 2nd ed. (1992),
// section 2.1): B the inverse, X = B Z, S1 and S2 the check sums of A B
// against the unit matrix; IFEHL = 1, or 2 with WERT the failing pivot.
void PIVOT(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z, float& S1,
           float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT);
// The same with the caller's work arrays (grown to N as needed).
void PIVOT(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z, float& S1,
           float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT, pivot_work& W);

// The same inversion written as plain loops over rows: the reference of the
// one above, which does the same arithmetic in an order the compiler can vectorise.
void pivot_reference(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z,
                     float& S1, float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT);

// Agreement values over the points that enter the equations (chi-square,
// Rp and Rwp as R. A. Young, ed., The Rietveld Method, IUCr / Oxford
// University Press (1993), ch. 1, defines them).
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
        if (!(std::fabs(SHIFT(K)) <= EPS * std::sqrt(std::fabs(variance_of(RJAC, K))))) return false;
    return true;
}

// The variance a point is weighted with: its own, or 1 when that is 0 (or so
// small that its weight would be infinite), negative, infinite or no number.
inline float point_variance(float GEW) { return GEW >= 1.1754944e-38F && GEW <= 3.4028235e38F ? GEW : 1.0F; }

}  // namespace korvan
