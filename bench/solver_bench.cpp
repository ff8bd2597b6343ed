// The least-squares solvers on normal equations of real powder patterns:
//   - the classic limit (10000 points, three phases, 500 variables): the
//     Gauss-Jordan inversion (PIVOT) beside the envelope factorisation of
//     the same scaled matrix;
//   - a synchrotron-sized case (100000 points from 5 to 105 degrees in
//     steps of 0.001, three triclinic phases with 5000 reflections, narrow
//     peaks, 5000 variables: zeropoint, background, shapes, widths, cells
//     and every intensity): a whole cycle, its parts (the points loop, the
//     solve) and the dense inversion of the same matrix, once.
// The ratios the output shows are those of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../tests/refine/pattern_fixture.h"
#include "refine/envelope.h"
#include "refine/structured.h"
#include "textio/units.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

// Three triclinic phases over the range, the observed pattern that of
// cells 1e-4 larger (and widths 5 % larger); every parameter but the
// second shape and the wavelength refined, NREF reflections in all.
std::unique_ptr<Pattern> make_case(int32_t NPOINTS, float T1, float STEP, int32_t NREF, float U, float V, float W,
                                   int HM, int32_t variables) {
    Capacities cap;
    cap.IDZ = NPOINTS;
    cap.IRS = NREF;
    cap.MSZ = variables;
    auto P = korvan::testing::new_pattern(cap);
    Pattern& p = *P;
    p.NPROF = 6;
    p.RLIM = 40.0F;
    p.WDT = 8.0F;
    p.points(T1, T1 + STEP * static_cast<float>(NPOINTS - 1), STEP);
    const float T2 = p.THE(p.IZAHL);
    const double small[3][6] = {{5.02, 5.53, 5.31, 85.0, 95.0, 100.0},
                                {5.47, 4.93, 5.21, 92.0, 87.0, 104.0},
                                {5.21, 5.38, 5.06, 96.0, 99.0, 83.0}};
    const double large[3][6] = {{8.62, 9.13, 9.41, 85.0, 95.0, 100.0},
                                {9.27, 8.83, 9.05, 92.0, 87.0, 104.0},
                                {8.91, 9.38, 8.76, 96.0, 99.0, 83.0}};
    const auto& cells = HM > 8 ? large : small;
    for (int ip = 0; ip < 3; ++ip) {
        const int32_t IP = p.phase(cells[ip], U, V, W, 0.4F, 0.0F, 0.01F);
        p.reflections(IP, HM, 0, T1 + 1.0F, T2 - 1.0F, NREF / 3 + (ip == 0 ? NREF % 3 : 0), false);
    }
    int32_t K = 0;
    for (int32_t J = 1; J <= 10; ++J)
        if (J != GLB_T1 && J != GLB_T2 && J != GLB_L1) p.glb(J, ++K);
    p.GLB(GLB_C0) = 50.0F;
    for (int32_t IP = 1; IP <= 3; ++IP) {
        p.par(PAR_SHAPE1, IP, ++K);
        p.par(PAR_ASYM, IP, ++K);
        for (int32_t J = PAR_U; J <= PAR_W; ++J) p.par(J, IP, ++K);
        for (int32_t J = PAR_ASTAR; J <= PAR_CGAMMA; ++J) p.par(J, IP, ++K);
    }
    const int32_t N = p.IC(1) + p.IC(2) + p.IC(3);
    for (int32_t I = 1; I <= N && K < variables; ++I) p.inten(I, ++K);
    p.observe([](Pattern& q) {
        for (int32_t IP = 1; IP <= 3; ++IP) {
            for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) q.PAR(J, IP) /= 1.0001F;
            q.PAR(PAR_W, IP) *= 1.05F;
        }
    });
    return P;
}

Pattern& classic_case() {
    static std::unique_ptr<Pattern> P;
    if (!P) P = make_case(10000, 10.0F, 0.01F, 1000, 0.012F, -0.006F, 0.006F, 6, 500);
    return *P;
}

Pattern& large_case() {
    static std::unique_ptr<Pattern> P;
    if (!P) P = make_case(100000, 5.0F, 0.001F, 5000, 0.0004F, -0.0002F, 0.0004F, 11, 5000);
    return *P;
}

void report(benchmark::State& state, Pattern& p) {
    state.counters["points"] = p.IZAHL;
    state.counters["reflections"] = p.IC(1) + p.IC(2) + p.IC(3);
    state.counters["variables"] = p.MAXS;
}

// The equations of one build kept, so that each solve starts from them.
struct Kept {
    std::vector<float> rjac, vx;
    float CHISQ, SWOBS;
    int32_t NUM;
    void keep(Pattern& p) {
        rjac.assign(p.RJAC.data(), p.RJAC.data() + p.RJAC.size());
        vx.assign(p.VX.data(), p.VX.data() + p.VX.size());
        CHISQ = p.CHISQ;
        SWOBS = p.SWOBS;
        NUM = p.NUM;
    }
    void restore(Pattern& p) const {
        std::memcpy(p.RJAC.data(), rjac.data(), rjac.size() * sizeof(float));
        std::memcpy(p.VX.data(), vx.data(), vx.size() * sizeof(float));
        p.CHISQ = CHISQ;
        p.SWOBS = SWOBS;
        p.NUM = NUM;
    }
};

// A whole cycle: build and solve.
void cycle(benchmark::State& state, Pattern& p, bool structured) {
    cycle_data c = p.data();
    c.structured = structured;
    for (auto _ : state) {
        ScreenCapture cap;
        cycle_build(c);
        cycle_solve(c, 1);
    }
    report(state, p);
}

// The points loop alone (cycle_build: table, assignment, sums, mirror).
void build(benchmark::State& state, Pattern& p) {
    cycle_data c = p.data();
    for (auto _ : state) cycle_build(c);
    report(state, p);
}

// The solve alone (cycle_solve: scaling, solution, inverse, covariance).
void solve(benchmark::State& state, Pattern& p, bool structured) {
    cycle_data c = p.data();
    c.structured = structured;
    cycle_build(c);
    Kept k;
    k.keep(p);
    for (auto _ : state) {
        state.PauseTiming();
        k.restore(p);
        state.ResumeTiming();
        ScreenCapture cap;
        cycle_solve(c, 1);
    }
    report(state, p);
}

// The second look at the classic case's equations (asked for as the
// inversion asks when its inverse is suspicious): the points' sums in
// double precision from the derivatives the build kept, or from the
// profiles computed once more, and the factorisation.
void second_look_of(benchmark::State& state, bool kept) {
    Pattern& p = classic_case();
    cycle_data c = p.data();
    cycle_build(c);
    std::vector<char> why(p.MAXS + 1, ' ');
    for (int32_t J = 1; J <= p.MAXS; ++J) {
        why[J] = p.RJAC(J, J) > 0.0F ? ' ' : 'z';
        for (int32_t K = 1; K <= p.MAXS; ++K) {
            p.RJADU(J, K) = p.RJAC(J, K);
            p.BCL(J, K) = J == K ? 1.0e9F : 0.0F;
        }
    }
    if (!kept) p.WS.points.ready = false;
    for (auto _ : state) {
        p.WS.look.ready = false;
        std::vector<char> w = why;
        benchmark::DoNotOptimize(second_look(c, w.data()));
    }
    report(state, p);
}
void BM_ClassicSecondLookKeptDerivatives(benchmark::State& s) { second_look_of(s, true); }
void BM_ClassicSecondLookProfilesAgain(benchmark::State& s) { second_look_of(s, false); }
BENCHMARK(BM_ClassicSecondLookKeptDerivatives)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicSecondLookProfilesAgain)->Unit(benchmark::kMillisecond);

void BM_ClassicCycleInversion(benchmark::State& s) { cycle(s, classic_case(), false); }
void BM_ClassicCycleEnvelope(benchmark::State& s) { cycle(s, classic_case(), true); }
void BM_ClassicBuild(benchmark::State& s) { build(s, classic_case()); }
void BM_ClassicSolveInversion(benchmark::State& s) { solve(s, classic_case(), false); }
void BM_ClassicSolveEnvelope(benchmark::State& s) { solve(s, classic_case(), true); }
BENCHMARK(BM_ClassicCycleInversion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicCycleEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicSolveInversion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicSolveEnvelope)->Unit(benchmark::kMillisecond);

void BM_LargeCycle(benchmark::State& s) { cycle(s, large_case(), true); }
void BM_LargeBuild(benchmark::State& s) { build(s, large_case()); }
void BM_LargeSolve(benchmark::State& s) { solve(s, large_case(), true); }
BENCHMARK(BM_LargeCycle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeSolve)->Unit(benchmark::kMillisecond)->Iterations(3);

// The large case as a run beyond 500 variables keeps it: RJAC of one
// column (the variances), no inversion.  A cycle (build and solve) and the
// build alone on 1, 2, 4 and 8 threads: the files are the same for any
// number.
Pattern& large_case_as_run() {
    static std::unique_ptr<Pattern> P;
    if (!P) {
        P = make_case(100000, 5.0F, 0.001F, 5000, 0.0004F, -0.0002F, 0.0004F, 11, 5000);
        P->RJAC.resize(P->CAP.MSZ, 1);
        P->RJADU.resize(P->CAP.MSZ, 0);
        P->BCL.resize(P->CAP.MSZ, 0);
    }
    return *P;
}

void BM_LargeCycleThreads(benchmark::State& state) {
    Pattern& p = large_case_as_run();
    cycle_data c = p.data();
    c.threads = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ScreenCapture cap;
        cycle_build(c);
        cycle_solve(c, 1);
    }
    report(state, p);
}
BENCHMARK(BM_LargeCycleThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargeBuildThreads(benchmark::State& state) {
    Pattern& p = large_case_as_run();
    cycle_data c = p.data();
    c.threads = static_cast<int32_t>(state.range(0));
    for (auto _ : state) cycle_build(c);
    report(state, p);
}
BENCHMARK(BM_LargeBuildThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

// The factorisation and selected inversion of the large scaled matrix
// alone (from the cycle's sums), beside the dense inversion (PIVOT) of the
// same matrix, run once: the dense way of every cycle at this size.
// HOLDING: the factorisation that holds every dependence whatever the
// order (the pivots, then the inverse's diagonal) beside the pivots in the
// order alone, on the same scaled matrix; both form the inverse.
template <bool HOLDING>
void BM_LargeFactor(benchmark::State& state) {
    Pattern& p = large_case();
    cycle_data c = p.data();
    cycle_build(c);
    const envelope_sums& S = p.WS.sums;
    size_t stored = 0;
    int32_t held = 0;
    for (auto _ : state) {
        envelope_ldl E = S.E;
        const auto entry = [&](int32_t i, int32_t j) {
            if (i == j) return 1.0;
            const std::ptrdiff_t at = E.slot(i, j);
            return at >= 0 ? S.low[at] / std::sqrt(S.dg[i] * S.dg[j]) : 0.0;
        };
        if (HOLDING)
            held = E.factor_holding_dependences(entry, nullptr, double_sums_tolerance);
        else
            held = E.factor(entry, nullptr, double_sums_tolerance);
        E.invert();
        stored = E.stored();
    }
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["held"] = held;
    report(state, p);
}
BENCHMARK(BM_LargeFactor<false>)->Name("BM_LargeFactorInvert")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeFactor<true>)->Name("BM_LargeFactorHoldingDependences")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargeDenseInversion(benchmark::State& state) {
    Pattern& p = large_case();
    cycle_data c = p.data();
    cycle_build(c);
    const int32_t n = p.MAXS;
    for (int32_t K = 1; K <= n; ++K) {
        p.VXDU(K) = p.VX(K) / std::sqrt(p.RJAC(K, K));
        for (int32_t J = 1; J <= n; ++J) p.RJADU(J, K) = p.RJAC(J, K) / std::sqrt(p.RJAC(J, J) * p.RJAC(K, K));
    }
    float S1, S2, W;
    int32_t IF;
    for (auto _ : state)
        PIVOT(p.RJADU, p.RJADU.extent(0), n, p.BCL, p.XLOE, p.VXDU, S1, S2, IF, p.MXX, p.MYY, W, p.WS.pivot);
    report(state, p);
}
BENCHMARK(BM_LargeDenseInversion)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
