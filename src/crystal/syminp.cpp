// The operator set of a phase and its summary on the screen.
#include "crystal/laue.h"
#include "crystal/syminp.h"
#include "crystal/symint.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

void SYMINP(int32_t KE, std::string_view SYMFILE, int32_t IMO, int32_t ISMAT, std::string_view SPGRP,
            Text<1>& INTAUS, int32_t& LAUE, int32_t& ICENT, V3<int32_t> ISM, V2<float> TRAN,
            int32_t& NSYM) {
    (void)KE;
    (void)SYMFILE;
    (void)ISMAT;
    WRITE(SCREEN, "/, 2X, A, A", {"Space group: ", SPGRP});

    // Start from an empty set: operators without translation leave their
    // column as it is.
    for (int32_t N = 1; N <= 48; ++N) {
        for (int32_t I = 1; I <= 3; ++I) {
            for (int32_t J = 1; J <= 3; ++J) ISM(I, J, N) = 0;
            TRAN(I, N) = 0.0F;
        }
    }
    // An unknown symbol is named with the known ones of the phase's class.
    check_symbol(SPGRP, LAUE);
    SYMINT(SPGRP, INTAUS, LAUE, ICENT, ISM, TRAN, NSYM);
    const int32_t ICE = ICENT;

    // The operators of the inversion at the origin.
    if (ICENT == 2 && IMO == 1 && 2 * NSYM <= 48) {
        for (int32_t N = 1; N <= NSYM; ++N) {
            for (int32_t I = 1; I <= 3; ++I) {
                for (int32_t J = 1; J <= 3; ++J) ISM(I, J, NSYM + N) = -ISM(I, J, N);
                TRAN(I, NSYM + N) = 0.0F - TRAN(I, N);
            }
        }
        NSYM = 2 * NSYM;
        ICENT = 1;
    }

    SYMSORT(LAUE, ISM, TRAN, NSYM);

    WRITE(SCREEN, "2X, A, I4", {"Number of symmetry cards = ", NSYM});
    if (ICE == 2) {
        WRITE(SCREEN, "2X, A", {"This space group is centrosymmetric"});
    } else {
        WRITE(SCREEN, "2X, A", {"This space group is non-centrosymmetric"});
    }
    WRITE(SCREEN, "2X, A, A, 4X, A, A", {"Int. Ausl. : ", INTAUS, "    Laue-group : ", clau8(LAUE)});
}

}  // namespace korvan
