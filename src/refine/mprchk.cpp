// The cell codes of one phase against its Laue class.
#include <string>
#include <vector>

#include "crystal/laue.h"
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

// The parameters (1 to 6) that class CELL makes the same as LEADER, LEADER
// first; LEADER alone when there are none.
std::vector<int32_t> same_group(const LaueCell& cell, int32_t leader) {
    std::vector<int32_t> g = {leader};
    for (int32_t J = 1; J <= 6; ++J)
        if (cell.kind[J - 1] == LaueCell::SAME && cell.same_as[J - 1] == leader) g.push_back(J);
    return g;
}

}  // namespace

int32_t MPRCHK(V1<Text<5>> CMET, int32_t LAUE) {
    int32_t NERR = 0;
    const LaueCell& cell = laue_cell(LAUE);

    // Angles fixed by the class.
    static constexpr std::string_view CANNOT[3] = {"ERROR: Alpha cannot be refined", "ERROR: Beta cannot be refined",
                                                   "ERROR: Gamma cannot be refined"};
    for (int32_t J = 4; J <= 6; ++J)
        if (cell.kind[J - 1] == LaueCell::FIXED) fixed_angle(NERR, CMET(J), CANNOT[J - 4], PAR_ASTAR + J - 1);

    // Lengths the class makes equal (a = b, a = b = c), then angles (alpha =
    // beta = gamma): coded alike, and "1" tied to the first by the field of
    // the PAR line that holds its code.  Two are compared whole, three by
    // their first characters.
    for (const int32_t leader : {1, 4}) {
        const std::vector<int32_t> g = same_group(cell, leader);
        if (g.size() < 2) continue;
        bool alike = true, refined = true;
        for (const int32_t J : g) {
            alike = alike && (g.size() == 2 ? CMET(J) == CMET(leader) : CMET(J).at(1) == CMET(leader).at(1));
            refined = refined && CMET(J).at(1) == '1';
        }
        if (!alike) error(NERR, leader == 1 ? (g.size() == 2 ? "ERROR: Bad coding of a and b" : "ERROR: Bad coding of a, b and c")
                                            : "ERROR: Bad coding of alpha, beta and gamma");
        if (refined) {
            const std::string tie = "=" + std::to_string(par_field(PAR_ASTAR + leader - 1));
            CMET(leader) = "1    ";
            for (size_t I = 1; I < g.size(); ++I) CMET(g[I]) = tie;
        }
    }
    return NERR;
}

}  // namespace korvan
