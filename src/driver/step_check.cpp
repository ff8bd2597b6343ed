// Before the first output file: every value the output files will hold is
// a finite number.  A value that is not (a half-width parameter so large
// that the FWHM overflows, a shift that is no number) could be written in
// no field; the run stops naming it while every file is as it was.  The
// layout writer refuses such a value as well, naming its file and line.
#include <algorithm>
#include <cmath>
#include <string>

#include "driver/steps.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "reflections/table.h"
#include "textio/consts.h"
#include "textio/layout.h"
#include "textio/stop.h"

namespace korvan {

namespace {

[[noreturn]] void not_finite(const std::string& what, float v) {
    STOP(" Error: " + what + " is " + value_text(v) + ", which no output file can hold");
}

// WHAT names the value; it is made only for a value that is no number.
template <class Name>
void need(float v, Name what) {
    if (!std::isfinite(v)) not_finite(what(), v);
}

std::string of_phase(int32_t IP) { return " of phase " + std::to_string(IP); }

std::string at_angle(float TH) {
    const std::string t = fmt_f_field(TH, 12, 4);
    return " at 2theta = " + t.substr(t.find_first_not_of(' '));
}

// The refined values the updated INPUT file and the listing hold.
void check_parameters(const RunData& R) {
    for (int32_t J = 1; J <= NGLOBAL; ++J) need(R.GLB(J), [&] { return "the " + std::string(GLB_MSG_NAME[J - 1]); });
    need(R.RLAMDA(1), [&] { return "the first wavelength"; });
    need(R.RLAMDA(2), [&] { return "the second wavelength"; });
    need(R.RATIO(2), [&] { return "the intensity ratio of the wavelengths"; });
    need(R.THMIN, [&] { return "the 2theta minimum"; });
    need(R.THMAX, [&] { return "the 2theta maximum"; });
    for (int32_t IP = 1; IP <= R.NPHASE; ++IP) {
        for (int32_t J = 1; J <= NPAR; ++J) need(R.PAR(J, IP), [&] { return "the " + std::string(PAR_MSG_NAME[J - 1]) + of_phase(IP); });
        for (int32_t J = 1; J <= 6; ++J)
            need(R.GITTER(J, IP), [&] { return "the " + std::string(PAR_MSG_NAME[PAR_ASTAR + J - 2]) + of_phase(IP); });
    }
}

// The reflections of the hkl and intensity files.
void check_reflections(const RunData& R) {
    for (int32_t IP = 1; IP <= R.NPHASE; ++IP) {
        const int32_t IBEG = phase_first(R.IC, IP);
        for (int32_t I = IBEG; I < IBEG + R.IC(IP) && I <= R.CAP.IRS; ++I) {
            const auto refl = [&] {
                int32_t H, K, L, M, IQ;
                DCODHKL(R.IREF(I, 1), H, K, L, M, IQ);
                std::string hkl = std::to_string(H) + " " + std::to_string(K) + " " + std::to_string(L);
                if (R.IMO(IP) == 1) hkl += " " + std::to_string(M);
                return " of reflection " + hkl + of_phase(IP);
            };
            need(R.THETA(I), [&] { return "the Bragg angle" + refl(); });
            const auto where = [&] { return refl() + at_angle(R.THETA(I) * TTH_DEG); };
            need(R.HWB(I), [&] { return "the FWHM" + where(); });
            need(R.RLOPO(I), [&] { return "the Lorentz-polarisation factor" + where(); });
            need(R.RINT(I), [&] { return "the intensity" + where(); });
            need(R.AINT(I), [&] { return "the refined intensity" + where(); });
        }
    }
}

// The points of the plot file.
void check_points(const RunData& R) {
    for (int32_t I = 1; I <= R.IZAHL && I <= R.CAP.IDZ; ++I) {
        need(R.THE(I), [&] { return "the 2theta of point " + std::to_string(I); });
        const auto at = [&] { return at_angle(R.THE(I)); };
        need(R.OBS(I), [&] { return "the observed intensity" + at(); });
        if (R.MIT(I) < 0) continue;
        need(R.CALC(I), [&] { return "the calculated intensity" + at(); });
        need(R.OBS(I) - R.CALC(I), [&] { return "the difference of the observed and calculated intensity" + at(); });
        need(R.BAC(I), [&] { return "the background" + at(); });
    }
}

// The cycle table of the CYCLE file: per parameter its value, shift and
// standard deviation in three rows, then the agreement factors.
void check_cycle_table(const RunData& R) {
    const int32_t NC = std::min(R.IX, R.CAP.MSZ);
    const int32_t NAGR = 5 * (R.IDGES + 1);
    if (NC <= 0 || R.IOUT < NAGR || R.IOUT > R.CAP.MAPA) return;
    const int32_t PROWS = 3 * ((R.IOUT - NAGR) / 3);
    static const char* const ROW[3] = {"value", "shift", "standard deviation"};
    for (int32_t C = 1; C <= NC; ++C) {
        for (int32_t RW = 1; RW <= R.IOUT; ++RW) {
            const float v = R.OUT(RW, C);
            if (std::isfinite(v)) continue;
            const std::string cycle = " in cycle " + std::to_string(C);
            if (RW <= PROWS) {
                const int32_t first = RW - (RW - 1) % 3;
                not_finite("the " + std::string(ROW[(RW - 1) % 3]) + " of " + std::string(R.PARAM(first).trimmed()) + cycle, v);
            }
            not_finite("the agreement factor " + std::string(R.PARAM(RW).trimmed()) + cycle, v);
        }
    }
}

}  // namespace

void step_check(const RunData& R) {
    check_parameters(R);
    check_cycle_table(R);
    check_reflections(R);
    check_points(R);
}

}  // namespace korvan
