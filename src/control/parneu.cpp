#include <algorithm>
#include <string>
#include <vector>

#include "control/getinp.h"
#include "control/rewritten.h"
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
            const InputLines& LINES, V1<const Text<5>> CGLB, V2<const Text<5>> CPAR) {
    const std::string inp(INPFILE.substr(0, static_cast<size_t>(len_trim(INPFILE))));
    const std::string out(OUTFILE.substr(0, static_cast<size_t>(len_trim(OUTFILE))));
    if (!OPEN_READ(KE, inp)) STOP(" Cannot open INPUT file");
    if (!OPEN_REPLACE(KA, out)) {
        CLOSE(KE);
        STOP(" Cannot open OUPUT file");
    }
    // A value in its field Fw.d, in a form the next run reads back as the
    // same value: never zero for a value that is not (a width keeps 3
    // significant digits, rewritten_text); one that is no
    // number cannot be written and stops the run.
    const auto field = [KA](float v, const RewrittenValue& V) {
        std::string s = rewritten_text(v, V);
        if (s.find('*') != std::string::npos)
            stop_unwritable(KA, value_text(v), "F" + std::to_string(V.W) + "." + std::to_string(V.D));
        return s;
    };
    const RewrittenValues values{RLAMDA, RATIO, THMIN, THMAX, GITTER.as(6, LPHASE), GLB, PAR.as(NPAR, LPHASE), CGLB, CPAR};
    SaveReader r{KE, KA, 0, inp, out};
    // Line L of phase IP (0: a global line) in place of the one the reader took.
    const auto rewrite = [&](const RewrittenLine& L, int32_t IP, LineSpan SPAN) {
        r.replace(L.KEY, SPAN);
        // The texts stay where they are while the items point at them.
        std::vector<std::string> texts;
        texts.reserve(REWRITTEN_VALUES + 1);
        Items items;
        items.emplace_back(texts.emplace_back(std::string(L.KEY) + "> "));
        for (int32_t K = 0; K < L.N; ++K) {
            const RewrittenValue& V = L.VALUES[K];
            const float v = values.of(V, IP);
            if (V.FROM == RewrittenSource::PHASE_CODE) {
                items.emplace_back(texts.emplace_back(values.code_text(V, IP)));
            } else if (V.W > 0) {
                items.emplace_back(texts.emplace_back(field(v, V)));
            } else if (V.FROM == RewrittenSource::CODE) {
                items.emplace_back(static_cast<int32_t>(v));
            } else {
                items.emplace_back(v);
            }
        }
        WRITE(KA, L.LAYOUT, items);
    };
    // The global lines in the order in which the reader found them (a line
    // not found first: its search ends the rewrite).
    std::vector<const RewrittenLine*> global;
    for (const RewrittenLine& L : REWRITTEN)
        if (L.GLOBAL != nullptr && rewritten_now(L, IBAC, IMO, 0, LINES)) global.push_back(&L);
    std::stable_sort(global.begin(), global.end(), [&LINES](const RewrittenLine* a, const RewrittenLine* b) {
        return (LINES.*a->GLOBAL).FIRST < (LINES.*b->GLOBAL).FIRST;
    });
    for (const RewrittenLine* L : global) rewrite(*L, 0, LINES.*L->GLOBAL);
    // A phase's lines in the order of the file too (TCH may stand anywhere
    // in the block; the reader found the others in the order of the table).
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        std::vector<const RewrittenLine*> own;
        for (const RewrittenLine& L : REWRITTEN)
            if (L.PHASE != nullptr && rewritten_now(L, IBAC, IMO, IP, LINES)) own.push_back(&L);
        std::stable_sort(own.begin(), own.end(), [&LINES, IP](const RewrittenLine* a, const RewrittenLine* b) {
            return (LINES.*a->PHASE)(IP).FIRST < (LINES.*b->PHASE)(IP).FIRST;
        });
        for (const RewrittenLine* L : own) rewrite(*L, IP, (LINES.*L->PHASE)(IP));
    }
    std::string line;
    while (READ_LINE(KE, line)) WRITLINE(KA, line, static_cast<int32_t>(line.size()));
    CLOSE(KE);
    if (!CLOSE(KA)) STOP(" Cannot write the new INPUT file");
}

}  // namespace korvan
