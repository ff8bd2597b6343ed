#include "control/liminp.h"

#include <string_view>

#include "control/getinp.h"
#include "textio/farray.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

struct Capacity {
    const char* what;
    int32_t classic, largest;
};

// The order is that of the values on the line and of v in lim_input, so the three must change
// together.
constexpr Capacity CAPACITY[4] = {{"points", limits::IDZ, limits::MAX_IDZ},
                                  {"reflections", limits::IRS, limits::MAX_IRS},
                                  {"parameters", limits::MSZ, limits::MAX_MSZ},
                                  {"phases", limits::LPHASE, limits::MAX_LPHASE}};

// A whole number: digits with a minus sign or none (a point or an exponent
// makes none), small enough to be compared with the largest capacity.
bool whole_number(std::string_view t, int64_t& v) {
    // The sign is accepted so that -5 is reported as below the capacity and not as no whole
    // number. At most 12 digits keep v well inside int64_t.
    const bool minus = !t.empty() && t[0] == '-';
    if (minus) t.remove_prefix(1);
    if (t.empty() || t.size() > 12) return false;
    v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        v = 10 * v + (ch - '0');
    }
    if (minus) v = -v;
    return true;
}

[[noreturn]] void refuse(int32_t NN, const std::string& why) {
    WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A", {"Error in INPUT file at line ", NN, ":", why});
    STOP();
}

// Whether the values of a keyword line (TEXT, from its first value on) hold
// an empty one: two commas with only blanks between them.  The separators
// of the reader take ",," as one, which would give every later value the
// place of the one before it.
bool empty_value(std::string_view text) {
    bool after_comma = false;
    for (char ch : text) {
        if (ch == ',') {
            if (after_comma) return true;
            after_comma = true;
        } else if (ch != ' ' && ch != '\t') {
            after_comma = false;
        }
    }
    return false;
}

}  // namespace

void lim_input(int32_t KE, const Text<80>& INPFILE, Capacities& CAP) {
    constexpr int32_t MAXV = 18;
    Array<float, MAXV> WERTE;
    Array<Text<132>, MAXV> CHAR;
    int32_t NUM = 0, NN = 0, IST = VALUE_MODE;
    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");
    GETINP(KE, "LIM", "PHS", WERTE, CHAR, MAXV, NUM, NN, IST);
    const bool found = IST != AT_END && IST != END_KEY;
    const int32_t LINE = NN;
    // A second line in the global section is refused; one after the first
    // PHS line is not read, and the run says so.
    int32_t NUM2 = 0, NN2 = NN, IST2 = TEXT_MODE;
    Array<float, MAXV> W2;
    Array<Text<132>, MAXV> C2;
    if (found) {
        GETINP(KE, "LIM", "PHS", W2, C2, MAXV, NUM2, NN2, IST2);
        if (IST2 != AT_END && IST2 != END_KEY) {
            CLOSE(KE);
            refuse(NN2, "A second line \"LIM> ...\": the capacities are given once (the first line is line " +
                            std::to_string(LINE) + ")");
        }
    }
    if (IST2 != AT_END) {
        IST2 = TEXT_MODE;
        GETINP(KE, "LIM", "eee", W2, C2, MAXV, NUM2, NN2, IST2);
        if (IST2 != AT_END)
            WRITE(SCREEN, "/, 2X, A, I3, A, /, 2X, A",
                  {"WARNING: the line \"LIM> ...\" at line ", NN2, " stands after the first PHS line: it is not read.",
                   "A LIM line belongs to the global section, before the first PHS line."});
    }
    CLOSE(KE);
    if (!found) return;
    NN = LINE;
    // The values as written: an empty one between two commas is refused.
    {
        int32_t NUMT = 0, NNT = 0, ISTT = TEXT_MODE;
        Array<float, MAXV> WT;
        Array<Text<132>, MAXV> CT;
        if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");
        GETINP(KE, "LIM", "PHS", WT, CT, MAXV, NUMT, NNT, ISTT);
        CLOSE(KE);
        if (NUMT > 0 && empty_value(CT(1).trimmed()))
            refuse(NN, "Line \"LIM> ...\" holds an empty value between two commas: " + std::string(CT(1).trimmed()));
    }
    if (NUM < 3 || NUM > 4)
        refuse(NN, "Line \"LIM> ...\" wants three or four whole numbers: points, reflections, parameters "
                   "and, if more than 3, phases");
    int32_t v[4] = {CAP.IDZ, CAP.IRS, CAP.MSZ, CAP.LPHASE};
    for (int32_t J = 1; J <= NUM; ++J) {
        const Capacity& c = CAPACITY[J - 1];
        const std::string text(CHAR(J).trimmed());
        int64_t n = 0;
        if (!whole_number(text, n))
            refuse(NN, std::string("LIM> ") + c.what + ": \"" + text + "\" is not a whole number");
        if (n < c.classic)
            refuse(NN, std::string("LIM> ") + c.what + ": " + text + " is below " + std::to_string(c.classic) +
                           ", the capacity every run has");
        if (n > c.largest)
            refuse(NN, std::string("LIM> ") + c.what + ": " + text + " is above " + std::to_string(c.largest) +
                           ", the largest capacity supported");
        v[J - 1] = static_cast<int32_t>(n);
    }
    CAP.IDZ = v[0];
    CAP.IRS = v[1];
    CAP.MSZ = v[2];
    CAP.LPHASE = v[3];
    CAP.MAPA = static_cast<int32_t>(cycle_rows(CAP.MSZ));
    CAP.raised = true;
}

std::string lim_line(int32_t NPOINTS, const Capacities& CAP) {
    std::string l = "LIM> " + std::to_string(NPOINTS) + " " + std::to_string(CAP.IRS) + " " + std::to_string(CAP.MSZ);
    // The phase value may be left out on reading, so it is written only when it differs from the
    // classic one.
    if (CAP.LPHASE != limits::LPHASE) l += " " + std::to_string(CAP.LPHASE);
    return l;
}

}  // namespace korvan
