#include <string>

#include "reflections/hklcode.h"
#include "report/reflist.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"
#include "textio/consts.h"

namespace korvan {

void HKLOUT(int32_t KA, const Text<80>& HKLFILE, int32_t IMO, const Text<70>& TITEL, V2<const int32_t> IREF,
            V1<const int32_t> MULT, V1<const int32_t> INDX, V1<const float> THETA, V1<const float> HWB,
            V1<const float> RLOPO, int32_t NHKL, int32_t IRS) {
    int32_t N = NHKL < IRS ? NHKL : IRS;
    if (KA != SCREEN) {
        // The file takes its place only once it is complete.
        if (!OPEN_REPLACE(KA, HKLFILE.trimmed())) STOP(" Cannot open hkl file");
        WRITE(KA, "A70", {TITEL});
    }
    if (IMO > 0) {
        WRITE(KA, "2X, A, A", {" No. Ph. Co.     2-Theta       Lopo", "        Fwhm        h   k   l   n    Mult"});
    } else {
        WRITE(KA, "2X, A, A", {" No. Ph. Co.     2-Theta       Lopo", "        Fwhm        h   k   l    Mult"});
    }
    for (int32_t I = 1; I <= N; ++I) {
        int32_t J = INDX(I);
        int32_t IH, IK, IL, IN, IQ;
        DCODHKL(IREF(J, 1), IH, IK, IL, IN, IQ);
        float TTH = THETA(J) * TTH_DEG;
        // The number starts the line in 2X, I4; from 10000 on it takes the
        // blanks before it, so that the columns stay.
        const std::string NO = count_before(I, 2, 4);
        if (IMO > 0) {
            WRITE(KA, NO + ", 2I4, 3F12.4, 4X, 4I4, I8",
                  {I, IREF(J, 2), IQ, TTH, RLOPO(J), HWB(J), IH, IK, IL, IN, MULT(J)});
        } else {
            WRITE(KA, NO + ", 2I4, 3F12.4, 4X, 3I4, I8",
                  {I, IREF(J, 2), IQ, TTH, RLOPO(J), HWB(J), IH, IK, IL, MULT(J)});
        }
    }
    if (KA != SCREEN && !CLOSE(KA)) STOP(" Cannot write hkl file");
}

}  // namespace korvan
