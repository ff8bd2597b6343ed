/*
 * Sums the shift polynomial with a running power of the angle, then adds the two trigonometric
 * terms if the parameter row is long enough to hold them.
 */
#include "refine/pkshift.h"

#include <cmath>

#include "refine/slots.h"
#include "textio/consts.h"

namespace korvan {

float PKSHIFT(float THETA, V1<const float> T, int32_t NC) {
    // T(1) is read before the loop, so an NC below 2 still returns it.
    float S = T(1);
    float P = 1.0F;
    for (int32_t M = 2; M <= NC; ++M) {
        P = P * THETA;
        S = S + T(M) * P;
    }
    return S;
}

float displacement_factor(float THE) { return std::cos(THE * DEG_TTH); }

float transparency_factor(float THE) { return std::sin(THE * DEG_RAD); }

float peak_correction(float THE, V1<const float> GLB) {
    float S = PKSHIFT(THE, GLB, 3);
    if (GLB.extent(0) < NGLOBAL) return S;
    const float D = GLB(GLB_DISP), T = GLB(GLB_TRANSP);
    if (D != 0.0F) S = S + D * displacement_factor(THE);
    if (T != 0.0F) S = S + T * transparency_factor(THE);
    return S;
}

}  // namespace korvan
