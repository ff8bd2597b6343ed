#include "reflections/genlimits.h"

#include <cmath>

#include "textio/layout.h"
#include "textio/units.h"
#include "textio/stop.h"
#include "textio/consts.h"

namespace korvan {

bool idx_fits(float X) {
    return X < static_cast<float>(MAXIDX + 1) && X > -static_cast<float>(MAXIDX + 1);
}

void idx_stop() {
    WRITE(SCREEN, "/, 2X, A, /, 2X, A",
          {"Indices beyond the range of the reflection code!!!", "Please, select a smaller theta region."});
    STOP();
}

bool bragg_angle(float RL, float HH, float TMI, float TMA, float& TH) {
    const float S = RL * RL * HH / 4.0F;
    // The origin of reciprocal space (sin theta = 0) is no reflection, even
    // in a window that starts at 2-theta 0.
    if (!(S < 1.0F) || !(S > 0.0F)) return false;
    TH = std::asin(std::sqrt(S));
    const float TT = TH * 360.0F / PI;
    return !(TT < TMI || TT > TMA);
}

}  // namespace korvan
