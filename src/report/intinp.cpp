#include <string>

#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "report/intrecord.h"
#include "textio/stop.h"
#include "textio/units.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// Opens the file and reads its heading (a file without one is an input
// error that ends the run).
bool open_records(int32_t KE, const Text<80>& INTFILE) {
    if (!OPEN_READ(KE, INTFILE.trimmed())) return false;
    std::string LINE;
    if (!READ_LINE(KE, LINE)) RUNTIME_ERROR("read", KE, "end of file");
    return true;
}

}  // namespace

void INTINP(int32_t KE, const Text<80>& INTFILE, int32_t IMO, V1<int32_t> IREF, V1<int32_t> MULT,
            V1<float> THETA, V1<float> RLOPO, V1<float> RINT, V1<float> RSIG, V1<Text<5>> CINT, int32_t& NHKL,
            int32_t& IRF, int32_t IRS, int32_t& IERR) {
    IRF = 0;
    const bool whole = NHKL == 0;
    std::string LINE;
    IntRecord REC;

    // The whole file is checked first, so that a bad record or one too
    // many leaves the reflections as they were.
    if (!open_records(KE, INTFILE)) {
        IERR = 1;
        return;
    }
    int32_t COUNT = 0;
    while (READ_LINE(KE, LINE)) {
        IntLine what = read_intrecord(LINE, IMO, REC);
        if (what == IntLine::BLANK) continue;
        if (what == IntLine::BAD) {
            CLOSE(KE);
            IERR = 2;
            return;
        }
        ++COUNT;
        if (whole && COUNT > IRS) {
            CLOSE(KE);
            IERR = 3;
            return;
        }
    }
    CLOSE(KE);

    if (!open_records(KE, INTFILE)) {
        IERR = 1;
        return;
    }
    int32_t N = 0;
    while (READ_LINE(KE, LINE)) {
        IntLine what = read_intrecord(LINE, IMO, REC);
        if (what == IntLine::BLANK) continue;
        if (what == IntLine::BAD || (whole && N >= IRS)) {  // the file changed meanwhile
            CLOSE(KE);
            IERR = 2;
            return;
        }
        ++IRF;
        if (whole) {
            // The file is the phase's reflection list.
            ++N;
            IREF(N) = intrecord_code(REC, IMO);
            MULT(N) = REC.MULT;
            THETA(N) = REC.TTH * DEG_TTH;
            RLOPO(N) = REC.LOPO;
            RINT(N) = REC.RINT;
            RSIG(N) = REC.RSIG;
            CINT(N).at(1) = intrecord_flag(REC.IR);
            continue;
        }
        for (int32_t I = 1; I <= NHKL && I <= IRS; ++I) {
            int32_t H, K, L, M, IQ;
            DCODHKL(IREF(I), H, K, L, M, IQ);
            if (H != REC.H || K != REC.K || L != REC.L || IQ != REC.IQ) continue;
            if (IMO == 1 && M != REC.M) continue;
            RINT(I) = REC.RINT;
            RSIG(I) = REC.RSIG;
            CINT(I).at(1) = intrecord_flag(REC.IR);
        }
    }
    if (whole) NHKL = N;
    CLOSE(KE);
    IERR = 0;
}

}  // namespace korvan
