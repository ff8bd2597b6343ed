#include "driver/capacity.h"

#include <algorithm>
#include <new>
#include <string>

#include "refine/structured.h"
#include "refine/window.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

const char* const LOWER_LIM = "lower the capacities of the LIM line.";

// Runs make(); a lack of memory stops the run with the megabytes asked for
// and what would need less (REMEDY).
template <class F>
void with_memory(const char* what, double bytes, F make, const std::string& remedy = LOWER_LIM) {
    try {
        make();
    } catch (const std::bad_alloc&) {
        WRITE(SCREEN, "/, 2X, A, A, A, I7, 2A",
              {"ERROR: Not enough memory for ", what, " (", static_cast<int32_t>(std::min(bytes / 1.0e6, 9.9e6)),
               " MB); ", remedy});
        STOP();
    }
}

// The refined slots: every parameter and intensity whose variable is one of
// 1 to MAXS (the cycle close-out records three rows for each).
int64_t refined_slots(const RunData& R) {
    auto refined = [&](int32_t K) { return K >= 1 && K <= R.MAXS; };
    int64_t n = 0;
    for (int32_t J = 1; J <= NGLOBAL; ++J) n += refined(R.LGLB(J));
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) n += refined(R.LPAR(J, IP));
    // The reflections of the phases one after the other (as the coding
    // took them).
    int64_t NR = 0;
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP) NR += R.IC(IP);
    for (int32_t I = 1; I <= NR && I <= R.CAP.IRS; ++I) n += refined(R.LINT(I));
    return n;
}

}  // namespace

std::unique_ptr<RunData> make_run_data(const Capacities& CAP) {
    std::unique_ptr<RunData> R;
    const double per_point = 4.0 * (6 + 2 * CAP.LPHASE);
    with_memory("the measured points and reflections", per_point * CAP.IDZ,
                [&] { R = std::make_unique<RunData>(CAP); });
    return R;
}

int64_t size_refinement(RunData& R) {
    const int32_t N = std::max(R.MAXS, 1);
    const int64_t rows = cycle_rows(refined_slots(R));
    const int64_t cycles = std::max(R.MCYCLE, 1);
    const int64_t all = rows * cycles;
    if (all > INT32_MAX) return all;
    const double n = static_cast<double>(N);
    // Up to the classic number of variables the equations are scaled into
    // RJADU and inverted into BCL; beyond, the structured solution needs
    // neither, sums the equations in the envelope of their matrix, and RJAC
    // keeps the variances alone (refine/variance.h).
    const bool inverted = inverted_by_pivot(R.MAXS);
    with_memory("the normal equations", inverted ? 12.0 * n * n : 4.0 * n, [&] {
        R.RJAC.resize(N, inverted ? N : 1);
        R.RJADU.resize(N, inverted ? N : 0);
        R.BCL.resize(N, inverted ? N : 0);
    });
    // Beyond, the derivative store keeps each reflection's window alone
    // (refine/window.h).
    const int32_t store = windowed_store(R.MAXS) ? window_rows : N;
    with_memory("the derivative store", 4.0 * store * R.CAP.IRS, [&] { R.DERSTO.resize(store, R.CAP.IRS); });
    // Its rows are those of every cycle asked for: the FIT line's count
    // sets its size.
    with_memory(
        "the cycle table", 4.0 * static_cast<double>(all),
        [&] {
            R.OUT.resize(rows, cycles);
            R.PARAM.resize(rows);
        },
        "ask for fewer cycles on the FIT line (it asks for " + std::to_string(cycles) + ").");
    return all;
}

}  // namespace korvan
