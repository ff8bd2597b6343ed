// Unpacking an operator code and building its rotation matrix.
#include "crystal/symint.h"

namespace korvan {

namespace {
// Place values of the code fields: 8 to the powers 1 to 9.
constexpr int32_t IH[9] = {8, 64, 512, 4096, 32768, 262144, 2097152, 16777216, 134217728};
}  // namespace

// Each field is the quotient by its place value and is then subtracted, so fields must be taken
// from the highest down. As a first code, 01145670000 gives LAUE 1, ICE 1, LL 0, 1, 2, 3 and no
// translation.
void ENTCOD(int32_t ISC, int32_t& ICODE, int32_t& LAUE, int32_t& ICE, int32_t& NNENN,
            std::array<int32_t, 4>& LL, V1<int32_t> NITR) {
    if (ISC == 1) {
        // Classes up to 15 fit an int32_t, since only 16 * 8^9 reaches 2^31.
        LAUE = ICODE / IH[8];
        ICODE -= LAUE * IH[8];
        ICE = ICODE / IH[7];
        ICODE -= ICE * IH[7];
    }
    for (int K = 0; K <= 3; ++K) {
        int32_t IPLACE = IH[6 - K];
        int32_t IDIG = ICODE / IPLACE;
        LL[static_cast<size_t>(K)] = IDIG - 4;
        ICODE -= IDIG * IPLACE;
    }
    NNENN = ICODE / IH[2];
    ICODE -= NNENN * IH[2];
    NITR(1) = ICODE / IH[1];
    ICODE -= NITR(1) * IH[1];
    NITR(2) = ICODE / IH[0];
    ICODE -= NITR(2) * IH[0];
    NITR(3) = ICODE;
    ICODE = 0;
}

void MATRIX(const std::array<int32_t, 4>& KK, V2<int32_t> IMAT) {
    auto row = [&](int32_t I, int32_t IV) {
        if (IV >= 1 && IV <= 3) IMAT(I, IV) = 1;
        if (IV <= -1 && IV >= -3) IMAT(I, -IV) = -1;
    };
    // A difference row replaces the one its own KK value would give: KK = (2, -2, 0, 3) builds -y,
    // x-y, z.
    int32_t K0 = KK[0];
    if (K0 == 1 || K0 == -1) {
        IMAT(1, 1) = K0;
        IMAT(1, 2) = -K0;
    } else {
        row(1, KK[1]);
    }
    if (K0 == 2 || K0 == -2) {
        IMAT(2, 1) = K0 / 2;
        IMAT(2, 2) = -K0 / 2;
    } else {
        row(2, KK[2]);
    }
    row(3, KK[3]);
}

}  // namespace korvan
