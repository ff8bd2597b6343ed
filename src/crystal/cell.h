// Cell geometry: the direct cell (a, b, c, alpha, beta, gamma in degrees)
// and the reciprocal cell (a*, b*, c*, cos alpha*, cos beta*, cos gamma*)
// with the metric coefficients that give 1/d^2.
#pragma once

#include "textio/farray.h"

namespace korvan {

// Reciprocal cell of the direct cell CELLD(6).  CELLR(13) receives
//   1-3 a*, b*, c*;  4-6 cos alpha*, cos beta*, cos gamma*;
//   7-9 a*^2, b*^2, c*^2;  10 2 b* c* cos alpha*;  11 2 a* c* cos beta*;
//   12 2 a* b* cos gamma*;  13 1/V.
void REZI(V1<const float> CELLD, V1<float> CELLR);

// True when the angles of the direct cell CELLD(6) form a cell: each between
// 0 and 180 degrees and the volume factor
// 1 + 2 cos alpha cos beta cos gamma - cos^2 alpha - cos^2 beta - cos^2 gamma
// above 1E-6.
bool angles_form_cell(V1<const float> CELLD);

// True when the reciprocal cell CELLR(6) (a*, b*, c*, cos alpha*, cos beta*,
// cos gamma*) is a cell: positive finite lengths, cosines inside (-1, 1) and
// the volume factor of the cosines above 1E-6, as for the direct angles.
bool reciprocal_forms_cell(V1<const float> CELLR);

// Direct cell of the reciprocal cell CELLR(6) (a*, b*, c*, cos alpha*,
// cos beta*, cos gamma*) with standard deviations STDD(6): the direct cell
// CELLD(6), its standard deviations DELTA(6) (angles in degrees), the cell
// volume VOL and its standard deviation DVOL.  Correlations are not used.
void DIRECT(V1<const float> CELLR, V1<const float> STDD, V1<float> CELLD, V1<float> DELTA, float& VOL,
            float& DVOL);

}  // namespace korvan
