// The observed intensities of one phase of a synchrotron-sized pattern:
// 100001 points from 5 to 105 degrees in steps of 0.001, 2000 Gaussian
// reflections of FWHM 0.02 degrees spread over the range, a zeropoint and
// a peak shift.  Each reflection's points found by bisection, beside the
// scan of every reflection from the first point, in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "refine/iobs.h"
#include "textio/consts.h"
#include "textio/farray.h"

using namespace korvan;

namespace {

struct Shares {
    static constexpr int32_t NP = 100001, NR = 2000;
    DynArray<float, 1> OBS{NP}, CALC{NP}, BAC{NP}, THE{NP}, THETA{NR}, HWB{NR}, RINT{NR}, RIOBS{NR};
    DynArray<int32_t, 1> MIT{NP};
    Array<float, 10> T;
    Array<float, 2, 30> EXCL;

    Shares() {
        T(1) = 0.003F;
        T(2) = 1.0E-5F;
        for (int32_t I = 1; I <= NR; ++I) {
            const double tth = 5.5 + 99.0 * (I - 0.5) / NR;
            THETA(I) = static_cast<float>(tth / TTH_DEG);
            HWB(I) = 0.02F;
            RINT(I) = 1000.0F;
        }
        for (int32_t K = 1; K <= NP; ++K) {
            const double x = 5.0 + 0.001 * (K - 1);
            THE(K) = static_cast<float>(x);
            const double f = std::fmod(x - 5.5, 99.0 / NR) / 0.02;
            BAC(K) = 100.0F;
            CALC(K) = static_cast<float>(100.0 + 500.0 * std::exp(-2.77 * f * f));
            OBS(K) = CALC(K) + static_cast<float>((K % 7) - 3);
            MIT(K) = 1;
        }
    }
    template <bool SCAN>
    void share() {
        if (SCAN)
            iobscalc_reference({.NPROF = 1, .RLIM = 0.0F, .WDT = 8.0F, .T = T, .ETA1 = 0.0F, .ETA2 = 0.0F,
                                .ASYM = 0.0F, .OBS = OBS, .CALC = CALC, .BAC = BAC, .THE = THE, .MIT = MIT,
                                .IZAHL = NP, .IDZ = NP, .EXCL = EXCL, .IEXCL = 0, .IEZ = 30, .THETA = THETA,
                                .HWB = HWB, .RINT = RINT, .RIOBS = RIOBS, .NHKL = NR, .IRS = NR});
        else
            IOBSCALC({.NPROF = 1, .RLIM = 0.0F, .WDT = 8.0F, .T = T, .ETA1 = 0.0F, .ETA2 = 0.0F, .ASYM = 0.0F,
                      .OBS = OBS, .CALC = CALC, .BAC = BAC, .THE = THE, .MIT = MIT, .IZAHL = NP, .IDZ = NP,
                      .EXCL = EXCL, .IEXCL = 0, .IEZ = 30, .THETA = THETA, .HWB = HWB, .RINT = RINT,
                      .RIOBS = RIOBS, .NHKL = NR, .IRS = NR});
    }
};

template <bool SCAN>
void BM_Iobscalc(benchmark::State& state) {
    static const std::unique_ptr<Shares> s = std::make_unique<Shares>();
    for (auto _ : state) {
        s->share<SCAN>();
        benchmark::DoNotOptimize(s->RIOBS(1));
    }
    state.counters["points"] = Shares::NP;
    state.counters["reflections"] = Shares::NR;
}
BENCHMARK(BM_Iobscalc<false>)->Name("BM_IobscalcByBisection")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iobscalc<true>)->Name("BM_IobscalcScanFromTheFirstPoint")->Unit(benchmark::kMillisecond);

}  // namespace
