#include <string>

#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "report/intrecord.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The field for a real of the file: Fw.4, or, when the value does not fit
// there, an exponent form of the same width that the reader takes back.
std::string real_field(float v, int w, bool file) {
    std::string f = "F" + std::to_string(w) + ".4";
    if (file && FMT_F(v, w, 4).find('*') != std::string::npos) f = "E" + std::to_string(w) + "." + std::to_string(w - 6);
    return f;
}

}  // namespace

void INTWRITE(int32_t KA, int32_t IRS, int32_t IMO, V1<const int32_t> IREF, V1<const int32_t> MULT,
              V1<const float> THETA, V1<const float> RLOPO, V1<const float> RINT, V1<const float> RSIG,
              V1<const Text<5>> CINT, int32_t NHKL) {
    int32_t N = NHKL < IRS ? NHKL : IRS;
    bool file = KA != SCREEN;
    if (IMO == 1) {
        WRITE(KA, "A, A", {" No. Co.     h   k   l   n  Mult   2-Theta", "     Lopo     Intensity      sigma   R"});
    } else {
        WRITE(KA, "A, A", {" No. Co.     h   k   l  Mult   2-Theta", "     Lopo     Intensity      sigma   R"});
    }
    for (int32_t I = 1; I <= N; ++I) {
        int32_t H, K, L, M, IQ;
        DCODHKL(IREF(I), H, K, L, M, IQ);
        float TTH = THETA(I) * 114.59155F;
        int32_t IR = INTCODE_DIGIT(CINT(I));
        std::string reals = real_field(TTH, 10, file) + ", " + real_field(RLOPO(I), 10, file) + ", " +
                            real_field(RINT(I), 13, file) + ", " + real_field(RSIG(I), 12, file);
        if (IMO == 1) {
            WRITE(KA, "2I4, 2X, 4I4, I6, " + reals + ", I3",
                  {I, IQ, H, K, L, M, MULT(I), TTH, RLOPO(I), RINT(I), RSIG(I), IR});
        } else {
            WRITE(KA, "2I4, 2X, 3I4, I6, " + reals + ", I3",
                  {I, IQ, H, K, L, MULT(I), TTH, RLOPO(I), RINT(I), RSIG(I), IR});
        }
    }
}

}  // namespace korvan
