// Reflection generation at the limits of the table: a modulated cubic phase
// with satellites of order 3 that fills about 1000 entries (wave vector in a
// general direction and along an axis), and an ordinary cubic phase of the
// same size, each built completely by FIS7.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "reflections/fis7.h"
#include "textio/farray.h"
#include "textio/stop.h"
#include "textio/text.h"
#include "textio/units.h"

using namespace korvan;

namespace {

struct Tab {
    Array<float, 1000> THETA, HWB, RLOPO, RTEMP;
    Array<int32_t, 1000> IREF, MULT, ITEMP, LTEMP;
    Array<float, 3, 1000> REF;
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
};

// Builds the phase; the number of entries, or -1 when the table is full.
int32_t build(Tab& T, int32_t IMO, const std::array<float, 3>& q, float a, float XMAX) {
    Array<float, 3> Q;
    for (int i = 1; i <= 3; ++i) Q(i) = q[static_cast<size_t>(i - 1)];
    Array<float, 6> CELLD;
    CELLD(1) = CELLD(2) = CELLD(3) = a;
    CELLD(4) = CELLD(5) = CELLD(6) = 90.0F;
    Array<float, 2> RLAMDA;
    RLAMDA(1) = 1.54056F;
    RLAMDA(2) = 0.0F;
    float CTHM = 0.0F, CTHA = 0.0F;
    int32_t NHKL = 0;
    try {
        const Text<1> P("P");
        FIS7({.IMO = IMO, .INTAUS = P, .LAUE = 11, .ICENT = 0, .ISM = T.ISM.from(1, 1, 1), .TRAN = T.TRAN.from(1, 1),
              .NSYM = 0, .IGEO = 3, .IORD = 3, .UU = 0.01F, .VV = -0.005F, .WW = 0.002F, .Q = Q, .CELLD = CELLD,
              .RLAMDA = RLAMDA, .CTHM = CTHM, .CTHA = CTHA, .XMIN = 5.0F, .XMAX = XMAX, .THETA = T.THETA.view(),
              .IREF = T.IREF.view(), .REF = T.REF.from(1, 1), .MULT = T.MULT.view(), .HWB = T.HWB.view(),
              .RLOPO = T.RLOPO.view(), .NHKL = NHKL, .IRS = 1000, .ITEMP = T.ITEMP.view(), .LTEMP = T.LTEMP.view(),
              .RTEMP = T.RTEMP.view()});
    } catch (const StopRun&) {
        return -1;
    }
    return NHKL;
}

// The upper angle at which the phase has between 950 and 1000 entries.
float fill_window(Tab& T, int32_t IMO, const std::array<float, 3>& q, float a) {
    float lo = 10.0F, hi = 170.0F;
    for (int i = 0; i < 40; ++i) {
        const float mid = (lo + hi) / 2.0F;
        const int32_t n = build(T, IMO, q, a, mid);
        if (n >= 950) return mid;
        if (n < 0) hi = mid; else lo = mid;
    }
    return lo;
}

void run(benchmark::State& state, int32_t IMO, std::array<float, 3> q, float a) {
    static Tab T;
    ScreenCapture quiet;
    const float XMAX = fill_window(T, IMO, q, a);
    int32_t n = 0;
    for (auto _ : state) {
        n = build(T, IMO, q, a, XMAX);
        benchmark::DoNotOptimize(n);
    }
    state.counters["entries"] = static_cast<double>(n);
    state.counters["2theta_max"] = XMAX;
}

void BM_ModulatedCubicGeneralQ(benchmark::State& s) { run(s, 1, {0.1234F, 0.2345F, 0.3456F}, 9.0F); }
void BM_ModulatedCubicAxialQ(benchmark::State& s) { run(s, 1, {0.0F, 0.0F, 0.3141F}, 9.0F); }
void BM_OrdinaryCubic(benchmark::State& s) { run(s, 0, {0.0F, 0.0F, 0.0F}, 25.0F); }

}  // namespace

BENCHMARK(BM_ModulatedCubicGeneralQ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulatedCubicAxialQ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryCubic)->Unit(benchmark::kMillisecond);
