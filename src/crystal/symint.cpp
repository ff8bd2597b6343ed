// Look-up of a space-group symbol in the built-in tables.
#include <string>

#include "crystal/daten/symtab.h"
#include "crystal/symint.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The table of the crystal system the positions point to.
const SymTable& system_table(const Text<4>& C1C, const Text<4>& C2C, const Text<4>& C3C) {
    char A = C1C.at(1), B = C2C.at(1), C = C3C.at(1);
    if (B == '3') return KUB_TABLE;
    if (A == '4') return TET_TABLE;
    if (A == '6') return HEX_TABLE;
    if (A == '3') return RHO_TABLE;
    if (A == '1') return B == ' ' ? TRI_TABLE : MON_TABLE;
    if (B == '1' || C == '1') return MON_TABLE;
    return ORT_TABLE;
}

}  // namespace

void SYMINT(std::string_view STRING, Text<1>& CZENT, int32_t& NL, int32_t& ICENT, V3<int32_t> ISM,
            V2<float> TRAN, int32_t& NSYM) {
    Text<4> C1C, C2C, C3C;
    Text<1> CUR;
    CZENT = "";
    SYMMK(STRING, CZENT, C1C, C2C, C3C, CUR);

    const SymTable& T = system_table(C1C, C2C, C3C);
    const bool TRIGONAL = &T == &RHO_TABLE;
    Text<13> WANT;
    WANT.at(1) = CZENT.at(1);
    WANT.set(2, 5, C1C.sv());
    WANT.set(6, 9, C2C.sv());
    WANT.set(10, 13, C3C.sv());

    const SymRow* ROW = nullptr;
    for (int32_t K = 0; K < T.NENT && ROW == nullptr; ++K) {
        std::string_view KEY(T.ROWS[K].KEY, static_cast<size_t>(T.WIDTH));
        if (KEY.substr(0, 13) != WANT.sv()) continue;
        if (TRIGONAL) {
            if (KEY[13] != CUR.at(1)) continue;
        } else if (T.WIDTH == 14 && CUR == "2") {
            if (KEY[13] != '2') continue;
        }
        ROW = &T.ROWS[K];
    }
    if (ROW == nullptr) {
        std::string MSG = std::string(" This space group is unknown (") + T.TAG + ")";
        WRITE_FREE(SCREEN, {MSG});
        WRITE_FREE(SCREEN, {CZENT, " ", C1C, " ", C2C, " ", C3C, " ", CUR});
        STOP();
    }
    if (TRIGONAL && CUR == "R") CZENT = "P";

    int32_t ISC = 0;
    int32_t LAUE = 0, ICE = 0, NNENN = 0;
    std::array<int32_t, 4> LL{};
    Array<int32_t, 3> NITR;
    for (int32_t M = 0; M < T.IMAXS; ++M) {
        int32_t ICODE = ROW->CODE[M];
        if (ICODE <= 0) continue;
        ++ISC;
        ENTCOD(ISC, ICODE, LAUE, ICE, NNENN, LL, NITR.view());
        Array<int32_t, 3, 3> IMAT;
        MATRIX(LL, IMAT.view());
        if (ISC == 1) {
            NL = LAUE;
            ICENT = ICE;
        }
        for (int32_t I = 1; I <= 3; ++I) {
            for (int32_t J = 1; J <= 3; ++J) ISM(I, J, ISC) = IMAT(I, J);
        }
        if (NNENN != 0) {
            for (int32_t I = 1; I <= 3; ++I) {
                TRAN(I, ISC) = static_cast<float>(NITR(I)) / static_cast<float>(NNENN);
            }
        }
    }
    NSYM = ISC;
}

}  // namespace korvan
