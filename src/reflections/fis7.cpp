/*
 * Turns the 2-theta window into limits for one of two generators, which fills the entries and
 * NHKL, then sorts them and derives the Lorentz-polarisation factor and width of each. The order
 * matters: SORT moves neither RLOPO nor HWB, so both are computed afterwards from the sorted
 * THETA.
 */
#include "reflections/fis7.h"

#include <algorithm>
#include <cmath>

#include "crystal/cell.h"
#include "crystal/laue.h"
#include "reflections/fisgen.h"
#include "reflections/hklgen.h"
#include "reflections/lorpol.h"
#include "textio/layout.h"
#include "textio/units.h"
#include "textio/stop.h"
#include "textio/consts.h"

namespace korvan {

void FIS7(const fis7_data& ARGS) {
    auto& IMO = ARGS.IMO;
    auto& INTAUS = ARGS.INTAUS;
    auto& LAUE = ARGS.LAUE;
    auto& ICENT = ARGS.ICENT;
    auto& ISM = ARGS.ISM;
    auto& TRAN = ARGS.TRAN;
    auto& NSYM = ARGS.NSYM;
    auto& IGEO = ARGS.IGEO;
    auto& IORD = ARGS.IORD;
    auto& UU = ARGS.UU;
    auto& VV = ARGS.VV;
    auto& WW = ARGS.WW;
    auto& Q = ARGS.Q;
    auto& CELLD = ARGS.CELLD;
    auto& RLAMDA = ARGS.RLAMDA;
    auto& CTHM = ARGS.CTHM;
    auto& CTHA = ARGS.CTHA;
    auto& XMIN = ARGS.XMIN;
    auto& XMAX = ARGS.XMAX;
    auto& THETA = ARGS.THETA;
    auto& IREF = ARGS.IREF;
    auto& REF = ARGS.REF;
    auto& MULT = ARGS.MULT;
    auto& HWB = ARGS.HWB;
    auto& RLOPO = ARGS.RLOPO;
    auto& NHKL = ARGS.NHKL;
    auto& IRS = ARGS.IRS;
    auto& ITEMP = ARGS.ITEMP;
    auto& LTEMP = ARGS.LTEMP;
    auto& RTEMP = ARGS.RTEMP;
    if (LAUE < 1 || LAUE > 15) {
        WRITE(SCREEN, "/, 2X, A, I2, /", {"Unknown Laue group : ", LAUE});
        STOP();
    }
    WRITE(SCREEN, "/, 2X, A, A, A", {"Laue symmetry ", clau10(LAUE), " will be used to generate indices."});
    if (IMO == 1) WRITE(SCREEN, "2X, A, 3F9.5", {"Wave vector = ", Q(1), Q(2), Q(3)});

    // How far the window reaches in reciprocal space: the shorter of the
    // two wavelengths reaches further.
    float RAI = 2.0F * std::sin(XMAX * PI / 360.0F) / RLAMDA(1);
    // The test against 0.001 keeps an unset second wavelength out of the division. With
    // wavelengths 1.5 and 1.2 the reach grows by 1.25.
    if (RLAMDA(2) > 0.001F && RLAMDA(2) < RLAMDA(1)) RAI = RAI * RLAMDA(1) / RLAMDA(2);
    const float TMA = XMAX;
    float TMI = XMIN;
    // At equal d the first, shorter wavelength diffracts at a lower angle, so the lower limit is
    // relaxed: wavelengths 1.0 and 1.25 give R = 0.8, and XMIN = 20 becomes 12.8.
    if (RLAMDA(2) > RLAMDA(1)) {
        const float R = RLAMDA(1) / RLAMDA(2);
        TMI = R * R * XMIN;
    }

    Array<float, 13> CELLR;
    REZI(CELLD, CELLR);

    // The room is what the caller grants, and never more than the arrays hold.
    int32_t ROOM = std::min({IRS, THETA.avail(), IREF.avail(), MULT.avail(), HWB.avail(), RLOPO.avail(),
                             REF.avail() / 3, ITEMP.avail(), LTEMP.avail(), RTEMP.avail()});
    // A negative room would otherwise become the extent of the REF view below.
    ROOM = std::max(ROOM, 0);

    const V3<const int32_t> ISM3 = ISM.as(3, 3, 48);
    const V2<const float> TRAN2 = TRAN.as(3, 48);
    if (IMO == 1) {
        HKLGEN(INTAUS, LAUE, ICENT, ISM3, TRAN2, NSYM, IORD, TMI, TMA, RAI, CELLD, CELLR, RLAMDA, Q, IREF,
               REF.as(3, ROOM), MULT, THETA, NHKL, ROOM);
    } else {
        FISGEN(INTAUS, LAUE, ICENT, ISM3, TRAN2, NSYM, TMI, TMA, RAI, CELLD, CELLR, RLAMDA, IREF, MULT, THETA,
               NHKL, ROOM);
    }

    if (NHKL > 0) {
        WRITE(SCREEN, "/, 2X, A, I6", {"Number of reflections : ", NHKL});
    } else {
        WRITE(SCREEN, "/, 2X, A, F8.3, A, F8.3, /", {"No reflections in the region", XMIN, " - ", XMAX});
        STOP();
    }

    SORT(THETA, IREF, MULT, ITEMP, LTEMP, RTEMP, NHKL, ROOM);

    // CTHM is a reference, so a default set here reaches the caller; 10 degrees or less counts as
    // unset. Geometry 4 leaves CTHM alone, because there it is the polarisation fraction, and
    // derives the analyser's 2-theta from the first wavelength instead.
    if (IGEO == 1 || IGEO == 2 || IGEO == 6) {
        if (CTHM <= 10.0F) CTHM = 27.2F;
    } else if (IGEO == 3) {
        if (CTHM <= 10.0F) CTHM = 28.06F;
    } else if (IGEO == 4) {
        if (CTHA < 0.01F) CTHA = std::asin(ANALYSER_SIN * RLAMDA(1)) * TTH_DEG;
    }

    for (int32_t K = 1; K <= NHKL; ++K) {
        const float S = std::sin(THETA(K));
        const float TN = S / std::sqrt(1.0F - S * S);
        RLOPO(K) = LORPOL(IGEO, CTHM, CTHA, THETA(K));
        const float W2 = UU * (TN * TN) + VV * TN + WW;
        // Written as a negation so that a width that is no number stops the run too. U = 0.1, V =
        // -0.2, W = 0.05 at tangent 1 give -0.05 and stop here, before the square root.
        if (!(W2 > 0.0F)) {
            WRITE(SCREEN, "/, 2X, A, F7.3, A",
                  {"ERROR: Fwhm at 2theta = ", THETA(K) * TTH_DEG, " degree lower or equal zero."});
            STOP();
        }
        HWB(K) = std::sqrt(W2);
    }
}

}  // namespace korvan
