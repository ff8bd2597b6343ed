// Where in the INPUT file the reader found the lines that the updated INPUT
// file replaces: the first and last physical line of each logical line, so
// that the rewrite replaces exactly those lines (a comment that happens to
// begin with the same letters, or a line swallowed by a continuation, is
// not taken for them).
#pragma once

#include <cstdint>

#include "textio/farray.h"
#include "textio/limits.h"

namespace korvan {

// Physical lines FIRST to LAST (from 1); FIRST = 0 when the line was not read.
struct LineSpan {
    int32_t FIRST = 0, LAST = 0;
};

struct InputLines {
    LineSpan BAC, WVL, THE;                          // BAC: the polynomial's line
    LineSpan SHF;                                    // the displacement and transparency, when given
    Array<LineSpan, limits::MAX_LPHASE> MET, WAV, PRO, HWB;  // per phase
    Array<LineSpan, limits::MAX_LPHASE> TCH, AXD;            // per phase, profile 9
};

}  // namespace korvan
