// The lines of the INPUT file that the end of a run writes anew with the
// refined values: one table, read by the rewrite itself (PARNEU), by the
// check that every value is a finite number before it (step_save) and by
// the check of the widths the next run calculates from the values as it
// reads them back (step_widths).  A new rewritten line is one row here (and
// its place in InputLines, where the reader notes it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/inplines.h"
#include "refine/slots.h"
#include "textio/farray.h"
#include "textio/layout.h"
#include "textio/text.h"

namespace korvan {

// Where a value of a rewritten line comes from.
// CODE: the refinement code of global parameter SLOT, written as the whole
// number 0 or 1; PHASE_CODE: the code CPAR(SLOT, phase), written as it stands.
enum class RewrittenSource : int8_t { GLB, RLAMDA, RATIO, THMIN, THMAX, GITTER, PAR, CODE, PHASE_CODE };

// One value of a rewritten line: its source and position there (SLOT; 0 for
// THMIN and THMAX), and the field Fw.d (W, D) it is written in so that the
// next run reads it back.  W = 0: the value goes to the line's layout as a
// number (the G10.4 fields of THE) and is not read back by any check.
struct RewrittenValue {
    RewrittenSource FROM;
    int32_t SLOT;
    int32_t W, D;
};

// When a line is rewritten.
enum class RewrittenWhen : int8_t {
    ALWAYS,
    BACKGROUND_REFINED,  // IBAC = 0: the polynomial's coefficients are refined
    MODULATED,           // a phase with IMO = 1
    GIVEN,               // a line the INPUT file may lack: when the reader took one
};

constexpr int32_t REWRITTEN_VALUES = 6;  // the most values on one line

struct RewrittenLine {
    std::string_view KEY;
    RewrittenWhen WHEN;
    // The line's layout: its first item is the text "KEY> ", each value of
    // VALUES follows in order, as a text in its field (W > 0) or a number.
    std::string_view LAYOUT;
    int32_t N;  // values
    RewrittenValue VALUES[REWRITTEN_VALUES];
    // Where the reader noted the line: a line of the global section, or one
    // per phase.
    LineSpan InputLines::* GLOBAL;
    Array<LineSpan, limits::MAX_LPHASE> InputLines::* PHASE;
};

// In the order of the INPUT file: the global lines, then those of each
// phase.  A line that may stand anywhere in the global section (SHF) is
// written where the reader found it.
constexpr RewrittenLine REWRITTEN[] = {
    {"BAC", RewrittenWhen::BACKGROUND_REFINED, "A, 6(A, 1X)", 6,
     {{RewrittenSource::GLB, GLB_C0, 9, 2},
      {RewrittenSource::GLB, GLB_C0 + 1, 9, 2},
      {RewrittenSource::GLB, GLB_C0 + 2, 9, 2},
      {RewrittenSource::GLB, GLB_C0 + 3, 9, 2},
      {RewrittenSource::GLB, GLB_C0 + 4, 9, 2},
      {RewrittenSource::GLB, GLB_C5, 9, 2}},
     &InputLines::BAC, nullptr},
    {"WVL", RewrittenWhen::ALWAYS, "A, 2(A, 1X), A", 3,
     {{RewrittenSource::RLAMDA, 1, 10, 6}, {RewrittenSource::RLAMDA, 2, 10, 6}, {RewrittenSource::RATIO, 2, 9, 5}},
     &InputLines::WVL, nullptr},
    {"THE", RewrittenWhen::ALWAYS, "A, 3(A, 1X), 2(1X, G10.4, 1X)", 5,
     {{RewrittenSource::THMIN, 0, 9, 5},
      {RewrittenSource::THMAX, 0, 9, 5},
      {RewrittenSource::GLB, GLB_T0, 9, 5},
      {RewrittenSource::GLB, GLB_T1, 0, 0},
      {RewrittenSource::GLB, GLB_T2, 0, 0}},
     &InputLines::THE, nullptr},
    {"SHF", RewrittenWhen::GIVEN, "A, 2(A, 1X), I1, 1X, I1", 4,
     {{RewrittenSource::GLB, GLB_DISP, 9, 5},
      {RewrittenSource::GLB, GLB_TRANSP, 9, 5},
      {RewrittenSource::CODE, GLB_DISP, 0, 0},
      {RewrittenSource::CODE, GLB_TRANSP, 0, 0}},
     &InputLines::SHF, nullptr},
    {"MET", RewrittenWhen::ALWAYS, "A, 1X, 6(A, 1X)", 6,
     {{RewrittenSource::GITTER, 1, 9, 5},
      {RewrittenSource::GITTER, 2, 9, 5},
      {RewrittenSource::GITTER, 3, 9, 5},
      {RewrittenSource::GITTER, 4, 9, 5},
      {RewrittenSource::GITTER, 5, 9, 5},
      {RewrittenSource::GITTER, 6, 9, 5}},
     nullptr, &InputLines::MET},
    {"WAV", RewrittenWhen::MODULATED, "A, 1X, 3(A, 1X)", 3,
     {{RewrittenSource::PAR, PAR_Q1, 9, 5}, {RewrittenSource::PAR, PAR_Q1 + 1, 9, 5},
      {RewrittenSource::PAR, PAR_Q3, 9, 5}},
     nullptr, &InputLines::WAV},
    {"PRO", RewrittenWhen::ALWAYS, "A, 1X, 3(A, 1X)", 3,
     {{RewrittenSource::PAR, PAR_SHAPE1, 9, 5}, {RewrittenSource::PAR, PAR_SHAPE2, 9, 5},
      {RewrittenSource::PAR, PAR_ASYM, 9, 5}},
     nullptr, &InputLines::PRO},
    {"HWB", RewrittenWhen::ALWAYS, "A, 1X, 3(A, 1X)", 3,
     {{RewrittenSource::PAR, PAR_U, 9, 5}, {RewrittenSource::PAR, PAR_V, 9, 5}, {RewrittenSource::PAR, PAR_W, 9, 5}},
     nullptr, &InputLines::HWB},
    // Profile 9, anywhere in its phase's block: written where it stands.
    {"TCH", RewrittenWhen::GIVEN, "A, 1X, 4(A, 1X)", 4,
     {{RewrittenSource::PAR, PAR_TCHX, 10, 6}, {RewrittenSource::PAR, PAR_TCHY, 10, 6},
      {RewrittenSource::PHASE_CODE, cpar_of(PAR_TCHX), 0, 0}, {RewrittenSource::PHASE_CODE, cpar_of(PAR_TCHY), 0, 0}},
     nullptr, &InputLines::TCH},
    {"AXD", RewrittenWhen::GIVEN, "A, 1X, 4(A, 1X)", 4,
     {{RewrittenSource::PAR, PAR_AXS, 10, 6}, {RewrittenSource::PAR, PAR_AXH, 10, 6},
      {RewrittenSource::PHASE_CODE, cpar_of(PAR_AXS), 0, 0}, {RewrittenSource::PHASE_CODE, cpar_of(PAR_AXH), 0, 0}},
     nullptr, &InputLines::AXD},
};

// The field of the value FROM(SLOT) on its rewritten line (the first line
// that holds it); W = 0 when no line writes it in a field.
constexpr RewrittenValue rewritten_field(RewrittenSource FROM, int32_t SLOT) {
    for (const RewrittenLine& L : REWRITTEN)
        for (int32_t K = 0; K < L.N; ++K)
            if (L.VALUES[K].FROM == FROM && L.VALUES[K].SLOT == SLOT) return L.VALUES[K];
    return {FROM, SLOT, 0, 0};
}

// Whether value V keeps 3 significant digits where its fixed field shows
// fewer: the widths U, V, W of the HWB line, which a synchrotron's narrow
// peaks make as small as 1E-05 (degrees squared).
constexpr bool keeps_significant(const RewrittenValue& V) {
    return V.FROM == RewrittenSource::PAR && (V.SLOT == PAR_U || V.SLOT == PAR_V || V.SLOT == PAR_W);
}

// The text of value v in its field (W > 0) on the rewritten line, as the
// rewrite writes it and the checks read it back.
inline std::string rewritten_text(float v, const RewrittenValue& V) {
    return keeps_significant(V) ? fmt_f_significant(v, V.W, V.D) : fmt_f_readable(v, V.W, V.D);
}

// The values at the end of the run that the rewritten lines take:
// GITTER(6, phase) and PAR(NPAR, phase), and the codes CGLB of the global
// parameters.
struct RewrittenValues {
    V1<const float> RLAMDA, RATIO;
    float THMIN = 0, THMAX = 0;
    V2<const float> GITTER;
    V1<const float> GLB;
    V2<const float> PAR;
    V1<const Text<5>> CGLB = {};
    V2<const Text<5>> CPAR = {};  // the phases' codes CPAR(NCPAR, phase)

    float of(const RewrittenValue& V, int32_t IP) const {
        switch (V.FROM) {
            case RewrittenSource::GLB: return GLB(V.SLOT);
            case RewrittenSource::RLAMDA: return RLAMDA(V.SLOT);
            case RewrittenSource::RATIO: return RATIO(V.SLOT);
            case RewrittenSource::THMIN: return THMIN;
            case RewrittenSource::THMAX: return THMAX;
            case RewrittenSource::GITTER: return GITTER(V.SLOT, IP);
            case RewrittenSource::PAR: return PAR(V.SLOT, IP);
            case RewrittenSource::CODE: return CGLB(V.SLOT).at(1) == '1' ? 1.0F : 0.0F;
            case RewrittenSource::PHASE_CODE: return 0.0F;  // a text, no number
        }
        return 0.0F;
    }
    std::string code_text(const RewrittenValue& V, int32_t IP) const { return CPAR(V.SLOT, IP).str(); }
};

// Whether line L is rewritten for phase IP (0: a global line) of a run with
// the background switch IBAC, the phases' modulation switches IMO and the
// lines the reader took, LINES.
inline bool rewritten_now(const RewrittenLine& L, int32_t IBAC, V1<const int32_t> IMO, int32_t IP,
                          const InputLines& LINES) {
    switch (L.WHEN) {
        case RewrittenWhen::GIVEN:
            return L.GLOBAL != nullptr ? (LINES.*L.GLOBAL).FIRST > 0
                                       : L.PHASE != nullptr && IP > 0 && (LINES.*L.PHASE)(IP).FIRST > 0;
        case RewrittenWhen::ALWAYS: return true;
        case RewrittenWhen::BACKGROUND_REFINED: return IBAC == 0;
        case RewrittenWhen::MODULATED: return IP > 0 && IMO(IP) == 1;
    }
    return false;
}

}  // namespace korvan
