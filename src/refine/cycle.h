// One least-squares cycle in two steps, so that a cycle with another way of
// solving can reuse the first.  The intensities of the reflections are
// variables of the fit beside the cell, profile and background (the
// whole-pattern fit without a structure model of G. S. Pawley, "Unit-cell
// refinement from powder diffraction scans", J. Appl. Cryst. 14 (1981)
// 357-361):
//   cycle_build  (steps 1 to 7)  clears the normal equations, brings the
//                reflection table up to date (REFCALC per phase), sets the
//                range of the pattern, assigns reflections to points
//                (ASSIGN), sums the points into the upper triangle of RJAC
//                and into VX (BACKGR, CALCXN_P), forms the agreement values
//                (RWERT) and mirrors RJAC into its lower triangle;
//   cycle_solve  (steps 8 to 11) scales the equations to unit diagonal,
//                solves them (PIVOT up to 500 variables, the envelope
//                factorisation of refine/structured.h beyond), prints the
//                cycle heading and the warnings, and leaves the shifts in VX
//                and the covariance in RJAC (beyond 500 variables only the
//                entries inside the envelope; the others are 0).
// JMFIT_P then calls OUTCYC (the shifts applied and reported) and makes the
// convergence test.  Between the two steps RJAC and VX hold the complete
// normal matrix and right-hand side, CHISQ, RP, RWP, SWOBS and NUM the
// agreement values of the parameters at the start of the cycle.
#pragma once

#include <cstdint>
#include <functional>

#include "refine/tch.h"
#include "refine/workspace.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

struct cycle_data {
    int32_t MAXS, NPHASE, NPROF, IBAC, IEICH;
    float& XMIN;
    float& XMAX;
    bool own_range;  // the range follows the corrected first and last angles
    float WDT, RLIM;
    V1<float> RLAMDA;
    V2<const int32_t> IREF;
    V1<const int32_t> MULT;
    V1<float> THETA;
    V1<const float> RLOPO;
    V1<float> HWB, CORINT;
    V1<const int32_t> IC, IMO;
    V1<const float> THE, OBS;
    V1<float> CALC;
    V1<const float> GEW;
    V1<float> BAC;
    V1<int32_t> MIT;
    V3<int32_t> KRR;
    int32_t IZAHL;
    V2<const float> EXCL;
    int32_t IEXCL;
    V1<float> GLB;
    V1<const float> AGLB;
    V1<const int32_t> LGLB;
    V2<float> PAR;
    V2<const float> APAR;
    V2<const int32_t> LPAR;
    V1<float> RINT;
    V1<const float> AINT;
    V1<const int32_t> LINT, IPAR;
    V2<float> RJAC;
    V1<float> VX;
    float& CHISQ;
    float& RP;
    float& RWP;
    float& SWOBS;
    int32_t& NUM;
    V2<float> DERSTO;
    V1<float> TANN, DERIV;
    V1<int32_t> MXX, MYY;
    V2<float> RJADU;
    V1<float> VXDU;
    V2<float> BCL;
    V1<float> XLOE;
    int32_t MSZ, IEZ, IDZ, IRS, LPHASE;
    lsq_workspace& WS;  // the work arrays of the cycles
    // Solve with the envelope factorisation also at 500 variables or fewer
    // (beyond, it always is).
    bool structured = false;
    // With the envelope factorisation the equations are summed in double
    // precision; RJAC then gets its diagonal alone unless this is set.
    bool keep_dense = false;
    // The threads of the points loop and its sums (KORVAN_THREADS): every
    // entry of the equations gets the same additions in the same order,
    // and so the same bits, whatever their number.
    int32_t threads = 1;
    // Profile 9: the shape of every reflection (formed by cycle_prepare).
    V1<peak_shape> SHAPE{};
};

// Steps 2 to 4: the reflection table, the range and the point assignment.
void cycle_prepare(cycle_data& c);

// The calculated pattern at point N after cycle_prepare: BAC(N) (when
// refined), CALC(N) = BAC(N), the derivatives added to DERIV (which the
// caller clears); returns the peak sum YCALC.  With `reference` the peak
// terms are taken for every variable in turn.
float cycle_point(cycle_data& c, int32_t N, bool reference = false);

// Steps 1 to 7 of a cycle.  With `reference` the derivative terms and the
// normal equations are summed over every variable (the plain loops).
void cycle_build(cycle_data& c, bool reference = false);

// The points of the cycle once more after cycle_build, for sums of another
// precision: point(LIST, M, G) for each point that enters the equations,
// with DERIV holding its derivatives by the M variables in LIST (in
// increasing order, the others 0) and G its variance.  The calculated
// pattern and background are left as cycle_build left them.
void cycle_points_again(cycle_data& c, const std::function<void(const int32_t*, int32_t, float)>& point);

// Steps 8 to 11 of cycle IX: the scaled equations solved, the heading and
// any warnings printed, shifts and covariance formed.  Variables that no
// point depends on, or that depend on the others, are held (no shift,
// standard deviation 0).  Returns whether the convergence test may be made.
bool cycle_solve(cycle_data& c, int32_t IX);

// Stops the run when a phase's Pearson VII exponent (profile 7) is not
// above 0.5, where the shape has no normalisation.
void check_pearson_m(int32_t NPROF, int32_t NPHASE, V2<const float> PAR);

// Profile 9: the axial divergence depends on |S/L| and |H/L| alone; a shift
// that takes either below 0 leaves its absolute value.
void fold_axial(int32_t NPROF, int32_t NPHASE, V2<float> PAR);

// Stops the run when shifts have taken a phase's reciprocal cell where it is
// no cell (a length not positive, a cosine not inside -1 to 1, angles that
// do not close): its peaks would have no position.
void check_reciprocal_cells(int32_t NPHASE, V2<const float> PAR);

}  // namespace korvan
