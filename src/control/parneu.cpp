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
        WRITE(KA, "A, 6(F9.2, 1X)", {"BAC> ", GLB(4), GLB(5), GLB(6), GLB(7), GLB(8), GLB(9)});
    }
    copy_to(KE, KA, "WVL", inp, out);
    WRITE(KA, "A, 2(F10.6, 1X), F9.5", {"WVL> ", RLAMDA(1), RLAMDA(2), RATIO(2)});
    copy_to(KE, KA, "THE", inp, out);
    WRITE(KA, "A, 3(F9.5, 1X), 2(1X, G10.4, 1X)", {"THE> ", THMIN, THMAX, GLB(1), GLB(2), GLB(3)});
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        copy_to(KE, KA, "MET", inp, out);
        WRITE(KA, "A, 1X, 6(F9.5, 1X)",
              {"MET> ", G(1, IP), G(2, IP), G(3, IP), G(4, IP), G(5, IP), G(6, IP)});
        if (IMO(IP) == 1) {
            copy_to(KE, KA, "WAV", inp, out);
            WRITE(KA, "A, 1X, 3(F9.5, 1X)", {"WAV> ", P(11, IP), P(12, IP), P(13, IP)});
        }
        copy_to(KE, KA, "PRO", inp, out);
        WRITE(KA, "A, 1X, 3(F9.5, 1X)", {"PRO> ", P(1, IP), P(2, IP), P(3, IP)});
        copy_to(KE, KA, "HWB", inp, out);
        WRITE(KA, "A, 1X, 3(F9.5, 1X)", {"HWB> ", P(8, IP), P(9, IP), P(10, IP)});
    }
    std::string line;
    while (READ_LINE(KE, line)) WRITLINE(KA, line, static_cast<int32_t>(line.size()));
    CLOSE(KE);
    if (!CLOSE(KA)) STOP(" Cannot write the new INPUT file");
}

}  // namespace korvan
