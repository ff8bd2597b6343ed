#include <string>

#include "control/getinp.h"
#include "control/savinp.h"
#include "refine/slots.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The lines of the save file are read one after the other; NN counts them.
struct SaveReader {
    int32_t KE = 0, KA = 0;
    int32_t NN = 0;
    std::string INPFILE, OUTFILE;

    // The end of the save file before KEY's line: the new file is abandoned,
    // so the INPUT file stays as it was, and the run stops.
    [[noreturn]] void missing(std::string_view KEY) {
        CLOSE(KE);
        ABANDON(KA);
        WRITE(SCREEN, "/, 2X, 'Error in save file: Line \"', A3, '> ...\" is missing'", {KEY});
        WRITE(SCREEN, "2X, A", {"The INPUT file was not changed."});
        WRITLINE(SCREEN, "  Save file: " + INPFILE, 200);
        WRITLINE(SCREEN, "  INPUT file: " + OUTFILE, 200);
        STOP();
    }

    // Copies the lines before the logical line LINES of KEY that the reader
    // took, and passes over its physical lines, so that the new line takes
    // their place.  The logical line is joined as the reader joined it, so
    // its keyword may stand on any of its physical lines (after a line that
    // holds only a backslash, say).  A save file in which that line does not
    // begin with KEY (the INPUT file was changed during the run) counts as
    // one without it.
    void replace(std::string_view KEY, LineSpan LINES) {
        if (LINES.FIRST <= NN || LINES.LAST < LINES.FIRST) missing(KEY);
        std::string line;
        while (NN < LINES.FIRST - 1) {
            if (!READ_LINE(KE, line)) missing(KEY);
            ++NN;
            WRITLINE(KA, line, static_cast<int32_t>(line.size()));
        }
        std::string logical;
        bool continued = true;
        while (NN < LINES.LAST) {
            if (!continued || !READ_LINE(KE, line)) missing(KEY);
            ++NN;
            continued = join_physical(logical, line);
        }
        if (continued || logical.size() < 3 || std::string_view(logical).substr(0, 3) != KEY) missing(KEY);
    }
};

}  // namespace

void PARNEU(int32_t KE, int32_t KA, std::string_view INPFILE, std::string_view OUTFILE, V1<const int32_t> IMO,
            int32_t IBAC, int32_t NPHASE, V1<const float> RLAMDA, V1<const float> RATIO, float THMIN, float THMAX,
            V2<const float> GITTER, V1<const float> GLB, V2<const float> PAR, int32_t LPHASE,
            const InputLines& LINES) {
    const std::string inp(INPFILE.substr(0, static_cast<size_t>(len_trim(INPFILE))));
    const std::string out(OUTFILE.substr(0, static_cast<size_t>(len_trim(OUTFILE))));
    if (!OPEN_READ(KE, inp)) STOP(" Cannot open INPUT file");
    if (!OPEN_REPLACE(KA, out)) {
        CLOSE(KE);
        STOP(" Cannot open OUPUT file");
    }
    // A value in its field Fw.d, in a form the next run reads back as the
    // same value: never zero for a value that is not; one that is no
    // number cannot be written and stops the run.
    const auto field = [KA](float v, int w, int d) {
        std::string s = fmt_f_readable(v, w, d);
        if (s.find('*') != std::string::npos)
            stop_unwritable(KA, value_text(v), "F" + std::to_string(w) + "." + std::to_string(d));
        return s;
    };
    auto G = GITTER.as(6, LPHASE);
    auto P = PAR.as(NPAR, LPHASE);
    SaveReader r{KE, KA, 0, inp, out};

    if (IBAC == 0) {
        r.replace("BAC", LINES.BAC);
        WRITE(KA, "A, 6(A, 1X)",
              {"BAC> ", field(GLB(GLB_C0), 9, 2), field(GLB(GLB_C0 + 1), 9, 2), field(GLB(GLB_C0 + 2), 9, 2),
               field(GLB(GLB_C0 + 3), 9, 2), field(GLB(GLB_C0 + 4), 9, 2), field(GLB(GLB_C5), 9, 2)});
    }
    r.replace("WVL", LINES.WVL);
    WRITE(KA, "A, 2(A, 1X), A", {"WVL> ", field(RLAMDA(1), 10, 6), field(RLAMDA(2), 10, 6), field(RATIO(2), 9, 5)});
    r.replace("THE", LINES.THE);
    WRITE(KA, "A, 3(A, 1X), 2(1X, G10.4, 1X)",
          {"THE> ", field(THMIN, 9, 5), field(THMAX, 9, 5), field(GLB(GLB_T0), 9, 5), GLB(GLB_T1), GLB(GLB_T2)});
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        r.replace("MET", LINES.MET(IP));
        WRITE(KA, "A, 1X, 6(A, 1X)",
              {"MET> ", field(G(1, IP), 9, 5), field(G(2, IP), 9, 5), field(G(3, IP), 9, 5), field(G(4, IP), 9, 5),
               field(G(5, IP), 9, 5), field(G(6, IP), 9, 5)});
        if (IMO(IP) == 1) {
            r.replace("WAV", LINES.WAV(IP));
            WRITE(KA, "A, 1X, 3(A, 1X)",
                  {"WAV> ", field(P(PAR_Q1, IP), 9, 5), field(P(PAR_Q1 + 1, IP), 9, 5), field(P(PAR_Q3, IP), 9, 5)});
        }
        r.replace("PRO", LINES.PRO(IP));
        WRITE(KA, "A, 1X, 3(A, 1X)", {"PRO> ", field(P(PAR_SHAPE1, IP), 9, 5), field(P(PAR_SHAPE2, IP), 9, 5),
                                  field(P(PAR_ASYM, IP), 9, 5)});
        r.replace("HWB", LINES.HWB(IP));
        WRITE(KA, "A, 1X, 3(A, 1X)", {"HWB> ", field(P(PAR_U, IP), 9, 5), field(P(PAR_V, IP), 9, 5), field(P(PAR_W, IP), 9, 5)});
    }
    std::string line;
    while (READ_LINE(KE, line)) WRITLINE(KA, line, static_cast<int32_t>(line.size()));
    CLOSE(KE);
    if (!CLOSE(KA)) STOP(" Cannot write the new INPUT file");
}

}  // namespace korvan
