// A whole run at the limits: 10000 measured points, two triclinic phases
// that fill the reflection table (about 1000 reflections), 500 refined
// variables (the first phase's intensities, its cell and half-widths, the
// zeropoint and the background) and three cycles, the most the cycle table
// allows at that size; the final listing, CYCLE, intensity, plot, hkl and
// updated INPUT files are written.  Every iteration starts from the same
// files.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../tests/driver/limits_run.h"
#include "digits.h"
#include "driver/korvan12.h"
#include "inprocess.h"
#include "textio/numfmt.h"
#include "textio/stop.h"
#include "textio/text.h"
#include "textio/units.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

using namespace korvan_limits_run;

struct Files {
    fs::path dir;
    std::string input;
    // GENERAL: the cells with angles off 90 degrees (limits_input).
    explicit Files(bool general = false) {
        dir = fs::temp_directory_path() /
              ("korvan_bench_" + std::string(general ? "general_" : "") + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "limits.dat") << limits_pattern();
        input = limits_input(general);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The run folder as it was before the first run.
    void reset() const {
        for (const char* f : {"tri1.int", "tri2.int", "limits.cyc", "limits.plt", "limits.hkl", "limits.bak"}) {
            std::error_code ec;
            fs::remove(dir / f, ec);
        }
        std::ofstream(dir / "limits.inp") << input;
    }
};

// In korvan_bench_exact_fields every number field takes its digits from the
// exact decimal expansion, the way the fields were first written (the same
// files, byte for byte).
void BM_WholeRunAtTheLimits(benchmark::State& state) {
    static const Files files;
    const fs::path here = fs::current_path();
    fs::current_path(files.dir);
    std::string screen;
    for (auto _ : state) {
        state.PauseTiming();
        files.reset();
        state.ResumeTiming();
        bool stopped = false;
        screen = korvan_bench::run_in_process("limits.inp", stopped);
        if (stopped) {
            const size_t n = screen.size();
            state.SkipWithError(("the run stopped: " + screen.substr(n > 600 ? n - 600 : 0)).c_str());
            break;
        }
    }
    fs::current_path(here);
    // What the run was: the number of variables and of cycles.
    const size_t at = screen.find(" parameters are adjusted");
    state.counters["variables"] = at == std::string::npos ? 0 : std::atof(screen.substr(at - 4, 4).c_str());
    int cycles = 0;
    for (size_t p = screen.find("Fit in cycle"); p != std::string::npos; p = screen.find("Fit in cycle", p + 1))
        cycles += screen[p + 15] == ':' ? 1 : 0;
    state.counters["cycles"] = cycles;
    int refl = 0;
    const std::string key = "Number of reflections : ";
    for (size_t p = screen.find(key); p != std::string::npos; p = screen.find(key, p + 1))
        refl += std::atoi(screen.substr(p + key.size(), 8).c_str());
    state.counters["reflections"] = refl;
}
BENCHMARK(BM_WholeRunAtTheLimits)
    ->Name(KORVAN_DIGITS_NAME("BM_WholeRunAtTheLimits", "BM_WholeRunAtTheLimitsExactFields"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The whole run of the general cells by a program of its own, started as a
// process in the run folder (its screen thrown away): the program built
// here, and, beside it in the same benchmark run, the program of another
// build named by the environment's KORVAN_BEFORE (an older version, to
// measure what changed; skipped without it).  After the runs, the files
// each left (INPUT, CYCLE, plot, hkl, backup and intensity files; the date
// line of the CYCLE file aside) are compared with those of the other, and
// the counter same_files says
// whether they agreed.  (The orthogonal cells have exact dependences that
// versions before the test independent of the order of elimination did
// not all hold.)
int run_program(const std::string& program, const fs::path& dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        ::execl(program.c_str(), program.c_str(), "limits.inp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const char* f : {"limits.inp", "limits.cyc", "limits.plt", "limits.hkl", "limits.bak", "tri1.int", "tri2.int"}) {
        std::ifstream in(dir / f, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The CYCLE file begins with the date and time of the run.
        if (std::string(f) == "limits.cyc") text.erase(0, text.find('\n'));
        out[f] = text;
    }
    return out;
}

std::map<std::string, std::string>& files_left(bool before) {
    static std::map<std::string, std::string> left[2];
    return left[before];
}

template <bool BEFORE>
void BM_WholeRunAtTheLimitsProgram(benchmark::State& state) {
    static const Files files(true);
    const char* other = std::getenv("KORVAN_BEFORE");
    if (BEFORE && (other == nullptr || *other == '\0')) {
        state.SkipWithError("KORVAN_BEFORE names no program");
        return;
    }
    const std::string program = BEFORE ? other : KORVAN_BIN;
    for (auto _ : state) {
        state.PauseTiming();
        files.reset();
        state.ResumeTiming();
        if (run_program(program, files.dir) != 0) {
            state.SkipWithError(("the run of " + program + " failed").c_str());
            break;
        }
    }
    files_left(BEFORE) = files_of(files.dir);
    const auto& a = files_left(false);
    const auto& b = files_left(true);
    if (!a.empty() && !b.empty()) state.counters["same_files"] = a == b ? 1 : 0;
}
BENCHMARK(BM_WholeRunAtTheLimitsProgram<false>)
    ->Name("BM_WholeRunAtTheLimitsProgram")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_WholeRunAtTheLimitsProgram<true>)
    ->Name("BM_WholeRunAtTheLimitsProgramBefore")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
