/*
 * Prints a table of calculated and observed intensities with their differences to unit KA, one
 * line per listed reflection, adding the index column n when IMO is 1.
 */
#include "refine/iobs.h"
#include "reflections/hklcode.h"
#include "textio/consts.h"
#include "textio/layout.h"

namespace korvan {

void IOBSWRITE(int32_t KA, int32_t IMO, V1<const int32_t> IREF, V1<const int32_t> MULT, V1<const float> THETA,
               V1<const float> RINT, V1<const float> RIOBS, int32_t NHKL, int32_t IRS) {
    // Stops at IRS when the count NHKL is larger, e.g. NHKL 500 with IRS 400 lists at most 400.
    const int32_t N = NHKL < IRS ? NHKL : IRS;
    if (IMO == 1) {
        WRITE(KA, "/, 2A", {"   No. Co.     h   k   l   n  Mult    Pos.", "       Icalc        Iobs       Diff."});
    } else {
        WRITE(KA, "/, 2A", {"   No. Co.     h   k   l  Mult    Pos.", "       Icalc        Iobs       Diff."});
    }
    for (int32_t I = 1; I <= N; ++I) {
        if (RIOBS(I) < 0.0F) continue;
        int32_t IH, IK, IL, IN, IQ;
        DCODHKL(IREF(I), IH, IK, IL, IN, IQ);
        const float TTH = THETA(I) * TTH_DEG;
        const float DIFF = RIOBS(I) - RINT(I);
        if (IMO == 1) {
            WRITE(KA, "2X, 2I4, 2X, 4I4, I6, F8.3, 3F12.2", {I, IQ, IH, IK, IL, IN, MULT(I), TTH, RINT(I), RIOBS(I), DIFF});
        } else {
            WRITE(KA, "2X, 2I4, 2X, 3I4, I6, F8.3, 3F12.2", {I, IQ, IH, IK, IL, MULT(I), TTH, RINT(I), RIOBS(I), DIFF});
        }
    }
}

}  // namespace korvan
