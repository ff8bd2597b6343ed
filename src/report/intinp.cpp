#include <cmath>
#include <string>

#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "report/intrecord.h"
#include "textio/layout.h"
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

// Whether the record is one of the first N reflections of the table.
bool matches(const IntRecord& REC, int32_t IMO, V1<int32_t> IREF, int32_t N) {
    for (int32_t I = 1; I <= N; ++I) {
        int32_t H, K, L, M, IQ;
        DCODHKL(IREF(I), H, K, L, M, IQ);
        if (H == REC.H && K == REC.K && L == REC.L && IQ == REC.IQ && (IMO != 1 || M == REC.M)) return true;
    }
    return false;
}

// Whether the record's intensity (and its standard deviation) times the
// Lorentz-polarisation factor and multiplicity of the reflection it goes to
// (its own when the file is the list) is a finite number.
bool held(const IntRecord& REC, bool whole, int32_t IMO, V1<int32_t> IREF, V1<int32_t> MULT, V1<float> RLOPO,
          int32_t N) {
    auto fits = [&](float lp, int32_t mult) {
        const float f = lp * static_cast<float>(mult);
        return std::isfinite(REC.RINT * f) && std::isfinite(REC.RSIG * f);
    };
    if (whole) return fits(REC.LOPO, REC.MULT);
    for (int32_t I = 1; I <= N; ++I) {
        int32_t H, K, L, M, IQ;
        DCODHKL(IREF(I), H, K, L, M, IQ);
        if (H == REC.H && K == REC.K && L == REC.L && IQ == REC.IQ && (IMO != 1 || M == REC.M) &&
            !fits(RLOPO(I), MULT(I)))
            return false;
    }
    return true;
}

}  // namespace

void INTINP(int32_t KE, const Text<80>& INTFILE, int32_t IMO, V1<int32_t> IREF, V1<int32_t> MULT,
            V1<float> THETA, V1<float> RLOPO, V1<float> RINT, V1<float> RSIG, V1<Text<5>> CINT, int32_t& NHKL,
            int32_t& IRF, int32_t IRS, int32_t& IERR, int32_t MERGED) {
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
    // The rewritten file keeps the records the phase has no reflection
    // for: they must fit into the merged list beside the phase's own.
    const int32_t NP = NHKL < IRS ? NHKL : IRS;
    int32_t KEPT = NP;
    int32_t NN = 1;  // line number
    while (READ_LINE(KE, LINE)) {
        ++NN;
        IntLine what = read_intrecord(LINE, IMO, REC);
        if (what == IntLine::BLANK) continue;
        if (what == IntLine::BAD) {
            CLOSE(KE);
            WRITE(SCREEN, "/, 2X, 3A, I6, A, /, 2X, A",
                  {"Error in intensity file ", INTFILE.trimmed(), " at line", NN, ":",
                   IMO == 1 ? "not a record of 12 numbers, or a value that is not a finite number"
                            : "not a record of 11 numbers, or a value that is not a finite number"});
            IERR = 2;
            return;
        }
        // The calculated pattern multiplies the intensity by the Lorentz-
        // polarisation factor and the multiplicity of the reflection it is
        // given to: a product that cannot be held is refused here.
        if (!held(REC, whole, IMO, IREF, MULT, RLOPO, NP)) {
            CLOSE(KE);
            WRITE(SCREEN, "/, 2X, 3A, I6, A, /, 2X, A",
                  {"Error in intensity file ", INTFILE.trimmed(), " at line", NN, ":",
                   "the intensity times the Lorentz factor and multiplicity is too large"});
            IERR = 2;
            return;
        }
        ++COUNT;
        if (whole && COUNT > IRS) {
            CLOSE(KE);
            IERR = 3;
            return;
        }
        if (!whole && !matches(REC, IMO, IREF, NP) && ++KEPT > MERGED) {
            CLOSE(KE);
            IERR = 4;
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
