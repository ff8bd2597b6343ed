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

constexpr Capacity CAPACITY[4] = {{"points", limits::IDZ, limits::MAX_IDZ},
                                  {"reflections", limits::IRS, limits::MAX_IRS},
                                  {"parameters", limits::MSZ, limits::MAX_MSZ},
                                  {"phases", limits::LPHASE, limits::MAX_LPHASE}};

// A whole number: digits with a minus sign or none (a point or an exponent
// makes none), small enough to be compared with the largest capacity.
bool whole_number(std::string_view t, int64_t& v) {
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

}  // namespace

void lim_input(int32_t KE, const Text<80>& INPFILE, Capacities& CAP) {
    constexpr int32_t MAXV = 18;
    Array<float, MAXV> WERTE;
    Array<Text<132>, MAXV> CHAR;
    int32_t NUM = 0, NN = 0, IST = VALUE_MODE;
    if (!OPEN_READ(KE, INPFILE.trimmed())) STOP(" Error: Cannot open INPUT file");
    GETINP(KE, "LIM", "PHS", WERTE, CHAR, MAXV, NUM, NN, IST);
    CLOSE(KE);
    if (IST == AT_END || IST == END_KEY) return;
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
    if (CAP.LPHASE != limits::LPHASE) l += " " + std::to_string(CAP.LPHASE);
    return l;
}

}  // namespace korvan
