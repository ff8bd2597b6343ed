#include <array>
#include <cmath>
#include <map>

#include "reflections/hklcode.h"
#include "report/intfile.h"

namespace korvan {

namespace {

// The keys whose equality makes two reflections coincide for any cell of
// the Laue class; false when the class has none.  The spacing holds l only
// as l^2, so l enters by its square: in the classes 3bar, 3bar m 1 and
// 3bar 1 m the generator lists (h, k, l) and (h, k, -l) apart, and the two
// lie at the same angle for every cell; with l itself as the key both would
// be refined and the normal matrix singular.
bool keys(int32_t LAUE, int32_t H, int32_t K, int32_t L, int32_t& K1, int32_t& K2) {
    switch (LAUE) {
        case 10: case 11:
            K1 = H * H + K * K + L * L; K2 = 0; return true;
        case 4: case 5:
            K1 = H * H + K * K; K2 = L * L; return true;
        case 6: case 7: case 8: case 9: case 15:
            K1 = H * H + H * K + K * K; K2 = L * L; return true;
        case 13: case 14:
            K1 = H * H + K * K + L * L; K2 = H * K + H * L + K * L; return true;
        default:
            return false;
    }
}

// For satellites the wave vector adds to the indices: h + m q.  Two
// satellites of the same order coincide for any cell only when, beside the
// keys of h, k, l, the terms linear in q agree as well (the terms in q^2
// are the same for the same order).  Where the key holds l^2, the term
// l q3 must agree as well, so that (h, k, l) + m q and (h, k, -l) + m q
// stay apart unless q3 = 0.
void qkeys(int32_t LAUE, int32_t H, int32_t K, int32_t L, V1<const float> Q, float& C1, float& C2) {
    const float q1 = Q(1), q2 = Q(2), q3 = Q(3);
    C2 = 0.0F;
    switch (LAUE) {
        case 10: case 11:
            C1 = static_cast<float>(H) * q1 + static_cast<float>(K) * q2 + static_cast<float>(L) * q3; break;
        case 4: case 5:
            C1 = static_cast<float>(H) * q1 + static_cast<float>(K) * q2;
            C2 = static_cast<float>(L) * q3;
            break;
        case 13: case 14:
            C1 = static_cast<float>(H) * q1 + static_cast<float>(K) * q2 + static_cast<float>(L) * q3;
            C2 = static_cast<float>(H) * (q2 + q3) + static_cast<float>(K) * (q1 + q3) + static_cast<float>(L) * (q1 + q2);
            break;
        default:  // hexagonal axes
            C1 = static_cast<float>(2 * H + K) * q1 + static_cast<float>(H + 2 * K) * q2;
            C2 = static_cast<float>(L) * q3;
            break;
    }
}

bool near(float a, float b) {
    float m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    return std::fabs(a - b) <= 1.0E-5F * (m > 1.0F ? m : 1.0F);
}

}  // namespace

void INTSORT(int32_t LAUE, float DEFINT, V1<const float> RATIO, V1<const int32_t> IREF, V1<float> RINT,
             V1<Text<5>> CINT, int32_t NHKL, int32_t IRS, V1<const float> Q) {
    int32_t N = NHKL < IRS ? NHKL : IRS;
    // The first-wavelength entry of every reflection, by h, k, l and order.
    std::map<std::array<int32_t, 4>, int32_t> first;
    for (int32_t I = 1; I <= N; ++I) {
        int32_t H, K, L, M, IQ;
        DCODHKL(IREF(I), H, K, L, M, IQ);
        if (IQ == 1) first.emplace(std::array<int32_t, 4>{H, K, L, M}, I);
    }
    // The entries of the first wavelength, then those of the others: an
    // entry of another wavelength whose reflection has a first-wavelength
    // entry coincides when that one does.  Reflections at the same angle
    // may come in another order in the two components (their angles differ
    // in the last bit), and the same reflection must be the one refined in
    // both.
    for (int pass = 1; pass <= 2; ++pass) {
        for (int32_t I = 1; I <= N; ++I) {
            int32_t H, K, L, M, IQ;
            DCODHKL(IREF(I), H, K, L, M, IQ);
            if ((IQ == 1) != (pass == 1)) continue;
            RINT(I) = RATIO(IQ) * DEFINT;
            CINT(I).at(1) = '1';
            int32_t A1, A2;
            if (!keys(LAUE, H, K, L, A1, A2)) continue;
            if (IQ != 1) {
                const auto twin = first.find({H, K, L, M});
                if (twin != first.end()) {
                    if (CINT(twin->second).at(1) == '0') {
                        CINT(I).at(1) = '0';
                        RINT(I) = 0.0F;
                    }
                    continue;
                }
            }
            for (int32_t J = 1; J < I; ++J) {
                int32_t H2, K2, L2, M2, IQ2;
                DCODHKL(IREF(J), H2, K2, L2, M2, IQ2);
                if (IQ2 != IQ || M2 != M) continue;
                int32_t B1, B2;
                keys(LAUE, H2, K2, L2, B1, B2);
                if (A1 != B1 || A2 != B2) continue;
                if (M != 0) {
                    float C1, C2, D1, D2;
                    qkeys(LAUE, H, K, L, Q, C1, C2);
                    qkeys(LAUE, H2, K2, L2, Q, D1, D2);
                    if (!near(C1, D1) || !near(C2, D2)) continue;
                }
                CINT(I).at(1) = '0';
                RINT(I) = 0.0F;
                break;
            }
        }
    }
}

}  // namespace korvan
