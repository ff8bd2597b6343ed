// Steps 11 to 13 of the run: the coding of the variables, their number, and
// the room of the cycle table for the cycles asked for.
#include <algorithm>
#include <cstdint>
#include <string>

#include "driver/capacity.h"
#include "driver/steps.h"
#include "refine/parcod.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void step_coding(RunData& R) {
    // 11.
    WRITE(SCREEN, "/, 2(/, 2X, A), /", {"Coding of variables:", "===================="});
    PARCOD({.CGLB = R.CGLB, .CPAR = R.CPAR, .CINT = R.CINT, .AGLB = R.AGLB, .APAR = R.APAR, .AINT = R.AINT,
            .LGLB = R.LGLB, .LPAR = R.LPAR, .LINT = R.LINT, .IPAR = R.IPAR, .IREF = R.IREF.from(1, 1),
            .IC = R.IC, .IRS = R.CAP.IRS, .LPHASE = R.CAP.LPHASE, .NPHASE = R.NPHASE, .NPROF = R.NPROF,
            .MSZ = R.CAP.MSZ, .MAXS = R.MAXS, .LAUE = R.LAUE, .IMO = R.IMO, .RATIO = R.RATIO});

    // 12.
    if (R.MAXS == 1) WRITE(SCREEN, "/, 2X, A", {"1 parameter is adjusted"});
    else WRITE(SCREEN, R.MAXS > 9999 ? "/, 2X, I5, A" : "/, 2X, I4, A", {R.MAXS, " parameters are adjusted"});

    // 13: rows of the cycle table, formed so that no cycle limit overflows.
    const int64_t MC = (3 * static_cast<int64_t>(R.MAXS) + 10) * static_cast<int64_t>(R.MCYCLE);
    R.MC = MC > INT32_MAX ? INT32_MAX : MC < INT32_MIN ? INT32_MIN : static_cast<int32_t>(MC);
    // With raised capacities the table is made for the rows of every cycle.
    const int64_t ROOM = R.CAP.raised ? size_refinement(R) : R.CAP.MAPA;
    if (MC > ROOM || ROOM > INT32_MAX) {
        WRITE(SCREEN, "2(/, 2X, A)",
              {"WARNING: Arrays will exceed in module OUTCYC.", "Please decrease the number of parameters or cycles."});
        // Each cycle takes 3 MAXS + 10 rows: how many cycles fit.
        // (With raised capacities the table holds at most INT32_MAX rows.)
        const int64_t FIT = R.CAP.raised ? INT32_MAX / (ROOM / std::max(R.MCYCLE, 1))
                                         : R.CAP.MAPA / (3 * static_cast<int64_t>(R.MAXS) + 10);
        const std::string N = std::to_string(R.MAXS), C = std::to_string(FIT);
        if (FIT >= 1)
            WRITE(SCREEN, "2X, A",
                  {"At most " + C + (FIT == 1 ? " cycle fits" : " cycles fit") + " with " + N +
                   " parameters: write " + C + " as the first value of the FIT line."});
        else
            WRITE(SCREEN, "2X, A", {"Not one cycle fits with " + N + " parameters: fix some of them."});
        if (!R.CAP.raised) WRITE(SCREEN, "2X, A", {"Or give a LIM> line: with it the cycle table holds every cycle."});
        STOP();
    }
}

}  // namespace korvan
