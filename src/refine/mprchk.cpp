// The cell codes of one phase against its Laue class.
#include "refine/parcod.h"
#include "refine/slots.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

void error(int32_t& NERR, std::string_view msg) {
    WRITE(SCREEN, "/, 2X, A", {msg});
    NERR = NERR + 1;
}

// A cell angle that the class fixes: "1" and "%" would refine it; so would
// an "=" tie to another cell parameter, which is refused with the angle's name.
// Each message is followed by the field of the PAR line that holds the code.
void fixed_angle(int32_t& NERR, const Text<5>& CODE, std::string_view msg, int32_t J) {
    const char C = CODE.at(1);
    if (C == '1' || C == '%') {
        error(NERR, msg);
        coding_field_note(par_fields({J}, 0), "the Laue class fixes this angle; write 0 there");
    }
    if (C == '=') {
        WRITE(SCREEN, "/, 2X, A, A", {"ERROR: Bad coding of the ", Text<33>(PAR_MSG_NAME[J - 1])});
        coding_field_note(par_fields({J}, 0), "the Laue class fixes this angle; write 0 there");
        NERR = NERR + 1;
    }
}

}  // namespace

int32_t MPRCHK(V1<Text<5>> CMET, int32_t LAUE) {
    int32_t NERR = 0;

    // Angles fixed by the class.
    if ((LAUE >= 2 && LAUE <= 12) || LAUE == 15)
        fixed_angle(NERR, CMET(4), "ERROR: Alpha cannot be refined", PAR_CALPHA);
    if ((LAUE >= 2 && LAUE <= 11) || LAUE == 15)
        fixed_angle(NERR, CMET(5), "ERROR: Beta cannot be refined", PAR_CALPHA + 1);
    if ((LAUE >= 3 && LAUE <= 12) || LAUE == 15)
        fixed_angle(NERR, CMET(6), "ERROR: Gamma cannot be refined", PAR_CGAMMA);

    // a = b: tetragonal and hexagonal classes.
    if ((LAUE >= 4 && LAUE <= 9) || LAUE == 15) {
        if (!(CMET(1) == CMET(2))) error(NERR, "ERROR: Bad coding of a and b");
        if (CMET(1).at(1) == '1' && CMET(2).at(1) == '1') {
            CMET(1) = "1    ";
            CMET(2) = "=10  ";
        }
    }

    // a = b = c: cubic and rhombohedral classes.
    if (LAUE == 10 || LAUE == 11 || LAUE == 13 || LAUE == 14) {
        const char C1 = CMET(1).at(1), C2 = CMET(2).at(1), C3 = CMET(3).at(1);
        if (C1 != C2 || C1 != C3) error(NERR, "ERROR: Bad coding of a, b and c");
        if (C1 == '1' && C2 == '1' && C3 == '1') {
            CMET(1) = "1    ";
            CMET(2) = "=10  ";
            CMET(3) = "=10  ";
        }
    }

    // alpha = beta = gamma: rhombohedral classes.
    if (LAUE == 13 || LAUE == 14) {
        const char C4 = CMET(4).at(1), C5 = CMET(5).at(1), C6 = CMET(6).at(1);
        if (C4 != C5 || C4 != C6) error(NERR, "ERROR: Bad coding of alpha, beta and gamma");
        if (C4 == '1' && C5 == '1' && C6 == '1') {
            CMET(4) = "1    ";
            CMET(5) = "=13  ";
            CMET(6) = "=13  ";
        }
    }
    return NERR;
}

}  // namespace korvan
