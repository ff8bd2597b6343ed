/*
 * Computes the intensity factor of one reflection from its Bragg angle, with no state kept between
 * calls. The terms shared by the geometries are formed once, then the switch combines them.
 */
#include "reflections/lorpol.h"
#include "textio/consts.h"

#include <cmath>

namespace korvan {

float LORPOL(int32_t IGEO, float THM, float THA, float THETA) {
    const float ABSK = 0.0633F;

    // S below falls to 0 with the angle, so small angles leave before dividing by it.
    if (THETA * RAD_DEG <= 1.0F) return 0.0F;

    const float CM = std::cos(THM * PI / 180.0F);
    const float C = CM * CM;
    const float T2 = 2.0F * THETA;
    const float C2 = std::cos(T2);
    const float C22 = C2 * C2;
    const float S = 2.0F * std::sin(T2) * std::sin(THETA);

    switch (IGEO) {
        case 1: {
            const float G = std::sin(T2 + PI4);
            return (1.0F + C * C22) * std::exp(-ABSK * G) / (S * (1.0F + C) * (G * G));
        }
        case 2: {
            const float G = std::sin(T2 + PI4);
            return (1.0F + C * C22) * std::exp(-ABSK * G) / (S * (1.0F + C) * G);
        }
        case 3:
            return (1.0F + C * C22) / (S * (1.0F + C));
        case 4: {
            // THM is a fraction here, so C is not used; P = 0 leaves 1 / S, as in case 5.
            const float P = THM;
            const float A = std::fabs(std::cos(THA * DEG_RAD));
            return (P * A * C22 + (1.0F - P)) / S;
        }
        case 5:
            return 1.0F / S;
        case 6: {
            const float G = std::sin(PI - T2 + PI4);
            return (1.0F + C * C22) * std::exp(-ABSK * G) / (S * (1.0F + C) * (G * G));
        }
        default:
            // No other geometry passes the INPUT file; no factor then.
            return 0.0F;
    }
}

}  // namespace korvan
