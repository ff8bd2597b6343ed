// The final step of a run: the renames that put the seven files of the
// example in place.  Renaming over an old file frees it inside the renames
// (the straightforward way); with a second name given to each old file
// first, as COMMIT_STAGED does, no rename frees one and the old files go
// after the renames.  Timed are the renames alone, which is the time in
// which a kill or a power cut could find some files new and some old; the
// whole final step through COMMIT_STAGED is timed beside them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "textio/units.h"

namespace fs = std::filesystem;

namespace {

// The sizes of the example's files (plot, CYCLE, hkl, intensity files,
// save and INPUT file).
const std::vector<size_t> SIZES = {438957, 34776, 18746, 10703, 8547, 745, 749};

// A scratch folder, removed when the program ends.
struct Scratch {
    fs::path path = fs::temp_directory_path() / ("korvan_commit_bench_" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path); }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& folder() {
    static const Scratch s;
    return s.path;
}

void write_synced(const fs::path& p, size_t n, char c) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string text(n, c);
    if (fd < 0) return;
    if (::write(fd, text.data(), text.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
}

fs::path file(size_t i) { return folder() / ("f" + std::to_string(i)); }
fs::path temp(size_t i) { return folder() / ("f" + std::to_string(i) + ".tmp"); }
fs::path second(size_t i) { return folder() / ("f" + std::to_string(i) + ".old"); }

// The old files on the disk and the new ones staged beside them.
void prepare() {
    for (size_t i = 0; i < SIZES.size(); ++i) {
        write_synced(file(i), SIZES[i], 'o');
        write_synced(temp(i), SIZES[i], 'n');
    }
    ::sync();
}

template <bool SECOND_NAMES>
void BM_Renames(benchmark::State& state) {
    for (auto _ : state) {
        prepare();
        if (SECOND_NAMES)
            for (size_t i = 0; i < SIZES.size(); ++i) fs::create_hard_link(file(i), second(i));
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < SIZES.size(); ++i) std::rename(temp(i).c_str(), file(i).c_str());
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (SECOND_NAMES)
            for (size_t i = 0; i < SIZES.size(); ++i) fs::remove(second(i));
    }
}
BENCHMARK(BM_Renames<false>)->Name("BM_RenamesOverOldFiles")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Renames<true>)->Name("BM_RenamesOverOldFilesWithSecondNames")->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole final step: second names and marks, the renames, the folder's
// fsyncs and the old files going.
void BM_CommitStaged(benchmark::State& state) {
    for (auto _ : state) {
        prepare();
        korvan::BEGIN_STAGING();
        for (size_t i = 0; i < SIZES.size(); ++i) {
            korvan::OPEN_REPLACE(3, file(i).string());
            korvan::WRITE_LINE(3, std::string(SIZES[i], 'n'));
            korvan::CLOSE(3);
        }
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(korvan::COMMIT_STAGED());
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_CommitStaged)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
