#include <string>

#include "control/getinp.h"
#include "control/savinp.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// Copies lines from KE to KA up to the first line that begins with KEY, which
// is not copied.  The end of the file before it stops the run; the new file
// is then abandoned, so the INPUT file stays as it was.
void copy_to(int32_t KE, int32_t KA, std::string_view KEY, std::string_view INPFILE, std::string_view OUTFILE) {
    std::string line;
    while (READ_LINE(KE, line)) {
        if (line.size() >= 3 && std::string_view(line).substr(0, 3) == KEY) return;
        WRITLINE(KA, line, static_cast<int32_t>(line.size()));
    }
    CLOSE(KE);
    ABANDON(KA);
    WRITE(SCREEN, "/, 2X, 'Error in save file: Line \"', A3, '> ...\" is missing'", {KEY});
    WRITE(SCREEN, "2X, A", {"The INPUT file was not changed."});
    WRITLINE(SCREEN, "  Save file: " + std::string(INPFILE.substr(0, static_cast<size_t>(len_trim(INPFILE)))), 200);
    WRITLINE(SCREEN, "  INPUT file: " + std::string(OUTFILE.substr(0, static_cast<size_t>(len_trim(OUTFILE)))), 200);
    STOP();
}

// A value in its field Fw.d, in a form the next run reads back as the
// same value: never asterisks, never zero for a value that is not.
std::string field(float v, int w, int d) { return fmt_f_readable(v, w, d); }

}  // namespace

void PARNEU(int32_t KE, int32_t KA, std::string_view INPFILE, std::string_view OUTFILE, V1<const int32_t> IMO,
            int32_t IBAC, int32_t NPHASE, V1<const float> RLAMDA, V1<const float> RATIO, float THMIN, float THMAX,
            V2<const float> GITTER, V1<const float> GLB, V2<const float> PAR, int32_t LPHASE) {
    const std::string inp(INPFILE.substr(0, static_cast<size_t>(len_trim(INPFILE))));
    const std::string out(OUTFILE.substr(0, static_cast<size_t>(len_trim(OUTFILE))));
    if (!OPEN_READ(KE, inp)) STOP(" Cannot open INPUT file");
    if (!OPEN_REPLACE(KA, out)) {
        CLOSE(KE);
        STOP(" Cannot open OUPUT file");
    }
    auto G = GITTER.as(6, LPHASE);
    auto P = PAR.as(19, LPHASE);

    if (IBAC == 0) {
        copy_to(KE, KA, "BAC", inp, out);
        WRITE(KA, "A, 6(A, 1X)",
              {"BAC> ", field(GLB(4), 9, 2), field(GLB(5), 9, 2), field(GLB(6), 9, 2), field(GLB(7), 9, 2),
               field(GLB(8), 9, 2), field(GLB(9), 9, 2)});
    }
    copy_to(KE, KA, "WVL", inp, out);
    WRITE(KA, "A, 2(A, 1X), A", {"WVL> ", field(RLAMDA(1), 10, 6), field(RLAMDA(2), 10, 6), field(RATIO(2), 9, 5)});
    copy_to(KE, KA, "THE", inp, out);
    WRITE(KA, "A, 3(A, 1X), 2(1X, G10.4, 1X)",
          {"THE> ", field(THMIN, 9, 5), field(THMAX, 9, 5), field(GLB(1), 9, 5), GLB(2), GLB(3)});
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        copy_to(KE, KA, "MET", inp, out);
        WRITE(KA, "A, 1X, 6(A, 1X)",
              {"MET> ", field(G(1, IP), 9, 5), field(G(2, IP), 9, 5), field(G(3, IP), 9, 5), field(G(4, IP), 9, 5),
               field(G(5, IP), 9, 5), field(G(6, IP), 9, 5)});
        if (IMO(IP) == 1) {
            copy_to(KE, KA, "WAV", inp, out);
            WRITE(KA, "A, 1X, 3(A, 1X)",
                  {"WAV> ", field(P(11, IP), 9, 5), field(P(12, IP), 9, 5), field(P(13, IP), 9, 5)});
        }
        copy_to(KE, KA, "PRO", inp, out);
        WRITE(KA, "A, 1X, 3(A, 1X)", {"PRO> ", field(P(1, IP), 9, 5), field(P(2, IP), 9, 5), field(P(3, IP), 9, 5)});
        copy_to(KE, KA, "HWB", inp, out);
        WRITE(KA, "A, 1X, 3(A, 1X)", {"HWB> ", field(P(8, IP), 9, 5), field(P(9, IP), 9, 5), field(P(10, IP), 9, 5)});
    }
    std::string line;
    while (READ_LINE(KE, line)) WRITLINE(KA, line, static_cast<int32_t>(line.size()));
    CLOSE(KE);
    if (!CLOSE(KA)) STOP(" Cannot write the new INPUT file");
}

}  // namespace korvan
