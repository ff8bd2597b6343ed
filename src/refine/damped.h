// The damped (Marquardt) least-squares cycle, asked for by the INPUT file:
// K. Levenberg, "A method for the solution of certain non-linear problems
// in least squares", Quart. Appl. Math. 2 (1944) 164-168; D. W. Marquardt,
// "An algorithm for least-squares estimation of nonlinear parameters",
// J. SIAM 11 (1963) 431-441 (the diagonal of the scaled matrix raised).
// Each cycle builds the normal equations as the plain cycle does; the step
// solves them with the diagonal of the unit-diagonal scaled matrix raised
// by the damping factor.  A step that would raise chi-square, or make a
// squared FWHM or a Pearson exponent impossible, is retried with a larger
// factor; after an accepted step the factor falls.  The cycle table, the
// convergence test, the standard deviations (from the undamped matrix) and
// the reports are those of the plain cycle.
#pragma once

#include <cstdint>
#include <vector>

#include "refine/cycle.h"
#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// Up to MCYCLE damped cycles from the starting damping factor DMP (> 0);
// IX returns the number run.  The arguments after c are those of OUTCYC.
// On return the reflection table, the point assignment, the calculated
// pattern and the agreement values are those of the last cycle's start,
// the parameters those after its shifts.
void jmfit_damped(int32_t& IX, cycle_data& c, int32_t MCYCLE, float EPS, float DMP, V1<const float> RELAX,
                  V2<float> GITTER, V1<Text<7>> PARAM, V2<float> OUT, int32_t& IOUT, int32_t MAPA);

// The end of a damped refinement where the full step is never taken: the
// step S(1 .. MAXS) taken is within EPS standard deviations (the root of
// the diagonal of the covariance RJAC) and lowered chi-square, CHISQ at
// the cycle's start over NUM points, by FELL, no more than a shift of EPS
// standard deviations lowers it near the minimum: EPS^2 CHISQ / (NUM -
// MAXS).
bool damped_steps_ended(int32_t MAXS, float EPS, float FELL, float CHISQ, int32_t NUM, const std::vector<float>& S,
                        V2<const float> RJAC);

// Whether every reflection of every phase has a positive squared FWHM for
// the parameters in c, computed as the reflection table update computes it.
bool widths_positive(const cycle_data& c);

}  // namespace korvan
