/*
 * Prints reflection tables on unit KA, which the caller must have ready, since neither routine
 * opens or closes it. Each row decodes a packed code from IREF, lets HVEC combine the indices with
 * Q into the vector H, and derives d from H through spacing. Rows keep the order of the arrays.
 */
#include <cmath>

#include "reflections/hklcode.h"
#include "report/reflist.h"
#include "textio/layout.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// d of the vector H, 0 when 1/d^2 is not positive.
float spacing(V1<const float> H, V1<const float> CELLR) {
    float HH = HHCALC(H, CELLR);
    // HH is 1/d^2, so 0.25 gives d = 2; the test also turns a NaN into 0.
    return HH > 0.0F ? 1.0F / std::sqrt(HH) : 0.0F;
}

}  // namespace

void HKLWRITE(int32_t KA, int32_t IMO, V1<const float> CELLR, V1<const float> Q, V1<const int32_t> IREF,
              V1<const int32_t> MULT, V1<const float> THETA, V1<const float> HWB, V1<const float> RLOPO,
              int32_t NHKL, int32_t IRS) {
    Array<float, 3> H;
    // With NHKL at 0 only the heading is printed.
    int32_t N = NHKL < IRS ? NHKL : IRS;
    if (IMO == 1) {
        WRITE(KA, "2X, A, A", {" No. Co.   2-theta      d        Lopo", "      Fwhm        h   k   l   n    Mult"});
    } else {
        WRITE(KA, "2X, A, A", {" No. Co.   2-theta      d        Lopo", "      Fwhm        h   k   l    Mult"});
    }
    for (int32_t I = 1; I <= N; ++I) {
        int32_t IH, IK, IL, IN, IQ;
        DCODHKL(IREF(I), IH, IK, IL, IN, IQ);
        HVEC(IH, IK, IL, IN, Q, H);
        float D = spacing(H, CELLR);
        float TTH = THETA(I) * TTH_DEG;
        if (IMO == 1) {
            WRITE(KA, count_before(I, 2, 4) + ", I4, 4F10.4, 4X, 4I4, I8",
                  {I, IQ, TTH, D, RLOPO(I), HWB(I), IH, IK, IL, IN, MULT(I)});
        } else {
            // IN is not printed here, but HVEC has already used it for D.
            WRITE(KA, count_before(I, 2, 4) + ", I4, 4F10.4, 4X, 3I4, I8", {I, IQ, TTH, D, RLOPO(I), HWB(I), IH, IK, IL, MULT(I)});
        }
    }
}

void SATWRITE(int32_t KA, V1<const float> CELLR, V1<const float> Q, V1<const int32_t> IREF,
              V1<const int32_t> MULT, V1<const float> THETA, int32_t NHKL, int32_t IRS) {
    Array<float, 3> H;
    int32_t N = NHKL < IRS ? NHKL : IRS;
    WRITE(KA, "2X, A, A", {" No. Co.     h   k   l   n", "     H       K       L    Mult   2-theta      d"});
    for (int32_t I = 1; I <= N; ++I) {
        int32_t IH, IK, IL, IN, IQ;
        DCODHKL(IREF(I), IH, IK, IL, IN, IQ);
        HVEC(IH, IK, IL, IN, Q, H);
        float D = spacing(H, CELLR);
        float TTH = THETA(I) * TTH_DEG;
        // H(1) to H(3) are the components behind D, printed beside the integer indices; values
        // must follow the order of the descriptors.
        WRITE(KA, count_before(I, 2, 4) + ", I4, 2X, 4I4, 3(F8.3), I6, 2X, F8.3, F10.5",
              {I, IQ, IH, IK, IL, IN, H(1), H(2), H(3), MULT(I), TTH, D});
    }
}

}  // namespace korvan
