/*
 * Centring absences are kept as a small table of linear congruences. One mode of EXTIN fills the
 * table from the centring letter and prints it, and the other tests a triple against it. The
 * set-up call with IRWC = 2 has to come first, because later calls read the IZ and NA it left with
 * the caller; nothing is remembered here between calls.
 */
#include <string_view>

#include "reflections/fisgen.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

// One condition: IZ(1) h + IZ(2) k + IZ(3) l - IZ(5) = 0 (mod IZ(4)).
bool holds(V2<int32_t> IZ, int32_t K, int32_t X1, int32_t X2, int32_t X3) {
    // V may be negative, and so may its remainder (-1 % 3 is -1), but it is compared only with 0,
    // so the sign does not matter. A modulus of 0 counts as no condition and never reaches the
    // division.
    const int32_t V = IZ(1, K) * X1 + IZ(2, K) * X2 + IZ(3, K) * X3 - IZ(5, K);
    const int32_t M = IZ(4, K);
    return M == 0 || V % M == 0;
}

void setcol(V2<int32_t> IZ, int32_t K, int32_t A, int32_t B, int32_t C, int32_t M, int32_t N) {
    IZ(1, K) = A;
    IZ(2, K) = B;
    IZ(3, K) = C;
    IZ(4, K) = M;
    IZ(5, K) = N;
}

}  // namespace

void EXTIN(int32_t ICR, int32_t IH, int32_t IK, int32_t IL, int32_t& KO, int32_t IRWC, int32_t& NA,
           V2<int32_t> IZ, const Text<1>& INTAUS) {
    if (IRWC == 2) {
        // Modulus 1 is met by every triple, so a column that the letter does not set rejects
        // nothing.
        for (int32_t K = 1; K <= 6; ++K) setcol(IZ, K, 1, 1, 1, 1, 0);
        setcol(IZ, 1, 1, 1, 1, 2, 0);
        const std::string_view LETTERS = "FICBARHXP";
        NA = 0;
        // The search ends before the final P, so P, like a letter not in the list, leaves NA at 0.
        for (int32_t I = 1; I <= 8; ++I) {
            if (LETTERS[static_cast<size_t>(I - 1)] == INTAUS.at(1)) {
                NA = I;
                break;
            }
        }
        switch (NA) {
            case 1:  // F
                // Two conditions are enough: if h + k and k + l are even, h + l is even too.
                setcol(IZ, 1, 1, 1, 0, 2, 0);
                setcol(IZ, 2, 0, 1, 1, 2, 0);
                break;
            case 2:  // I
                setcol(IZ, 1, 1, 1, 1, 2, 0);
                break;
            case 3:  // C
                setcol(IZ, 1, 1, 1, 0, 2, 0);
                break;
            case 4:  // B
                setcol(IZ, 1, 1, 0, 1, 2, 0);
                break;
            case 5:  // A
                setcol(IZ, 1, 0, 1, 1, 2, 0);
                break;
            case 6:  // R
                setcol(IZ, 1, -1, 1, 1, 3, 0);
                break;
            default:
                break;
        }
        if (NA == 0) {
            WRITE(SCREEN, "2X, 'No extinction', /");
        } else {
            const char* COND = "2X, I2, '*H+', I2, '*K+', I2, '*L=', I2, '*N+', I2";
            WRITE(SCREEN, "/, 2X, A", {"HKL only with"});
            WRITE(SCREEN, COND, {IZ(1, 1), IZ(2, 1), IZ(3, 1), IZ(4, 1), IZ(5, 1)});
            WRITE(SCREEN, "2X, A", {"and"});
            WRITE(SCREEN, COND, {IZ(1, 2), IZ(2, 2), IZ(3, 2), IZ(4, 2), IZ(5, 2)});
        }
        return;
    }

    KO = 1;
    if (NA == 0) return;
    int32_t NP = 1;
    if (ICR == 5 || ICR == 6 || ICR == 7) NP = 3;
    if (ICR == 4) NP = 2;
    for (int32_t K = 1; K <= 2; ++K) {
        for (int32_t I = 1; I <= NP; ++I) {
            int32_t X1 = IH, X2 = IK, X3 = IL;
            if (NP == 2 && I == 2) {
                X1 = IK;
                X2 = IH;
            } else if (NP == 3 && ICR != 6) {
                if (I == 2) {
                    X1 = IK;
                    X2 = IL;
                    X3 = IH;
                } else if (I == 3) {
                    X1 = IL;
                    X2 = IH;
                    X3 = IK;
                }
            } else if (NP == 3) {
                // The threefold rotation on hexagonal axes: (1, 0, 1) gives (-1, 1, 1) and (0, -1,
                // 1). Under R the three sums are 0, 3 and 0, so the triple is allowed.
                if (I == 2) {
                    X1 = -IH - IK;
                    X2 = IH;
                } else if (I == 3) {
                    X1 = IK;
                    X2 = -IH - IK;
                }
            }
            if (!holds(IZ, K, X1, X2, X3)) {
                KO = 0;
                return;
            }
        }
    }
}

}  // namespace korvan
