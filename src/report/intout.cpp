#include <cmath>
#include <string>

#include "refine/variance.h"
#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "report/intrecord.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// The merged list and the work space of its sort.
struct WorkList {
    explicit WorkList(int32_t n)
        : IREF(n), MULT(n), L(n), THETA(n), RLOPO(n), RINT(n), RSIG(n), CINT(n), CTEMP(n), ITEMP(2, n), TEMP(4, n) {}
    DynArray<int32_t, 1> IREF, MULT, L;
    DynArray<float, 1> THETA, RLOPO, RINT, RSIG;
    DynArray<Text<5>, 1> CINT, CTEMP;
    DynArray<int32_t, 2> ITEMP;
    DynArray<float, 2> TEMP;
};

// Whether the record is one of the phase's own reflections.
bool own(const IntRecord& REC, int32_t IMO, V1<const int32_t> IREF, int32_t N) {
    for (int32_t I = 1; I <= N; ++I) {
        int32_t H, K, L, M, IQ;
        DCODHKL(IREF(I), H, K, L, M, IQ);
        if (H == REC.H && K == REC.K && L == REC.L && IQ == REC.IQ && (IMO != 1 || M == REC.M)) return true;
    }
    return false;
}

}  // namespace

void INTOUT(int32_t KA, const Text<80>& INTFILE, bool FILEX, int32_t IMO, V1<const int32_t> IREF,
            V1<const int32_t> MULT, V1<const float> THETA, V1<const float> RLOPO, V1<const float> RINT,
            V1<const Text<5>> CINT, V1<const int32_t> LINT, V1<const float> AINT, int32_t NHKL, int32_t IRS,
            V2<const float> RJAC, int32_t MSZ, int32_t& IERR, int32_t MERGED) {
    WorkList W(MERGED);
    int32_t NP = NHKL < IRS ? NHKL : IRS;
    if (NP > MERGED) NP = MERGED;

    // The phase's reflections in table order.
    int32_t N = 0;
    for (int32_t I = 1; I <= NP; ++I) {
        ++N;
        W.IREF(N) = IREF(I);
        W.MULT(N) = MULT(I);
        W.THETA(N) = THETA(I);
        W.RLOPO(N) = RLOPO(I);
        W.RINT(N) = RINT(I);
        W.CINT(N) = CINT(I);
        int32_t K = LINT(I);
        W.RSIG(N) = (K >= 1 && K <= MSZ) ? std::sqrt(std::fabs(variance_of(RJAC, K))) * std::fabs(AINT(I)) : 0.0F;
    }

    // The old file's records of reflections the phase does not have.  A
    // file that is gone has nothing to keep.
    const std::string name(INTFILE.trimmed());
    if (FILEX && FILE_EXISTS(name)) {
        if (!OPEN_READ(KA, name)) {
            IERR = 1;
            return;
        }
        std::string LINE;
        if (!READ_LINE(KA, LINE)) {
            CLOSE(KA);
            IERR = 2;
            return;
        }
        IntRecord REC;
        while (READ_LINE(KA, LINE)) {
            IntLine what = read_intrecord(LINE, IMO, REC);
            if (what == IntLine::BLANK) continue;
            if (what == IntLine::BAD) {
                CLOSE(KA);
                IERR = 2;
                return;
            }
            if (own(REC, IMO, IREF, NP)) continue;
            if (N >= MERGED) {
                CLOSE(KA);
                STOP("Error: Too many reflections for intensity file.");
            }
            ++N;
            W.IREF(N) = intrecord_code(REC, IMO);
            W.MULT(N) = REC.MULT;
            W.THETA(N) = REC.TTH * DEG_TTH;
            W.RLOPO(N) = REC.LOPO;
            W.RINT(N) = REC.RINT;
            W.RSIG(N) = REC.RSIG;
            W.CINT(N) = Text<5>();
            W.CINT(N).at(1) = intrecord_flag(REC.IR);
        }
        CLOSE(KA);
        if (N > 0)
            REFSORT(W.IREF, W.MULT, W.THETA, W.RLOPO, W.RINT, W.RSIG, W.CINT, N, W.CTEMP, W.ITEMP, W.TEMP, W.L,
                    MERGED);
    }

    // A value that is not a finite number cannot be written so that the
    // next run reads it: the old file stays as it was.
    for (int32_t I = 1; I <= N; ++I) {
        if (std::isfinite(W.THETA(I) * TTH_DEG) && std::isfinite(W.RLOPO(I)) && std::isfinite(W.RINT(I)) &&
            std::isfinite(W.RSIG(I)))
            continue;
        int32_t H, K, L, M, IQ;
        DCODHKL(W.IREF(I), H, K, L, M, IQ);
        WRITE(SCREEN, "2X, A, 3I4, A", {"Reflection", H, K, L, " has a value that is not a finite number"});
        IERR = 1;
        return;
    }

    // The new file takes the old one's place only when it is complete.
    if (!OPEN_REPLACE(KA, name)) {
        IERR = 1;
        return;
    }
    INTWRITE(KA, MERGED, IMO, W.IREF, W.MULT, W.THETA, W.RLOPO, W.RINT, W.RSIG, W.CINT, N);
    IERR = CLOSE(KA) ? 0 : 1;
}

}  // namespace korvan
