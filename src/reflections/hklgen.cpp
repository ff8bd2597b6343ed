/*
 * Searches the full box of indices for every satellite order and keeps the first member found of
 * each class of equivalent vectors. HKLGEN takes each triple through the angle window, the
 * absences and a comparison of all its symmetry images with the vectors already kept. Kept holds
 * only first components and entry numbers; the vectors themselves are in REF, so the two must grow
 * together. Since the first member found stays, the loop order decides which indices stand for a
 * class.
 */
#include "reflections/hklgen.h"

#include <cmath>
#include <algorithm>
#include <vector>

#include "reflections/fisgen.h"
#include "reflections/genlimits.h"
#include "reflections/hklcode.h"
#include "textio/layout.h"
#include "textio/units.h"
#include "textio/stop.h"

namespace korvan {

namespace {

// Only informs the user; EXTIN2 decides which triples are absent. An unlisted letter prints
// nothing.
void centring_rule(const Text<1>& INTAUS) {
    const char* RULE = nullptr;
    switch (INTAUS.at(1)) {
        case 'P': RULE = "No extinction"; break;
        case 'I': RULE = "h, k and l only with h + k + l = 2n"; break;
        case 'A': RULE = "h, k and l only with k + l = 2n"; break;
        case 'B': RULE = "h, k and l only with h + l = 2n"; break;
        case 'C': RULE = "h, k and l only with h + k = 2n"; break;
        case 'F': RULE = "h, k and l only with h + k = 2n, h + l = 2n and k + l = 2n"; break;
        case 'R': RULE = "h, k and l only with -h + k + l = 3n"; break;
        default: break;
    }
    if (RULE != nullptr) WRITE(SCREEN, "2X, A", {RULE});
}

// The vectors kept so far, ordered by their first component, so that the
// test whether a vector is among them looks at a few entries only.
struct Kept {
    // X is sorted and E runs parallel to it: E[i] is the column of REF whose first component is
    // X[i]. An insertion or removal must be made in both.
    std::vector<float> X;
    std::vector<int32_t> E;

    void clear() {
        X.clear();
        E.clear();
    }
    void add(float X1, int32_t K) {
        // The position is turned into an offset before the insertion, which may invalidate the
        // iterator.
        const auto at = std::lower_bound(X.begin(), X.end(), X1);
        const auto i = at - X.begin();
        X.insert(at, X1);
        E.insert(E.begin() + i, K);
    }
    static bool same(V2<float> REF, int32_t K, float Z1, float Z2, float Z3) {
        return std::fabs(Z1 - REF(1, K)) < 1E-5F && std::fabs(Z2 - REF(2, K)) < 1E-5F &&
               std::fabs(Z3 - REF(3, K)) < 1E-5F;
    }
    // Whether (Z1, Z2, Z3) agrees within 1E-5 with a kept vector.
    bool has(V2<float> REF, float Z1, float Z2, float Z3) const {
        // Everything within 1E-5 of Z1 lies inside this wider band.
        const float LOW = Z1 - 2E-5F;
        // Jumps to the first candidate and stops past the band. The extra width absorbs rounding:
        // near 100, neighbouring floats are already about 8E-6 apart.
        for (auto I = std::lower_bound(X.begin(), X.end(), LOW) - X.begin();
             I < static_cast<long>(X.size()) && X[I] <= Z1 + 2E-5F; ++I) {
            if (same(REF, E[I], Z1, Z2, Z3)) return true;
        }
        return false;
    }
};

}  // namespace

void HKLGEN(const Text<1>& INTAUS, int32_t LAUE, int32_t ICENT, V3<const int32_t> ISM,
            V2<const float> TRAN, int32_t NSYM, int32_t IORD, float TMI, float TMA, float RAI,
            V1<const float> CELLD, V1<const float> CELLR, V1<const float> RLAMDA, V1<const float> Q,
            V1<int32_t> IREF, V2<float> REF, V1<int32_t> MULT, V1<float> THETA, int32_t& NHKL,
            int32_t IRS) {
    // ISML holds the Laue rotations, used for multiplicities and duplicates. ISM holds the
    // space-group operators, used only for absences.
    Array<int32_t, 3, 3, 48> ISML;
    Array<float, 3, 48> HS;
    int32_t LSYM = 0;
    Kept KEPT;

    centring_rule(INTAUS);
    SYMLAUE(LAUE, ISML, LSYM);
    const int32_t LXN = (RLAMDA(2) <= 0.001F || RLAMDA(2) == RLAMDA(1)) ? 1 : 2;
    NHKL = 0;
    KEPT.clear();
    if (IORD > MAXSAT) idx_stop();

    // The index loops of every order stay inside what the code holds.
    for (int32_t M = -IORD; M <= IORD; ++M) {
        // Both ends are checked for each order because m q shifts the box. This must precede the
        // casts below, which are undefined for values outside the integer range.
        const float FM = static_cast<float>(M);
        for (int32_t I = 1; I <= 3; ++I) {
            if (!idx_fits(CELLD(I) * RAI - Q(I) * FM) || !idx_fits(-CELLD(I) * RAI - Q(I) * FM)) idx_stop();
        }
    }

    Array<float, 3> H;
    for (int32_t IO = 0; IO <= 2 * IORD; ++IO) {
        // With IORD = 2 the orders run 0, 1, 2, -1, -2. Main reflections come first, so a
        // satellite that falls on a main reflection is dropped and the main one keeps its code.
        const int32_t M = (IO <= IORD) ? IO : IORD - IO;
        const float FM = static_cast<float>(M);
        // The box bounds h + m q, not h: with a reach of 3.2, q = 0.3 and m = 1, h runs from 2
        // down to -3.
        const int32_t H1 = static_cast<int32_t>(CELLD(1) * RAI - Q(1) * FM);
        const int32_t H2 = static_cast<int32_t>(-CELLD(1) * RAI - Q(1) * FM);
        const int32_t K1 = static_cast<int32_t>(CELLD(2) * RAI - Q(2) * FM);
        const int32_t K2 = static_cast<int32_t>(-CELLD(2) * RAI - Q(2) * FM);
        const int32_t L1 = static_cast<int32_t>(CELLD(3) * RAI - Q(3) * FM);
        const int32_t L2 = static_cast<int32_t>(-CELLD(3) * RAI - Q(3) * FM);
        for (int32_t IH = H1; IH >= H2; --IH) {
            for (int32_t IK = K1; IK >= K2; --IK) {
                for (int32_t IL = L1; IL >= L2; --IL) {
                    HVEC(IH, IK, IL, M, Q, H);
                    // The window first: it is the cheapest test and turns
                    // most triples away.  A triple is entered only when it
                    // passes every test, so the order of the tests does not
                    // change the list.
                    const float HH = HHCALC(H, CELLR);
                    float TH[2] = {0.0F, 0.0F};
                    bool SEEN[2] = {false, false};
                    for (int32_t IQ = 1; IQ <= LXN; ++IQ)
                        SEEN[IQ - 1] = bragg_angle(RLAMDA(IQ), HH, TMI, TMA, TH[IQ - 1]);
                    // With one wavelength the second flag stays false, so the first decides alone.
                    if (!SEEN[0] && !SEEN[1]) continue;
                    // Both absence tests see only the integer indices, so a satellite is absent
                    // whenever its main reflection is.
                    if (EXTIN2(IH, IK, IL, INTAUS) == 1) continue;
                    if (LOESCH(IH, IK, IL, ICENT, ISM, TRAN, NSYM) == 1) continue;

                    int32_t MLT = 0;
                    MULTP(ISML, LSYM, H, HS, MLT);
                    bool DUP = false;
                    // One matching image is enough, since a kept vector stands for its whole
                    // class.
                    for (int32_t N = 1; N <= MLT && !DUP; ++N)
                        DUP = KEPT.has(REF, HS(1, N), HS(2, N), HS(3, N));
                    if (DUP) continue;

                    // The duplicate test is over before this loop, so the second component is not
                    // rejected as a copy of the first. Both entries share the vector and
                    // multiplicity but have their own angle and code.
                    for (int32_t IQ = 1; IQ <= LXN; ++IQ) {
                        if (!SEEN[IQ - 1]) continue;
                        NHKL = NHKL + 1;
                        if (NHKL > IRS) {
                            WRITE(SCREEN, "/, 2X, A, /, 2X, A",
                                  {"Too many reflections!!!", "Please, select a smaller theta region."});
                            STOP();
                        }
                        IREF(NHKL) = ICODHKL(IH, IK, IL, M, IQ);
                        MULT(NHKL) = MLT;
                        THETA(NHKL) = TH[IQ - 1];
                        REF(1, NHKL) = HS(1, 1);
                        REF(2, NHKL) = HS(2, 1);
                        REF(3, NHKL) = HS(3, 1);
                        // Added only after REF is filled, because later searches read the vector
                        // through this entry number.
                        KEPT.add(HS(1, 1), NHKL);
                    }
                }
            }
        }
    }
}

}  // namespace korvan
