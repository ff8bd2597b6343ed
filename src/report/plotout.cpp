/*
 * Writes a plot file as formatted text: title, header, then one line per point. Angles pass
 * through peak_correction and intensities through plot_intensity, after a check that stops the run
 * on a value that is not finite.
 */
#include <cmath>

#include "refine/pkshift.h"
#include "report/plotout.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

std::string plot_intensity(float V) {
    std::string s = fmt_f_field(V, 12, 0);
    // Asterisks count as content, so an overflowed field is kept; only a field without digits is
    // replaced, by ten blanks and "0." to keep the width of 12.
    if (s.find_first_of("0123456789*") == std::string::npos) s = std::string(10, ' ') + "0.";
    return s;
}

void PLOTOUT(int32_t KA, const Text<80>& PLOTFILE, const Text<70>& TITEL, float STEP, float TEMP, V1<const float> T,
             V1<const float> OBS, V1<const float> CALC, V1<const float> BAC, V1<const float> THE,
             V1<const int32_t> MIT, int32_t IZAHL, int32_t IDZ) {
    const int32_t N = IZAHL < IDZ ? IZAHL : IDZ;
    if (!OPEN_REPLACE(KA, PLOTFILE.trimmed())) STOP(" Cannot open plotfile");
    WRITE(KA, "A70", {TITEL});
    // With no points THE(1) must not be read, so both header angles become 0.
    const float X1 = N > 0 ? THE(1) + peak_correction(THE(1), T) : 0.0F;
    const float XN = N > 0 ? THE(N) + peak_correction(THE(N), T) : 0.0F;
    WRITE(KA, "'KOR', F15.4, F12.4, F15.4, F15.2, I10", {X1, STEP, XN, TEMP, IZAHL});
    // The intensities are fields of their own: one that is no number stops
    // the run as the layout writer would.
    const auto field = [KA](float V, int32_t later) {
        if (!std::isfinite(V)) stop_unwritable(KA, value_text(V), "F12.0", later);
        return plot_intensity(V);
    };
    for (int32_t I = 1; I <= N; ++I) {
        const float X = THE(I) + peak_correction(THE(I), T);
        const std::string O = field(OBS(I), 0);
        // CALC and BAC are not read for such a point, so a non-finite value there cannot stop the
        // run.
        if (MIT(I) < 0) {
            const std::string Z = plot_intensity(0.0F);
            WRITE(KA, "F12.4, 4(1X, A12)", {X, O, Z, Z, Z});
        } else {
            WRITE(KA, "F12.4, 4(1X, A12)", {X, O, field(CALC(I), 0), field(OBS(I) - CALC(I), 0), field(BAC(I), 0)});
        }
    }
    if (!CLOSE(KA)) STOP(" Cannot write plotfile");
}

}  // namespace korvan
