/*
 * Reads the TCH and AXD lines of the phase blocks into the phase parameters, their codes and the
 * line spans. Both keywords go through read_lines, one pass over the file for each, with a
 * PhaseLine giving the differences between them. A pass first searches the part before the first
 * PHS line, then goes from block to block, so the searches must run in file order on the same open
 * unit. A refused line ends the run after the unit is closed.
 */
#include "control/tchinp.h"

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

constexpr int32_t MAXV = 18;
constexpr int32_t AT_END = 11;
constexpr int32_t END_KEY = 13;

[[noreturn]] void refuse(int32_t NN, const std::string& why) {
    WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A", {"Error in INPUT file at line ", NN, ":", why});
    STOP();
}

// One of the two lines: its keyword, what its values are and where they go.
struct PhaseLine {
    const char* KEY;
    const char* VALUES;  // for the messages
    // The second parameter must follow directly in PAR, since its slot is calculated as FIRST + 1.
    int32_t FIRST;       // the first of its two phase parameters
    bool positive;       // values below 0 are refused
};

void read_lines(int32_t KE, const Text<80>& INPFILE, int32_t NPROF, int32_t NPHASE, V2<float> PAR,
                V2<Text<5>> CPAR, V1<LineSpan> SPAN, const PhaseLine& L) {
    Array<float, MAXV> WERTE;
    Array<Text<132>, MAXV> CHAR;
    int32_t NUM = 0, NN = 0, IST = VALUE_MODE, NLINES = 0;
    const std::string key(L.KEY);
    const std::string line = "Line \"" + key + "> ...\"";
    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");
    // Before the first phase line.
    GETINP(KE, L.KEY, "PHS", WERTE, CHAR, MAXV, NUM, NN, IST, &NLINES);
    if (IST != AT_END && IST != END_KEY) {
        CLOSE(KE);
        refuse(NN, line + " stands before the first PHS line; it belongs to the block of a phase");
    }
    // Phase IP is the block of the IP-th PHS line. A keyword search that ends at a PHS line must
    // leave that line to be found by the next PHS search, or a phase would be skipped.
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        IST = VALUE_MODE;
        GETINP(KE, "PHS", "eee", WERTE, CHAR, MAXV, NUM, NN, IST, &NLINES);
        if (IST == AT_END) break;
        IST = VALUE_MODE;
        GETINP(KE, L.KEY, "PHS", WERTE, CHAR, MAXV, NUM, NN, IST, &NLINES);
        // A phase without the line keeps what the caller put in PAR, CPAR and SPAN, so these must
        // hold their defaults before the call.
        if (IST == AT_END || IST == END_KEY) continue;
        // Kept because the search for a second line moves NN, and the message there names both
        // lines.
        const int32_t AT = NN;
        SPAN(IP) = LineSpan{NN - NLINES + 1, NN};
        // Tested only once a line is found, so a file with another profile function passes if it
        // has neither line.
        if (NPROF != 9) {
            CLOSE(KE);
            refuse(AT, line + " belongs to profile function 9 (the COD line selects " + std::to_string(NPROF) + ")");
        }
        if (NUM != 4) {
            CLOSE(KE);
            refuse(AT, line + " wants four values: " + L.VALUES + " and their two codes");
        }
        for (int32_t K = 1; K <= 2; ++K) {
            const std::string_view tok = CHAR(K).trimmed();
            float v = 0.0F;
            if (!read_real_field(tok, 0, v) || !std::isfinite(v)) {
                CLOSE(KE);
                refuse(AT, line + " holds a value that is not a number: " + std::string(tok));
            }
            if (L.positive && v < 0.0F) {
                CLOSE(KE);
                refuse(AT, line + ": " + std::string(tok) + " is below 0; " + L.VALUES + " are 0 or more");
            }
            // Values come first, then codes in the same order: for K = 2 the value is item 2, its
            // code item 4, and both belong to parameter FIRST + 1.
            PAR(L.FIRST + K - 1, IP) = v;
            CPAR(cpar_of(L.FIRST + K - 1), IP) = CHAR(K + 2).sv().substr(0, 5);
        }
        IST = VALUE_MODE;
        GETINP(KE, L.KEY, "PHS", WERTE, CHAR, MAXV, NUM, NN, IST, &NLINES);
        if (IST != AT_END && IST != END_KEY) {
            CLOSE(KE);
            refuse(NN, line + " stands twice in the block of phase " + std::to_string(IP) + " (first at line " +
                           std::to_string(AT) + ")");
        }
    }
    CLOSE(KE);
}

}  // namespace

void tch_input(int32_t KE, const Text<80>& INPFILE, int32_t NPROF, int32_t NPHASE, V2<float> PAR,
               V2<Text<5>> CPAR, InputLines& LINES) {
    static const PhaseLine TCH{"TCH", "X and Y", PAR_TCHX, false};
    static const PhaseLine AXD{"AXD", "S/L and H/L", PAR_AXS, true};
    read_lines(KE, INPFILE, NPROF, NPHASE, PAR, CPAR, LINES.TCH, TCH);
    read_lines(KE, INPFILE, NPROF, NPHASE, PAR, CPAR, LINES.AXD, AXD);
    // With another profile function any such line has already stopped the run, so there is nothing
    // to report.
    if (NPROF != 9) return;
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        if (LINES.TCH(IP).FIRST > 0)
            WRITE(SCREEN, "/, 2X, A, I2, A, 2F10.5",
                  {"Phase ", IP, ": Lorentzian widths X, Y (TCH) = ", PAR(PAR_TCHX, IP), PAR(PAR_TCHY, IP)});
        if (LINES.AXD(IP).FIRST > 0)
            WRITE(SCREEN, "/, 2X, A, I2, A, 2F10.5",
                  {"Phase ", IP, ": Axial divergence S/L, H/L = ", PAR(PAR_AXS, IP), PAR(PAR_AXH, IP)});
    }
}

}  // namespace korvan
