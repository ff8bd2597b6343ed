/*
 * Computes the Bragg R-factor of each phase in percent and writes it to the screen and to unit
 * KCYC, walking one reflection list in which the phases follow each other.
 */
#include <cmath>

#include "refine/iobs.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

float bragg_r(V1<const float> RIOBS, V1<const float> RINT, int32_t N) {
    float SUMD = 0.0F, SUMO = 0.0F;
    for (int32_t I = 1; I <= N; ++I) {
        // A skipped reflection enters neither sum. Observed 100 and 50 against calculated 90 and
        // 55 give 100 * 15 / 150 = 10.
        if (RIOBS(I) < 0.0F) continue;
        SUMD = SUMD + std::abs(RIOBS(I) - RINT(I));
        SUMO = SUMO + RIOBS(I);
    }
    if (!(SUMO > 0.0F)) return -1.0F;
    return 100.0F * SUMD / SUMO;
}

void RBRAGG(int32_t KCYC, int32_t NDAT, int32_t NPHASE, int32_t LPHASE, int32_t IRS, int32_t IDAT,
            V1<const float> RIOBS, V1<const float> RINT, V1<const int32_t> IC) {
    (void)NDAT;
    (void)IDAT;
    const int32_t NPH = NPHASE < LPHASE ? NPHASE : LPHASE;
    int32_t IBEG = 1;
    for (int32_t IP = 1; IP <= NPH; ++IP) {
        int32_t N = IC(IP);
        // With IRS = 10 and IBEG = 8 a count of 5 is cut to 3, so no read passes reflection IRS.
        if (N > IRS - IBEG + 1) N = IRS - IBEG + 1;
        if (N < 0) N = 0;
        const float RB = bragg_r(RIOBS.from(IBEG), RINT.from(IBEG), N);
        for (int32_t UNIT : {SCREEN, KCYC}) {
            if (NPH == 1) {
                WRITE(UNIT, "/, 2X, 'Derived BRAGG R-Factor = ', F8.2", {RB});
            } else {
                WRITE(UNIT, "/, 2X, 'Derived BRAGG R-Factor for phase ', I2, ' = ', F8.2", {IP, RB});
            }
            if (RB < 0.0F)
                WRITE(UNIT, "2X, A", {"(not defined: the observed intensities of the phase sum to 0)"});
        }
        IBEG = IBEG + N;
    }
}

}  // namespace korvan
