/*
 * Takes the optional SHF line from the part of the INPUT file before the first PHS line and turns
 * it into two global parameters, their codes and the span of the line. The results are first set
 * to the state of a file without the line, and the values read replace them only after the checks
 * have passed. A fault found on the way ends the run through refuse.
 */
#include "control/shfinp.h"

#include <cmath>
#include <string>

#include "control/getinp.h"
#include "refine/slots.h"
#include "textio/layout.h"
#include "textio/numread.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

[[noreturn]] void refuse(int32_t NN, const std::string& why) {
    WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A", {"Error in INPUT file at line ", NN, ":", why});
    STOP();
}

}  // namespace

void shf_input(int32_t KE, const Text<80>& INPFILE, V1<float> GLB, V1<Text<5>> CGLB, LineSpan& SPAN) {
    constexpr int32_t MAXV = 18;
    Array<float, MAXV> WERTE;
    Array<Text<132>, MAXV> CHAR;
    int32_t NUM = 0, NN = 0, IST = VALUE_MODE, LINES = 0;
    GLB(GLB_DISP) = 0.0F;
    GLB(GLB_TRANSP) = 0.0F;
    CGLB(GLB_DISP) = "0";
    CGLB(GLB_TRANSP) = "0";
    SPAN = LineSpan{};
    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");
    GETINP(KE, "SHF", "PHS", WERTE, CHAR, MAXV, NUM, NN, IST, &LINES);
    if (IST == AT_END || IST == END_KEY) {
        CLOSE(KE);
        return;
    }
    const int32_t FIRST = NN - LINES + 1, LAST = NN;
    // The values are taken before the next search overwrites them.
    const int32_t N = NUM;
    Array<Text<132>, 4> TOK;
    for (int32_t J = 1; J <= 4 && J <= N; ++J) TOK(J) = CHAR(J);
    int32_t IST2 = 1;
    GETINP(KE, "SHF", "PHS", WERTE, CHAR, MAXV, NUM, NN, IST2);
    CLOSE(KE);
    // The second search goes on from where the first stopped; any other state means another SHF
    // line was found, and NN is now its line.
    if (IST2 != 11 && IST2 != 13)
        refuse(NN, "A second line \"SHF> ...\"; the first is line " + std::to_string(FIRST) + ": keep one of them");
    if (N != 4)
        refuse(LAST, "Line \"SHF> ...\" wants four values: the displacement D and the transparency T "
                     "(degrees 2theta), then their codes 0 or 1");
    const char* what[4] = {"displacement D", "transparency T", "code of the displacement",
                           "code of the transparency"};
    float v[2] = {0.0F, 0.0F};
    for (int32_t J = 1; J <= 2; ++J) {
        const std::string t(TOK(J).trimmed());
        if (!read_real_field(t, 0, v[J - 1]) || !std::isfinite(v[J - 1]))
            refuse(LAST, std::string("SHF> ") + what[J - 1] + ": \"" + t + "\" is not a number");
    }
    // The codes are compared as text, so "1.0" or "01" is refused.
    for (int32_t J = 3; J <= 4; ++J) {
        const std::string t(TOK(J).trimmed());
        if (t != "0" && t != "1") refuse(LAST, std::string("SHF> ") + what[J - 1] + ": \"" + t + "\" is not 0 or 1");
    }
    GLB(GLB_DISP) = v[0];
    GLB(GLB_TRANSP) = v[1];
    CGLB(GLB_DISP) = TOK(3).trimmed();
    CGLB(GLB_TRANSP) = TOK(4).trimmed();
    SPAN = LineSpan{FIRST, LAST};
    WRITE(SCREEN, "/, 2X, A, F10.5, A, F10.5",
          {"Specimen displacement D = ", GLB(GLB_DISP), ", transparency T = ", GLB(GLB_TRANSP)});
}

}  // namespace korvan
