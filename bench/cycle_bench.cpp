// One least-squares cycle at the limits: 10000 points, 1000 reflections in
// three phases, 500 variables.  The sums over the variables each point
// depends on and the vectorised inversion are timed beside the plain loops
// over every variable and the row-by-row inversion, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "../tests/refine/pattern_fixture.h"
#include "../tests/refine/pivot_four_lanes.h"
#include "textio/units.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

// With NPROF 9 (the TCH pseudo-Voigt) the phases' Lorentzian widths X and Y
// take the place of eta among the variables (X = 0.01, Y = 0.02); with
// AXIAL an axial divergence S/L = 0.02, H/L = 0.03 too (held).
Pattern& limits_case(int32_t NPROF = 6, bool AXIAL = false) {
    static std::unique_ptr<Pattern> P6, P9, P9A;
    std::unique_ptr<Pattern>& P = NPROF != 9 ? P6 : AXIAL ? P9A : P9;
    if (P) return *P;
    P = korvan::testing::new_pattern();
    Pattern& p = *P;
    p.NPROF = NPROF;
    p.RLIM = 40.0F;
    p.WDT = 8.0F;
    p.points(10.0F, 109.99F, 0.01F);
    const double cells[3][6] = {{5.02, 5.53, 5.31, 85.0, 95.0, 100.0},
                                {5.47, 4.93, 5.21, 92.0, 87.0, 104.0},
                                {5.21, 5.38, 5.06, 96.0, 99.0, 83.0}};
    for (int ip = 0; ip < 3; ++ip) {
        const int32_t IP = p.phase(cells[ip], 0.012F, -0.006F, 0.006F, 0.4F, 0.0F, 0.01F);
        p.PAR(PAR_TCHX, IP) = 0.01F;
        p.PAR(PAR_TCHY, IP) = 0.02F;
        if (AXIAL) {
            p.PAR(PAR_AXS, IP) = 0.02F;
            p.PAR(PAR_AXH, IP) = 0.03F;
        }
        p.reflections(IP, 6, 0, 11.0F, 109.0F, 333 + (ip == 0), false);
    }
    int32_t K = 0;
    for (int32_t J = 1; J <= 10; ++J) p.glb(J, ++K);
    p.GLB(GLB_C0) = 50.0F;
    for (int32_t IP = 1; IP <= 3; ++IP) {
        if (NPROF == 9) {
            p.par(PAR_TCHX, IP, ++K);
            p.par(PAR_TCHY, IP, ++K);
        } else {
            p.par(PAR_SHAPE1, IP, ++K);
        }
        p.par(PAR_ASYM, IP, ++K);
        for (int32_t J = PAR_U; J <= PAR_W; ++J) p.par(J, IP, ++K);
        for (int32_t J = PAR_ASTAR; J <= PAR_CGAMMA; ++J) p.par(J, IP, ++K);
    }
    const int32_t NREF = p.IC(1) + p.IC(2) + p.IC(3);
    for (int32_t I = 1; I <= NREF && K < limits::MSZ; ++I) p.inten(I, ++K);
    std::vector<float> Y;
    p.PAR(PAR_W, 1) *= 1.05F;
    p.evaluate(Y);
    p.PAR(PAR_W, 1) /= 1.05F;
    for (int32_t N = 1; N <= p.IZAHL; ++N) {
        p.OBS(N) = Y[N - 1];
        p.GEW(N) = std::max(1.0F, Y[N - 1]);
    }
    return p;
}

// A typical run: one cubic phase, 3000 points, 150 reflections, the cell
// constant, U, V, W, the zeropoint, six background coefficients and every
// intensity (161 variables).
Pattern& typical_case() {
    static std::unique_ptr<Pattern> P;
    if (P) return *P;
    P = korvan::testing::new_pattern();
    Pattern& p = *P;
    p.NPROF = 6;
    p.WDT = 8.0F;
    p.points(20.0F, 139.98F, 0.04F);
    const double cell[6] = {11.4, 11.4, 11.4, 90, 90, 90};
    const int32_t IP = p.phase(cell, 0.012F, -0.006F, 0.006F, 0.4F);
    p.reflections(IP, 10, 0, 21.0F, 139.0F, 150, false);
    int32_t K = 0;
    p.glb(GLB_T0, ++K);
    for (int32_t J = GLB_C0; J <= GLB_C5; ++J) p.glb(J, ++K);
    p.GLB(GLB_C0) = 50.0F;
    for (int32_t J = PAR_U; J <= PAR_W; ++J) p.par(J, IP, ++K);
    ++K;
    for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) p.par(J, IP, K);
    p.intensities(IP, K, 0.5F);
    std::vector<float> Y;
    p.PAR(PAR_W, 1) *= 1.05F;
    p.evaluate(Y);
    p.PAR(PAR_W, 1) /= 1.05F;
    for (int32_t N = 1; N <= p.IZAHL; ++N) {
        p.OBS(N) = Y[N - 1];
        p.GEW(N) = std::max(1.0F, Y[N - 1]);
    }
    return p;
}

void report(benchmark::State& state, Pattern& p) {
    state.counters["points"] = p.IZAHL;
    state.counters["reflections"] = p.IC(1) + p.IC(2) + p.IC(3);
    state.counters["variables"] = p.MAXS;
}

// The whole cycle as JMFIT_P runs it: build and solve.
void BM_CycleAtTheLimits(benchmark::State& state) {
    Pattern& p = limits_case();
    cycle_data c = p.data();
    for (auto _ : state) {
        ScreenCapture cap;
        cycle_build(c);
        cycle_solve(c, 1);
    }
    report(state, p);
}
BENCHMARK(BM_CycleAtTheLimits)->Unit(benchmark::kMillisecond);

// The cycle at the limits with the TCH pseudo-Voigt against the same cycle
// with the pseudo-Voigt, in turn in the same run: the times of both and
// their ratio, for the whole cycle and for its build alone (the inversion
// is the same for both).
template <bool AXIAL>
void BM_CycleTchOverPseudoVoigt(benchmark::State& state) {
    Pattern& p6 = limits_case(6);
    Pattern& p9 = limits_case(9, AXIAL);
    cycle_data c6 = p6.data(), c9 = p9.data();
    double t6 = 0, t9 = 0, b6 = 0, b9 = 0;
    auto time = [](auto f) {
        const auto a = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    };
    for (auto _ : state) {
        ScreenCapture cap;
        const double x6 = time([&] { cycle_build(c6); });
        const double y6 = time([&] { cycle_solve(c6, 1); });
        const double x9 = time([&] { cycle_build(c9); });
        const double y9 = time([&] { cycle_solve(c9, 1); });
        b6 += x6, b9 += x9, t6 += x6 + y6, t9 += x9 + y9;
    }
    state.counters["pV_cycle_ms"] = 1e3 * t6 / double(state.iterations());
    state.counters["TCH_cycle_ms"] = 1e3 * t9 / double(state.iterations());
    state.counters["cycle_ratio"] = t9 / t6;
    state.counters["build_ratio"] = b9 / b6;
    report(state, p9);
}
BENCHMARK(BM_CycleTchOverPseudoVoigt<false>)->Unit(benchmark::kMillisecond);
// The same with the axial divergence (its average over up to 32 nodes at
// every point of an asymmetric peak).
BENCHMARK(BM_CycleTchOverPseudoVoigt<true>)->Unit(benchmark::kMillisecond);

// Ten cycles of the typical run (the shifts are not applied: each cycle
// does the same work).
void BM_TypicalTenCycles(benchmark::State& state) {
    Pattern& p = typical_case();
    cycle_data c = p.data();
    for (auto _ : state) {
        ScreenCapture cap;
        for (int i = 1; i <= 10; ++i) {
            cycle_build(c);
            cycle_solve(c, i);
        }
    }
    report(state, p);
}
BENCHMARK(BM_TypicalTenCycles)->Unit(benchmark::kMillisecond);

// Building the normal equations: the sparse sums, then the plain loops.
void BM_BuildSparse(benchmark::State& state) {
    Pattern& p = limits_case();
    cycle_data c = p.data();
    for (auto _ : state) cycle_build(c, false);
    report(state, p);
}
BENCHMARK(BM_BuildSparse)->Unit(benchmark::kMillisecond);

void BM_BuildPlainLoops(benchmark::State& state) {
    Pattern& p = limits_case();
    cycle_data c = p.data();
    for (auto _ : state) cycle_build(c, true);
    report(state, p);
}
BENCHMARK(BM_BuildPlainLoops)->Unit(benchmark::kMillisecond)->Iterations(2);

// The inversion of the scaled matrix of order 500 as a cycle makes it (no
// check sums): vectorised over four columns a pass, one column at a time
// (the inversion before), and row by row.
enum class Inversion { four_columns, one_column, row_by_row };

template <Inversion HOW>
void BM_Pivot(benchmark::State& state) {
    Pattern& p = limits_case();
    cycle_data c = p.data();
    {
        ScreenCapture cap;
        cycle_build(c);
        cycle_solve(c, 1);
    }
    float S1, S2, W;
    int32_t IF;
    pivot_work work;
    work.check_sums = false;
    for (auto _ : state) {
        if (HOW == Inversion::row_by_row)
            pivot_reference(p.RJADU, limits::MSZ, p.MAXS, p.BCL, p.XLOE, p.VXDU, S1, S2, IF, p.MXX, p.MYY, W);
        else if (HOW == Inversion::one_column)
            korvan::testing::four_lanes::pivot_four_lanes(p.RJADU, limits::MSZ, p.MAXS, p.BCL, p.XLOE, p.VXDU, S1,
                                                          S2, IF, p.MXX, p.MYY, W, work);
        else
            PIVOT(p.RJADU, limits::MSZ, p.MAXS, p.BCL, p.XLOE, p.VXDU, S1, S2, IF, p.MXX, p.MYY, W, work);
        benchmark::DoNotOptimize(p.XLOE(1));
    }
    report(state, p);
}
BENCHMARK(BM_Pivot<Inversion::four_columns>)->Name("BM_PivotVectorised")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pivot<Inversion::one_column>)->Name("BM_PivotOneColumnAtATime")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pivot<Inversion::row_by_row>)->Name("BM_PivotRowByRow")->Unit(benchmark::kMillisecond);

}  // namespace
