// Whole runs of synchrotron-sized patterns, written by the synthetic
// generator of the tests: three orthorhombic phases of large cells with
// narrow Gaussian peaks (FWHM 0.02 degrees), noise-free; every intensity,
// each cell and W, the zeropoint and c0 refined from a start a little off
// (the intensities at the default), three damped cycles with a LIM line and
// every output file.
//   BM_LargeWholeRun: 100001 points from 5 to 105 degrees in steps of
//     0.001, some 5000 reflections and variables;
//   BM_HugeWholeRun: some 200000 points in steps of 0.0005, cells a third
//     larger, the third phase tetragonal: some 11900 reflections and 9900
//     variables.
// The counters give the largest relative error of the refined cell lengths
// against the truth (as the updated INPUT file writes them, to 1e-4
// Angstrom) and the largest resident size of the benchmark process.  With
// KORVAN_BENCH_KEEP=DIR the files of the last run are copied to DIR, the
// INPUT file as it was before the run as start.inp: the same run of another
// build (korvan start.inp in a copy of DIR) can then be compared byte for
// byte.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/korvan12.h"
#include "inprocess.h"
#include "synth/synth.h"
#include "textio/stop.h"
#include "textio/text.h"
#include "textio/units.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

struct LargeRun {
    fs::path dir;
    std::string input;
    std::vector<synth::Phase> truth;
    int variables = 0, reflections = 0;

    // Cells scaled by SCALE, points in steps of STEP from 5 degrees; with
    // TETRAGONAL the third phase has a = b and the Laue class 4/m, whose
    // reflections (h k l) and (k h l) coincide: one of each pair is fixed.
    LargeRun(const char* name, const char* title, double scale, double step, int npoints, bool tetragonal = false) {
        dir = fs::temp_directory_path() / ("korvan_" + std::string(name) + "_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const synth::Cell cells[3] = {{13.2021 * scale, 13.8033 * scale, 14.6047 * scale, 90, 90, 90},
                                      {12.7019 * scale, 14.5011 * scale, 14.4527 * scale, 90, 90, 90},
                                      {14.0012 * scale, 12.9041 * scale, 14.8063 * scale, 90, 90, 90}};
        for (int i = 0; i < 3; ++i) {
            synth::Phase p;
            p.cell = cells[i];
            p.W = 0.0004;
            p.area_min = 200, p.area_max = 2000;
            p.draw = 41 + i;
            if (tetragonal && i == 2) p.cell.b = p.cell.a;
            truth.push_back(p);
        }
        synth::Experiment e;
        e.shape = synth::GAUSS;
        e.start = 5.0, e.step = step, e.npoints = npoints;
        e.c = {150, 0, 0, 0, 0, 0};
        synth::make_pattern(e, truth);
        // Ends in gaps between the reflections: a reflection cut by an end is
        // met differently by every program.
        auto clear = [&](double x) {
            for (const auto& p : truth)
                for (const auto& q : p.positions)
                    if (std::abs(q.tth - synth::corrected(e, x)) < 3.5 * q.fwhm) return false;
            return true;
        };
        for (int k = 0; k < 2000 && !clear(e.start); ++k) e.start += e.step, --e.npoints;
        for (int k = 0; k < 2000 && !clear(e.start + (e.npoints - 1) * e.step); ++k) --e.npoints;
        const synth::Pattern pat = synth::make_pattern(e, truth);
        synth::write_text((dir / "large.dat").string(), synth::dat_text("Large synthetic pattern", e, pat));
        synth::Input in;
        in.title = std::string("Three phases, ") + title;
        in.igeo = e.igeo, in.nprof = e.shape, in.lambda1 = e.lambda1, in.cthm = e.cthm, in.wdt = e.wdt;
        in.datfile = "large.dat";
        in.mcycle = 3;
        in.eps = 0.01;
        in.bac = {135, 0, 0, 0, 0, 0};
        in.t0 = e.t0 + 0.001;
        in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
        for (int i = 0; i < 3; ++i) {
            synth::PhaseInput pi;
            pi.name = "Ph" + std::to_string(i + 1);
            pi.intfile = "ph" + std::to_string(i + 1) + ".int";
            pi.laue = tetragonal && i == 2 ? 4 : 3;
            pi.cell = truth[i].cell;
            pi.cell.a *= 1.00001, pi.cell.b *= pi.laue == 4 ? 1.00001 : 0.99999, pi.cell.c *= 1.000005;
            pi.hwb = {0, 0, truth[i].W * 1.1};
            pi.codes = "0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1";
            in.phases.push_back(pi);
            // The generator lists a coincident pair once, the program twice.
            reflections += static_cast<int>(truth[i].positions.size()) * (pi.laue == 4 ? 2 : 1);
        }
        in.lim = std::to_string(e.npoints) + " " + std::to_string(reflections + 1000) + " " +
                 std::to_string(reflections + 100);
        input = synth::input_text(in);
        // The intensities start at the default, far from the truth: the
        // damped cycle (the plain one overshoots on the overlapping peaks).
        input.insert(input.find("PHS>"), "DMP> 0.001\n");
    }
    ~LargeRun() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void reset() const {
        for (const auto& f : fs::directory_iterator(dir))
            if (f.path().filename() != "large.dat") fs::remove(f.path());
        std::ofstream(dir / "large.inp") << input;
    }
    // The largest relative error of the refined cell lengths (MET lines of
    // the updated INPUT file).
    double cell_error() const {
        std::ifstream f(dir / "large.inp");
        std::string l;
        double worst = 0;
        size_t ip = 0;
        while (std::getline(f, l)) {
            if (l.rfind("MET>", 0) != 0 || ip >= truth.size()) continue;
            std::istringstream s(l.substr(4));
            double a, b, c;
            s >> a >> b >> c;
            const synth::Cell& t = truth[ip++].cell;
            for (double r : {a / t.a, b / t.b, c / t.c}) worst = std::max(worst, std::fabs(r - 1));
        }
        return ip == truth.size() ? worst : 1.0;
    }
};

void whole_run(benchmark::State& state, const LargeRun& run) {
    const fs::path here = fs::current_path();
    fs::current_path(run.dir);
    std::string screen;
    for (auto _ : state) {
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
        bool stopped = false;
        screen = korvan_bench::run_in_process("large.inp", stopped);
        if (stopped) {
            const size_t n = screen.size();
            if (std::getenv("KORVAN_BENCH_SHOW")) std::fprintf(stderr, "%s\n", screen.c_str());
            state.SkipWithError(("the run stopped: " + screen.substr(n > 600 ? n - 600 : 0)).c_str());
            break;
        }
    }
    if (const char* keep = std::getenv("KORVAN_BENCH_KEEP")) {
        fs::create_directories(keep);
        for (const auto& f : fs::directory_iterator(run.dir))
            fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing);
        std::ofstream(fs::path(keep) / "start.inp") << run.input;
        std::ofstream(fs::path(keep) / "screen.txt") << screen;
    }
    fs::current_path(here);
    if (std::getenv("KORVAN_BENCH_SHOW")) std::fprintf(stderr, "%s\n", screen.c_str());
    const size_t at = screen.find(" parameters are adjusted");
    state.counters["variables"] = at == std::string::npos ? 0 : std::atof(screen.substr(at - 6, 6).c_str());
    state.counters["cell_error"] = run.cell_error();
    state.counters["reflections"] = static_cast<double>(run.reflections);
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    state.counters["max_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_LargeWholeRun(benchmark::State& state) {
    static const LargeRun run("largerun", "100000 points", 1.0, 0.001, 100001);
    whole_run(state, run);
}
BENCHMARK(BM_LargeWholeRun)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HugeWholeRun(benchmark::State& state) {
    static const LargeRun run("hugerun", "200000 points", 4.0 / 3.0, 0.0005, 200001, true);
    whole_run(state, run);
}
BENCHMARK(BM_HugeWholeRun)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
