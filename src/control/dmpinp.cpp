/*
 * Looks for one optional line of the INPUT file in a pass of its own and checks its value. A
 * missing line is a normal answer, a bad one ends the run.
 */
#include "control/dmpinp.h"

#include <cmath>

#include "control/getinp.h"
#include "textio/farray.h"
#include "textio/layout.h"
#include "textio/numread.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void dmp_input(int32_t KE, const Text<80>& INPFILE, float& DMP) {
    constexpr int32_t MAXV = 18;
    Array<float, MAXV> WERTE;
    Array<Text<132>, MAXV> CHAR;
    int32_t NUM = 0, NN = 0, IST = VALUE_MODE;
    DMP = 0.0F;
    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");
    GETINP(KE, "DMP", "PHS", WERTE, CHAR, MAXV, NUM, NN, IST);
    CLOSE(KE);
    if (IST == AT_END || IST == END_KEY) return;
    float v = 0.0F;
    // The text in CHAR is checked, not WERTE, where GETINP leaves 0 for an unreadable value.
    // "0.001 0.002" gives NUM = 2 and is refused.
    const bool ok = NUM == 1 && read_real_field(CHAR(1).trimmed(), 0, v) && std::isfinite(v) && v > 0.0F;
    if (!ok) {
        WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A",
              {"Error in INPUT file at line ", NN, ":",
               "Line \"DMP> ...\" wants one value, the starting damping factor, above 0"});
        STOP();
    }
    DMP = v;
    WRITE(SCREEN, "/, 2X, A, G12.5", {"Damped least-squares cycle, starting damping factor = ", DMP});
}

}  // namespace korvan
