// The cycle's equations solved with the envelope factorisation
// (refine/envelope.h), for more variables than the Gauss-Jordan inversion
// is kept for, and the second look at equations the inversion solved
// although some variables depend on the others within the precision of the
// sums.
#pragma once

#include <cstdint>
#include <vector>

#include "refine/cycle.h"
#include "refine/envelope.h"
#include "textio/limits.h"

namespace korvan {

// Up to this many variables, the classic capacity of a run, the cycle
// inverts its equations by PIVOT (RJADU and BCL hold them); beyond, the
// envelope factorisation solves them.  The one place of that decision.
constexpr int32_t classic_variables = limits::MSZ;
constexpr bool inverted_by_pivot(int32_t MAXS) { return MAXS <= classic_variables; }

// The order of the variables for the factorisation (0-based, variable
// K at index K - 1): the intensities by the angle of their reflection (the
// lowest of those tied to one variable), every other variable after them in
// its own order.
std::vector<double> variable_keys(const cycle_data& c);

// Solves the equations for the variables with WHY(J) = ' ' (WHY indexed
// from 1) with the envelope factorisation in the workspace (c.WS.sums.E):
// from the double-precision sums of cycle_build when it made them
// (c.WS.sums.ready), else from the upper triangle of RJAC (DG its
// diagonal); either scaled to unit diagonal in double precision.  VXDU
// and XLOE are the scaled right-hand side and solution, c.WS.sums.shift
// the shifts; the inverse of the scaled matrix inside the envelope is
// formed.  Variables found dependent get WHY(J) = 's': from the double
// sums, those of every dependence, whatever the order
// (envelope_ldl::factor_holding_dependences).  RJADU and BCL are
// not used.
void solve_structured(cycle_data& c, char* WHY, const float* DG);

// The covariance of the variables solved by solve_structured: RJAC(J, K) =
// inverse(J, K) / (scale(J) scale(K)) x CHISQ / NMP inside the envelope, 0
// elsewhere (and everywhere when NMP <= 0).
void structured_covariance(cycle_data& c, const char* WHY, int32_t NMP);

// A pivot below this times its diagonal, or a variable's pivot after all
// the others below it (its diagonal of the inverse above the reciprocal),
// is a dependence when the equations are summed in double precision from
// the single-precision derivatives: 2^-40.  Variables that depend on the
// others only within the precision of their derivatives leave pivots of
// the order of its square (2^-46, and over the share of the variable in
// the dependence squared), far below; reflections that overlap almost
// completely, of 10^-10 and more after all the others (three within a
// hundredth of their width), of 10^-6 and more in pairs: the data tell
// them apart, and they are refined.
constexpr double double_sums_tolerance = 1.0 / 1099511627776.0;

// A diagonal of the inverse of the scaled matrix above 1 / this (2^17) is
// suspicious: some pivot was near the precision of the sums.
constexpr double inflation_tolerance = 1.0 / 131072.0;

// After the scaled equations were solved (by PIVOT: BCL the inverse of
// RJADU, E null; or by solve_structured: E): when a diagonal of the
// inverse of a solved variable is below 1/2 (impossible for a positive
// definite matrix with unit diagonal) or suspiciously large, the cycle's
// points are summed again in double precision and factorised; the
// variables found dependent (by the same rule as solve_structured's) get
// WHY(J) = 's'.  Returns how many it found.
int32_t second_look(cycle_data& c, char* WHY, const envelope_ldl* E = nullptr);

// Pairs of solved variables whose correlation (from BCL, or from the
// inverse inside the envelope of E; pairs with an entry of 0 are not looked
// at) exceeds 0.999, as (J, K, correlation) with
// J < K.  Pairs of intensities are left out: reflections that overlap
// share their sum, which the data do determine.
struct correlated_pair {
    int32_t J, K;
    float R;
};
std::vector<correlated_pair> correlated_pairs(const cycle_data& c, const char* WHY, const envelope_ldl* E = nullptr);

}  // namespace korvan
