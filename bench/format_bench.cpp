// The number fields: digits from the float's mantissa by integer arithmetic
// against the exact decimal expansion through the C library (the way the
// fields were first written: the same benchmarks in
// korvan_bench_exact_fields, see digits.h), on the fields and magnitudes a
// run writes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "digits.h"
#include "textio/layout.h"
#include "textio/numfmt.h"

using namespace korvan;

namespace {

// Angles, intensities, shifts and standard deviations: log-uniform
// magnitudes from 1e-5 to 1e6, either sign.
const std::vector<float>& values() {
    static const std::vector<float> v = [] {
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> lg(-5.0, 6.0);
        std::vector<float> out;
        for (int i = 0; i < 4096; ++i) out.push_back(static_cast<float>((i % 3 == 0 ? -1 : 1) * std::pow(10.0, lg(gen))));
        return out;
    }();
    return v;
}

// F12.4, F8.2 and F10.6 as the layouts write them, E14.7, G10.4 and the
// free-format real: six fields a value.
void BM_Fields(benchmark::State& state) {
    size_t chars = 0;
    for (auto _ : state) {
        for (float v : values()) {
            const std::string s[] = {fmt_f_field(v, 12, 4), fmt_f_field(v, 8, 2), fmt_f_field(v, 10, 6),
                                     FMT_E(v, 14, 7),       FMT_G(v, 10, 4),      FORMAT_FREE(std::vector<Item>{v})[0]};
            for (const std::string& t : s) chars += t.size();
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(values().size()) * 6);
}
BENCHMARK(BM_Fields)
    ->Name(KORVAN_DIGITS_NAME("BM_FieldsFromTheMantissa", "BM_FieldsFromTheExactExpansion"))
    ->Unit(benchmark::kMicrosecond);

// A plot line through the layout writer: F12.4 and four F12.0.
void BM_LayoutLine(benchmark::State& state) {
    size_t chars = 0;
    for (auto _ : state)
        for (float v : values()) chars += FORMAT_LINES("F12.4, 4(1X, F12.0)", {v, v, v, v, v})[0].size();
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(values().size()));
}
BENCHMARK(BM_LayoutLine)
    ->Name(KORVAN_DIGITS_NAME("BM_PlotLineFromTheMantissa", "BM_PlotLineFromTheExactExpansion"))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
