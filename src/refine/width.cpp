#include "refine/width.h"

#include <cmath>

namespace korvan {

void reciprocal_metric(float AS, float BS, float CS, float CA, float CB, float CG, float AL[3][3]) {
    AL[0][0] = AS * AS;
    AL[1][1] = BS * BS;
    AL[2][2] = CS * CS;
    AL[0][1] = AL[1][0] = AS * BS * CG;
    AL[0][2] = AL[2][0] = AS * CS * CB;
    AL[1][2] = AL[2][1] = BS * CS * CA;
}

reflection_width width_of(const float AL[3][3], const float H[3], float RL, float UU, float VV, float WW) {
    reflection_width w;
    float HH = 0.0F;
    for (int j = 0; j < 3; ++j)
        for (int l = 0; l < 3; ++l) HH = HH + AL[j][l] * H[j] * H[l];
    w.HH = HH;
    float SINT = std::sqrt(HH) * RL * 0.5F;
    // Beyond 1 (and at exactly 1, where the tangent is infinite, or for a
    // metric that gives no number) the reflection goes to theta = 0.
    if (!(std::fabs(SINT) < 1.0F)) SINT = 0.0F;
    w.SINT = SINT;
    float T = SINT / std::sqrt(1.0F - SINT * SINT);
    if (T == 0.0F) T = 1.0E-4F;
    w.T = T;
    w.F2 = caglioti_square(UU, VV, WW, T);
    return w;
}

}  // namespace korvan
