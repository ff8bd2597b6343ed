// korvan-series on synthetic heating series made by the tests' own
// generator (tests/synth/series_def.h: a cubic and a tetragonal phase
// expanding linearly, the tetragonal one growing, Poisson noise): the
// sequential fit recovers every cell within 3 standard deviations, the
// table and the figure hold every pattern, a corrupt pattern is reported in
// its row and passed over, a series broken off by a signal and resumed gives
// the unbroken table, the independent mode gives one table on 1 and on 8
// processes and through a jobs file run by GNU parallel, the user's data
// folder is never written, and the Python objects read what the table holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "synth/series_def.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using korvan_test::lines_of;
using korvan_test::read_file;
using korvan_test::run_command;
using korvan_test::run_program;
using korvan_test::scratch_dir;
using korvan_test::shell_quote;

// ---------------------------------------------------------------- helpers

struct Table {
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
    double num(size_t row, const std::string& col) const {
        auto it = rows.at(row).find(col);
        if (it == rows.at(row).end() || it->second.empty()) return NAN;
        return std::atof(it->second.c_str());
    }
};

// The fields of one CSV line (quoted fields with doubled quotes).
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cur += '"', ++i;
            else if (c == '"') quoted = false;
            else cur += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

Table read_table(const fs::path& csv) {
    Table t;
    auto lines = lines_of(read_file(csv));
    if (lines.empty()) return t;
    t.columns = csv_fields(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        auto f = csv_fields(lines[i]);
        std::map<std::string, std::string> row;
        for (size_t j = 0; j < t.columns.size() && j < f.size(); ++j) row[t.columns[j]] = f[j];
        t.rows.push_back(row);
    }
    return t;
}

// A series written by the generator into DIR/data: its definition and the
// data files in series order.
struct SeriesFiles {
    synth_series::SeriesDef def;
    fs::path data;
    std::vector<std::string> files;  // data file paths
    std::string tmpl;                // the template
};

SeriesFiles write_series(const fs::path& dir, synth_series::SeriesDef d) {
    SeriesFiles s;
    s.def = d;
    s.data = dir / "data";
    fs::create_directories(s.data);
    for (const auto& [name, text] : synth_series::series_files(d)) synth::write_text((s.data / name).string(), text);
    s.tmpl = (s.data / "series.inp").string();
    for (int k = 0; k < d.patterns; ++k) s.files.push_back((s.data / synth_series::data_name(k)).string());
    return s;
}

// Every file of a folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> m;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        m[e.path().string()] = {e.is_regular_file() ? read_file(e.path()) : "", fs::last_write_time(e.path())};
    return m;
}

korvan_test::RunResult series(const fs::path& dir, std::vector<std::string> args) {
    return run_program(dir, KORVAN_SERIES_BIN, args);
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The number of points drawn in the SVG group of one series of the figure.
int points_drawn(const std::string& svg, const std::string& column) {
    size_t a = svg.find("<g id=\"series-" + column + "\">");
    if (a == std::string::npos) return -1;
    size_t b = svg.find("<g id=\"", a + 10);
    std::string part = svg.substr(a, b == std::string::npos ? std::string::npos : b - a);
    int n = 0;
    for (size_t p = part.find("<use "); p != std::string::npos; p = part.find("<use ", p + 1)) ++n;
    return n;
}

// The folder of pattern K (from 1) of a generated series.
std::string folder_of(int k) {
    char f[40];
    std::snprintf(f, sizeof f, "%04d_heat_%03d", k, k);
    return f;
}

std::string json_field(const fs::path& file, const std::string& key) {
    std::string t = read_file(file);
    size_t p = t.find("\"" + key + "\": ");
    if (p == std::string::npos) return "";
    p += key.size() + 4;
    size_t e = t.find_first_of(",\n}", p);
    std::string v = t.substr(p, e - p);
    if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

// ---------------------------------------------------------------- tests

// The sequential heating series: every cell within 3 esd of the truth,
// every pattern in the table and in the figure, the tetragonal phase's
// share growing, the data folder untouched.
TEST(Series, SequentialHeatingSeriesRecoversEveryCell) {
    fs::path dir = scratch_dir("series_sequential");
    SeriesFiles s = write_series(dir, {});
    auto before = snapshot(s.data);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "--svg", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");  // -q
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), size_t(s.def.patterns));
    const std::vector<std::string> head = {"file", "temperature", "status", "cycles", "Rp", "Rwp", "Rexp", "Gof"};
    ASSERT_GE(t.columns.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(t.columns.begin(), t.columns.begin() + 8), head);
    for (const char* c : {"zero", "zero_esd", "c0", "c1", "Cub.eta", "Cub.U", "Cub.V", "Cub.W", "Cub.a", "Cub.a_esd",
                          "Tet.a", "Tet.c", "Tet.c_esd", "Cub.Rbragg", "Tet.Rbragg", "Cub.Isum", "Tet.Isum", "message"})
        EXPECT_NE(std::find(t.columns.begin(), t.columns.end(), c), t.columns.end()) << c;
    double last_share = 0;
    for (int k = 0; k < s.def.patterns; ++k) {
        SCOPED_TRACE("pattern " + std::to_string(k + 1));
        auto step = synth_series::step_of(s.def, k);
        EXPECT_EQ(t.rows[size_t(k)]["file"], s.files[size_t(k)]);
        EXPECT_EQ(t.rows[size_t(k)]["status"], "0");
        EXPECT_DOUBLE_EQ(t.num(size_t(k), "temperature"), step.temperature);
        struct Want {
            const char* col;
            double truth;
        };
        for (Want w : {Want{"Cub.a", step.truth[0].cell.a}, Want{"Tet.a", step.truth[1].cell.a},
                       Want{"Tet.c", step.truth[1].cell.c}}) {
            double v = t.num(size_t(k), w.col), e = t.num(size_t(k), std::string(w.col) + "_esd");
            EXPECT_GT(e, 0) << w.col;
            EXPECT_LE(std::abs(v - w.truth), 3 * e + 1.5e-6) << w.col << " " << v << " against " << w.truth;
        }
        EXPECT_LT(t.num(size_t(k), "Rwp"), 1.1 * t.num(size_t(k), "Rexp"));
        double share = t.num(size_t(k), "Tet.Isum") / (t.num(size_t(k), "Tet.Isum") + t.num(size_t(k), "Cub.Isum"));
        EXPECT_GT(share, last_share);
        last_share = share;
    }
    std::string svg = read_file(dir / "out/series.svg");
    for (const char* c : {"Cub.a", "Tet.a", "Tet.c", "Cub.U", "Tet.W", "Rwp"})
        EXPECT_EQ(points_drawn(svg, c), s.def.patterns) << c;
    // Every pattern in a folder of its own; the data folder as it was.
    for (int k = 1; k <= s.def.patterns; ++k) {
        fs::path f = dir / "out" / folder_of(k);
        EXPECT_TRUE(fs::exists(f / "series.lst")) << f;
        EXPECT_TRUE(fs::exists(f / "series.cyc")) << f;
        EXPECT_EQ(json_field(f / "korvan-series.json", "start"), k == 1 ? "template" : folder_of(k - 1));
    }
    EXPECT_FALSE(fs::exists(dir / "out/.work"));
    EXPECT_EQ(snapshot(s.data), before);
}

// A template that refines the specimen displacement: results.csv carries
// it and its standard deviation as columns, every pattern's on the truth.
TEST(Series, TheDisplacementIsAColumnOfTheTable) {
    fs::path dir = scratch_dir("series_displacement");
    synth_series::SeriesDef d;
    d.patterns = 3;
    d.end = 110;
    d.disp = 0.05;
    SeriesFiles s = write_series(dir, d);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), size_t(d.patterns));
    for (const char* c : {"zero", "disp", "disp_esd"})
        EXPECT_NE(std::find(t.columns.begin(), t.columns.end(), c), t.columns.end()) << c;
    EXPECT_EQ(std::find(t.columns.begin(), t.columns.end(), "transp"), t.columns.end());
    for (int k = 0; k < d.patterns; ++k) {
        SCOPED_TRACE("pattern " + std::to_string(k + 1));
        const double v = t.num(size_t(k), "disp"), e = t.num(size_t(k), "disp_esd");
        EXPECT_GT(e, 0);
        EXPECT_LE(std::abs(v - d.disp), 3 * e) << v;
        const double a = t.num(size_t(k), "Cub.a"), ea = t.num(size_t(k), "Cub.a_esd");
        EXPECT_LE(std::abs(a - synth_series::step_of(d, k).truth[0].cell.a), 3 * ea + 1.5e-6) << a;
    }
}

// A corrupt data file in the middle: its row carries korvan's status and
// message, the series goes on from the last good pattern, the exit status
// says a pattern failed.
TEST(Series, CorruptPatternIsReportedAndPassedOver) {
    fs::path dir = scratch_dir("series_corrupt");
    synth_series::SeriesDef d;
    d.patterns = 4;
    SeriesFiles s = write_series(dir, d);
    {
        auto lines = lines_of(read_file(s.files[2]));
        lines[200] = "25.5 twelve 12 3";
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        korvan_test::write_file(s.files[2], text);
    }
    auto before = snapshot(s.data);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out"})));
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("heat_003.dat: status 1: Error reading data file"), std::string::npos) << r.out;
    // Off a terminal, the progress is a line per pattern.
    EXPECT_NE(r.out.find("korvan-series: pattern 3 of 4 (heat_003.dat), "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" to go, 1 failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("korvan-series: 4 patterns, 3 fitted, 1 not"), std::string::npos) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.rows[2]["status"], "1");
    EXPECT_EQ(t.rows[2]["message"], "Error reading data file");
    EXPECT_EQ(t.rows[2]["Cub.a"], "");
    for (size_t k : {0u, 1u, 3u}) {
        EXPECT_EQ(t.rows[k]["status"], "0") << k;
        EXPECT_EQ(t.rows[k]["message"], "") << k;
    }
    EXPECT_EQ(json_field(dir / "out/0004_heat_004/korvan-series.json", "start"), "0002_heat_002");
    auto step = synth_series::step_of(d, 3);
    EXPECT_LE(std::abs(t.num(3, "Cub.a") - step.truth[0].cell.a), 3 * t.num(3, "Cub.a_esd") + 1.5e-6);
    EXPECT_EQ(snapshot(s.data), before);
}

// Starts korvan-series with ARGS in DIR in a process of its own; returns its id.
pid_t start_series(const fs::path& dir, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::FILE* n = std::freopen("/dev/null", "w", stdout);
        (void)n;
        n = std::freopen("/dev/null", "w", stderr);
        (void)n;
        std::vector<char*> argv;
        std::string prog = KORVAN_SERIES_BIN;
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// A sequential series broken off by SIGTERM (and one by SIGINT) after its
// second pattern, then resumed: the same table as the unbroken series.
TEST(Series, BrokenOffAndResumedGivesTheUnbrokenTable) {
    fs::path dir = scratch_dir("series_resume");
    synth_series::SeriesDef d;
    d.patterns = 6;
    SeriesFiles s = write_series(dir, d);
    auto args = with({s.tmpl}, s.files);
    auto whole = series(dir, with(args, {"-o", "whole", "-q"}));
    ASSERT_EQ(whole.status, 0) << whole.out;
    std::string table = read_file(dir / "whole/results.csv");
    ASSERT_FALSE(table.empty());
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        std::string out = "broken" + std::to_string(sig);
        pid_t pid = start_series(dir, with(args, {"-o", out, "-q"}));
        ASSERT_GT(pid, 0);
        // Wait for the second pattern's folder (a state, not a time).
        for (int i = 0; i < 6000 && !fs::exists(dir / out / folder_of(2)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(kill(pid, sig), 0);
        int st = 0;
        pid_t w = 0;
        for (int i = 0; i < 24000 && (w = waitpid(pid, &st, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (w == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            FAIL() << "korvan-series did not end after the signal";
        }
        ASSERT_EQ(w, pid);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 128 + sig);
        int folders = 0;
        for (int k = 1; k <= d.patterns; ++k) folders += fs::exists(dir / out / folder_of(k)) ? 1 : 0;
        EXPECT_LT(folders, d.patterns) << "the series ended before the signal";
        EXPECT_FALSE(fs::exists(dir / out / "results.csv"));
        auto r = series(dir, {"--resume", "-o", out, "-q"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(dir / out / "results.csv"), table);
        EXPECT_FALSE(fs::exists(dir / out / ".work"));
    }
}

// The processes whose command line holds TEXT.
int processes_with(const std::string& text) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = read_file(e.path() / "cmdline");
        for (auto& c : cmd)
            if (c == '\0') c = ' ';
        if (cmd.find(text) != std::string::npos) ++n;
    }
    return n;
}

// Independent fits on four processes, the series killed outright: no
// process of it is left, and the resumed series gives the unbroken table.
TEST(Series, IndependentSeriesKilledLeavesNoProcessAndResumes) {
    fs::path dir = scratch_dir("series_killed");
    synth_series::SeriesDef d;
    d.patterns = 12;
    d.t_step = 5;
    SeriesFiles s = write_series(dir, d);
    auto args = with({s.tmpl}, with(s.files, {"--independent", "-j", "4", "-q", "-o"}));
    auto whole = series(dir, with(args, {"whole"}));
    ASSERT_EQ(whole.status, 0) << whole.out;
    std::string out = (dir / "killed").string();
    pid_t pid = start_series(dir, with(args, {out}));
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 6000 && !fs::exists(fs::path(out) / folder_of(2)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    int left = 0;
    for (int i = 0; i < 1000 && (left = processes_with(" " + out)) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(left, 0) << "worker processes outlived the series";
    auto r = series(dir, {"--resume", "-o", out, "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(fs::path(out) / "results.csv"), read_file(dir / "whole/results.csv"));
}

// Independent fits: -j 1, -j 8 and the jobs file run by GNU parallel and
// gathered by collect give one table.  The template writes the CYCLE file
// 132 columns wide.
TEST(Series, IndependentModeGivesOneTableOnAnyNumberOfProcesses) {
    fs::path dir = scratch_dir("series_independent");
    synth_series::SeriesDef d;
    d.patterns = 8;
    d.t_step = 5;
    SeriesFiles s = write_series(dir, d);
    {
        std::string t = read_file(s.tmpl);
        size_t p = t.find("COD> 3 6 0 0 0 ");
        ASSERT_NE(p, std::string::npos);
        t.replace(p, 15, "COD> 3 6 0 0 1 ");
        korvan_test::write_file(s.tmpl, t);
    }
    auto before = snapshot(s.data);
    auto args = with({s.tmpl}, s.files);
    auto one = series(dir, with(args, {"--independent", "-j", "1", "-o", "one", "-q"}));
    ASSERT_EQ(one.status, 0) << one.out;
    auto eight = series(dir, with(args, {"--independent", "-j", "8", "-o", "eight", "-q"}));
    ASSERT_EQ(eight.status, 0) << eight.out;
    std::string table = read_file(dir / "one/results.csv");
    EXPECT_EQ(read_table(dir / "one/results.csv").rows.size(), 8u);
    EXPECT_EQ(read_file(dir / "eight/results.csv"), table);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(json_field(dir / "eight" / folder_of(k) / "korvan-series.json", "start"), "template") << k;
    // The jobs file: one command a pattern, run by GNU parallel.
    auto jobs = series(dir, with(args, {"--jobs-file", "jobs.txt", "-o", "jobs"}));
    ASSERT_EQ(jobs.status, 0) << jobs.out;
    EXPECT_EQ(lines_of(read_file(dir / "jobs.txt")).size(), 8u);
    EXPECT_FALSE(fs::exists(dir / "jobs/0001_heat_001"));
    if (run_command("command -v parallel >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian: parallel)";
    auto par = run_command("cd " + shell_quote(dir.string()) + " && parallel -j 4 < jobs.txt 2>&1");
    ASSERT_EQ(par.status, 0) << par.out;
    auto col = series(dir, {"collect", "jobs", "-q"});
    ASSERT_EQ(col.status, 0) << col.out;
    EXPECT_EQ(read_file(dir / "jobs/results.csv"), table);
    EXPECT_TRUE(fs::exists(dir / "jobs/series.png"));
    EXPECT_EQ(snapshot(s.data), before);
}

// The Python objects of a series folder and of a run's folder hold what
// the table and the run's files hold.
TEST(Series, PythonObjectsReadTheSeriesAndItsRuns) {
    fs::path dir = scratch_dir("series_python");
    synth_series::SeriesDef d;
    d.patterns = 3;
    SeriesFiles s = write_series(dir, d);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    Table t = read_table(dir / "out/results.csv");
    auto plt = lines_of(read_file(dir / "out/0002_heat_002/series.plt"));
    std::string script = R"(
import math, sys
from korvan import series
s = series.Series.read("out")
print(len(s), list(s.temperature))
print(repr(s["Cub.a"][1]), repr(s.esd("Tet.c")[2]), repr(s["Rwp"][0]))
r = s.run(2)
ph = r.phase("Tet")
print(r.status, r.cycles, len(r.pattern.x), int(r.pattern.fitted.sum()))
print(repr(ph.cell[0]), repr(ph.cell[2]), repr(ph.cell_esd[2]), repr(ph.bragg_r), repr(ph.intensity_sum))
cyc = r.cyc
print(cyc.cycles == r.cycles, abs(cyc.agreement["Rwp"][-1] - r.r["Rwp"]) < 1e-4,
      abs(cyc.param("C", 1).value[-1] - ph.cell[2]) < 1e-5, len(ph.intensity_table["h"]) == len(ph.intensities))
)";
    korvan_test::write_file(dir / "objects.py", script);
    auto py = run_command("cd " + shell_quote(dir.string()) + " && PYTHONPATH=" + shell_quote(KORVAN_PYLIB_DIR) + " " +
                          shell_quote(KORVAN_PYTHON) + " -B objects.py 2>&1");
    ASSERT_EQ(py.status, 0) << py.out;
    auto out = lines_of(py.out);
    ASSERT_EQ(out.size(), 5u) << py.out;
    EXPECT_EQ(out[0], "3 [300.0, 330.0, 360.0]");
    EXPECT_EQ(out[1], t.rows[1]["Cub.a"] + " " + t.rows[2]["Tet.c_esd"] + " " + t.rows[0]["Rwp"]);
    EXPECT_EQ(out[2], "0 " + t.rows[1]["cycles"] + " " + std::to_string(plt.size() - 2) + " " +
                          std::to_string(plt.size() - 2));
    EXPECT_EQ(out[3], t.rows[1]["Tet.a"] + " " + t.rows[1]["Tet.c"] + " " + t.rows[1]["Tet.c_esd"] + " " +
                          t.rows[1]["Tet.Rbragg"] + " " + t.rows[1]["Tet.Isum"]);
    EXPECT_EQ(out[4], "True True True True");
}

// --sort fits in the order of the temperature, whatever the order given;
// a file that is no korvan data file is converted by korvan-import on the
// way (a plain two-column file: no temperature in it, so 295 K).
TEST(Series, SortedByTemperatureAndImportedOnTheWay) {
    fs::path dir = scratch_dir("series_sorted");
    synth_series::SeriesDef d;
    d.patterns = 3;
    SeriesFiles s = write_series(dir, d);
    std::vector<std::string> given = {s.files[2], s.files[0], s.files[1]};
    auto r = series(dir, with({s.tmpl}, with(given, {"--sort", "-o", "out", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(t.rows[k]["file"], s.files[k]);
        EXPECT_DOUBLE_EQ(t.num(k, "temperature"), synth_series::step_of(d, int(k)).temperature);
    }
    EXPECT_EQ(json_field(dir / "out" / folder_of(3) / "korvan-series.json", "start"), folder_of(2));
#ifdef KORVAN_HAVE_IMPORT
    // The first pattern as two columns of numbers.
    std::string xy;
    auto lines = lines_of(read_file(s.files[0]));
    for (size_t i = 2; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string x, y;
        in >> x >> y;
        xy += x + " " + y + "\n";
    }
    korvan_test::write_file(s.data / "first.xy", xy);
    auto imp = series(dir, {s.tmpl, (s.data / "first.xy").string(), s.files[1], "-o", "imported", "-q"});
    ASSERT_EQ(imp.status, 0) << imp.out;
    Table ti = read_table(dir / "imported/results.csv");
    ASSERT_EQ(ti.rows.size(), 2u);
    EXPECT_EQ(ti.rows[0]["status"], "0");
    EXPECT_DOUBLE_EQ(ti.num(0, "temperature"), 295);
    EXPECT_EQ(ti.rows[0]["Cub.a"], t.rows[0]["Cub.a"]);
    EXPECT_TRUE(fs::exists(dir / "imported/0001_first/first.dat"));
    EXPECT_FALSE(fs::exists(s.data / "first.dat"));
#endif
}

// A template in a folder of its own whose INPUT file names its intensity
// files in a subfolder: the fits start from those intensities, read from
// copies, and the template's folder stays as it was.
TEST(Series, TemplateIntensityFilesAreCopiedNotWritten) {
    fs::path dir = scratch_dir("series_template_files");
    synth_series::SeriesDef d;
    d.patterns = 2;
    SeriesFiles s = write_series(dir, d);
    auto first = series(dir, {s.tmpl, s.files[0], "-o", "first", "-q"});
    ASSERT_EQ(first.status, 0) << first.out;
    // The refined model of pattern 1 as the template, its intensity files in model/ints.
    fs::create_directories(dir / "model/ints");
    std::string inp = read_file(dir / "first" / folder_of(1) / "series.inp");
    for (const char* f : {"cub.int", "tet.int"}) {
        fs::copy_file(dir / "first" / folder_of(1) / f, dir / "model/ints" / f);
        size_t p = inp.find(std::string("INT> ") + f);
        ASSERT_NE(p, std::string::npos);
        inp.replace(p, 5 + std::strlen(f), std::string("INT> ints/") + f);
    }
    korvan_test::write_file(dir / "model/heat.inp", inp);
    auto before = snapshot(dir / "model");
    auto r = series(dir, {(dir / "model/heat.inp").string(), s.files[0], s.files[1], "--independent", "-o", "out", "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string used = read_file(dir / "out" / folder_of(1) / "heat.bak");
    EXPECT_NE(used.find("INT> cub.int\n"), std::string::npos) << used;
    EXPECT_NE(used.find("INT> tet.int\n"), std::string::npos) << used;
    EXPECT_NE(read_file(dir / "out" / folder_of(1) / "heat.lst").find("Reflection data:"), std::string::npos);
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 2u);
    // Started at the solution: converged at once, on the first run's cell.
    EXPECT_LE(t.num(0, "cycles"), 4);
    EXPECT_NEAR(t.num(0, "Cub.a"), read_table(dir / "first/results.csv").num(0, "Cub.a"), 2e-6);
    EXPECT_EQ(snapshot(dir / "model"), before);
}

// A korvan that dies of a signal (here a stand-in that kills itself) is a
// failed pattern, not the end of the series.
TEST(Series, AKorvanKilledBySignalIsAFailedPattern) {
    fs::path dir = scratch_dir("series_crash");
    synth_series::SeriesDef d;
    d.patterns = 2;
    SeriesFiles s = write_series(dir, d);
    fs::path fake = dir / "crashing-korvan";
    korvan_test::write_file(fake, "#!/bin/sh\nkill -SEGV $$\n");
    fs::permissions(fake, fs::perms::owner_all);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"--korvan", fake.string(), "-o", "out", "-q"})));
    EXPECT_EQ(r.status, 1) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(t.rows[k]["status"], "1");
        EXPECT_EQ(t.rows[k]["message"], "korvan was ended by signal 11");
    }
}

#ifdef KORVAN_HAVE_IMPORT
// --sort time orders instrument files by the measurement date they carry
// (the model fits none of them: only the order is looked at); a file
// without a date is refused before anything is fitted.
TEST(Series, SortedByTheMeasurementDateOfInstrumentFiles) {
    const char* env = std::getenv("KORVAN_REALDATA");
    fs::path real = (fs::path(env != nullptr && *env != '\0' ? env : KORVAN_REALDATA) / "instrument").lexically_normal();
    if (!fs::exists(real / "empyrean.xrdml")) {
        const char* req = std::getenv("KORVAN_REQUIRE_REALDATA");
        if (req != nullptr && std::string(req) == "1") FAIL() << "the shared real data are not at " << real;
        GTEST_SKIP() << "the shared real data are not at " << real
                     << " (point -DKORVAN_REALDATA=DIR or the environment's KORVAN_REALDATA at them)";
    }
    fs::path dir = scratch_dir("series_dates");
    synth_series::SeriesDef d;
    d.patterns = 1;
    SeriesFiles s = write_series(dir, d);
    std::string xrdml = (real / "empyrean.xrdml").string(), raw = (real / "BT86.raw").string();
    auto r = series(dir, {s.tmpl, xrdml, raw, "--sort", "time", "--independent", "-o", "out", "-q"});
    EXPECT_EQ(r.status, 1) << r.out;  // the model is not theirs
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0]["file"], raw);    // 4 March 2010
    EXPECT_EQ(t.rows[1]["file"], xrdml);  // 3 November 2016
    auto nodate = series(dir, {s.tmpl, xrdml, (real / "format1.raw").string(), "--sort", "time", "-o", "nodate"});
    EXPECT_EQ(nodate.status, 2) << nodate.out;
    EXPECT_NE(nodate.out.find("format1.raw carries no measurement date"), std::string::npos) << nodate.out;
    EXPECT_FALSE(fs::exists(dir / "nodate"));
}
#endif

// Wrong starts end with status 2 and leave nothing behind.
TEST(Series, WrongStartsEndWithStatusTwo) {
    fs::path dir = scratch_dir("series_wrong");
    synth_series::SeriesDef d;
    d.patterns = 1;
    SeriesFiles s = write_series(dir, d);
    fs::create_directories(dir / "full");
    korvan_test::write_file(dir / "full/note.txt", "x");
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    std::vector<Case> cases = {
        {"no data", {s.tmpl, "-o", "a"}},
        {"no template", {(s.data / "none.inp").string(), s.files[0], "-o", "b"}},
        {"no data file", {s.tmpl, (s.data / "none.dat").string(), "-o", "c"}},
        {"folder not empty", {s.tmpl, s.files[0], "-o", "full"}},
        {"resume without a series", {"--resume", "-o", "full"}},
        {"collect without a series", {"collect", "full"}},
        {"no processes", {s.tmpl, s.files[0], "--independent", "-j", "0", "-o", "d"}},
        {"unknown option", {s.tmpl, s.files[0], "--fast", "-o", "e"}},
    };
    for (const auto& c : cases) {
        auto r = series(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find("korvan-series"), std::string::npos) << c.what;
    }
    for (const char* f : {"a", "b", "c", "d", "e"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
    EXPECT_EQ(read_file(dir / "full/note.txt"), "x");
}

// The points drawn in the SVG group ID (a group of markers).
int markers_in(const std::string& svg, const std::string& id) {
    size_t a = svg.find("<g id=\"" + id + "\">");
    if (a == std::string::npos) return 0;
    size_t b = svg.find("<g id=\"", a + 10);
    std::string part = svg.substr(a, b == std::string::npos ? std::string::npos : b - a);
    int n = 0;
    for (size_t p = part.find("<use "); p != std::string::npos; p = part.find("<use ", p + 1)) ++n;
    return n;
}

// Every component (both wavelengths) of the true phases of pattern K
// between FROM and TO degrees (measured angles): (angle, FWHM).
std::vector<std::pair<double, double>> true_components(const synth_series::SeriesDef& d, int k, double from,
                                                       double to) {
    auto step = synth_series::step_of(d, k);
    synth::Experiment e = step.e;
    e.start = from, e.step = 0.01, e.npoints = int((to - from) / 0.01) + 1;
    e.noise = false;
    std::vector<synth::Phase> phases = step.truth;
    (void)synth::make_pattern(e, phases);
    std::vector<std::pair<double, double>> out;
    for (const auto& ph : phases)
        for (const auto& p : ph.positions) out.push_back({p.tth - e.t0, p.fwhm});
    return out;
}

// A K-alpha2 component crossing the upper end of the range as the cells
// grow (a strong tetragonal pair near 119.9 degrees at 520 to 560 K): each
// pattern's range ends in a gap where no component beyond an end has a
// window (10 FWHM, the COR line's) reaching into the range and none inside
// stands within 1.5 FWHM of an end, checked on the true cells; the range
// is in the table; every fit is as good as its counts allow and every cell
// within 3 esd of the truth.
TEST(Series, RangeEndsMoveClearOfAComponentCrossingThem) {
    fs::path dir = scratch_dir("series_range_ends");
    synth_series::SeriesDef d;
    d.patterns = 3;
    d.t_first = 520, d.t_step = 20;
    d.end = 119.9;
    d.lambda2 = 1.544390, d.ratio = 0.5;
    SeriesFiles s = write_series(dir, d);
    auto before = snapshot(s.data);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("pattern " + std::to_string(k + 1));
        size_t row = size_t(k);
        double lo = t.num(row, "thmin"), hi = t.num(row, "thmax");
        EXPECT_DOUBLE_EQ(lo, 24);
        EXPECT_LT(hi, 119.9);   // a pair stands near the end at these temperatures
        EXPECT_GT(hi, 110);
        for (auto [p, f] : true_components(d, k, 14, 125)) {
            if (p > hi) {
                EXPECT_GT(p - hi, 10 * f) << "a component at " << p << " beyond the end " << hi;
            } else if (p >= lo) {
                EXPECT_GE(hi - p, 1.5 * f) << "a component at " << p << " inside the end " << hi;
            } else {
                EXPECT_GT(lo - p, 10 * f) << p;
            }
        }
        EXPECT_LE(t.num(row, "Gof"), 1.3);
        EXPECT_EQ(t.rows[row]["verdict"], "good");
        auto step = synth_series::step_of(d, k);
        struct Want {
            const char* col;
            double truth;
        };
        for (Want w : {Want{"Cub.a", step.truth[0].cell.a}, Want{"Tet.a", step.truth[1].cell.a},
                       Want{"Tet.c", step.truth[1].cell.c}})
            EXPECT_LE(std::abs(t.num(row, w.col) - w.truth), 3 * t.num(row, std::string(w.col) + "_esd") + 2e-5)
                << w.col;
    }
    EXPECT_EQ(snapshot(s.data), before);
}

// A pattern the model cannot fit (a strong peak of something else in it):
// judged poor with its reason, named in the summary, marked in the figure,
// and the exit status says so; the pattern after it starts from the last
// good one.
TEST(Series, APoorPatternIsJudgedNamedAndMarked) {
    fs::path dir = scratch_dir("series_poor");
    synth_series::SeriesDef d;
    d.patterns = 4;
    SeriesFiles s = write_series(dir, d);
    {
        // A Gaussian of 6000 counts and FWHM 0.1 degrees at 50.5 degrees,
        // where neither phase has a reflection.
        auto lines = lines_of(read_file(s.files[2]));
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i >= 2) {
                std::istringstream in(lines[i]);
                double x = 0, y = 0, sg = 0, bg = 0;
                in >> x >> y >> sg >> bg;
                double g = 6000 * std::exp(-4 * std::log(2.0) * std::pow((x - 50.5) / 0.1, 2));
                y = std::round(y + g);
                char b[120];
                std::snprintf(b, sizeof b, "%.6f %.0f %.8f %.0f", x, y, std::sqrt(std::max(y, 1.0)), bg);
                text += std::string(b) + "\n";
            } else {
                text += lines[i] + "\n";
            }
        }
        korvan_test::write_file(s.files[2], text);
    }
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "--svg"})));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("korvan-series: 4 patterns, 4 fitted, 0 not"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  heat_003.dat: poor: Gof "), std::string::npos) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(t.rows[k]["status"], "0") << k;
        EXPECT_EQ(t.rows[k]["verdict"], k == 2 ? "poor" : "good") << k;
        EXPECT_EQ(t.rows[k]["reason"].empty(), k != 2) << k;
    }
    EXPECT_GT(t.num(2, "Gof"), 1.5 * t.num(1, "Gof"));
    EXPECT_EQ(t.rows[2]["reason"].rfind("Gof ", 0), 0u) << t.rows[2]["reason"];
    EXPECT_EQ(json_field(dir / "out" / folder_of(4) / "korvan-series.json", "start"), folder_of(2));
    std::string svg = read_file(dir / "out/series.svg");
    EXPECT_EQ(markers_in(svg, "poor-Rwp"), 1);
    EXPECT_EQ(markers_in(svg, "poor-Cub.a"), 1);
    EXPECT_EQ(points_drawn(svg, "Rwp"), 4);
    // collect judges it again the same way.
    std::string table = read_file(dir / "out/results.csv");
    auto col = series(dir, {"collect", "out", "-q"});
    EXPECT_EQ(col.status, 1) << col.out;
    EXPECT_EQ(read_file(dir / "out/results.csv"), table);
}

// The trend of a heating series: the relative expansion coefficients of
// the cubic a and the tetragonal c at both ends of the range within 3 % of
// the generator's (1.2e-5 and 1.6e-5 per kelvin at 300 K, over 1 + alpha
// (T - 300) at T), with esds; the serial-correlation columns of fits whose
// residuals are the generator's independent noise: d near 2, the factor
// near 1, the corrected esds the formal ones times the factor.
TEST(Series, TrendGivesTheExpansionCoefficients) {
    fs::path dir = scratch_dir("series_trend");
    SeriesFiles s = write_series(dir, {});
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    Table t = read_table(dir / "out/results.csv");
    for (size_t k = 0; k < t.rows.size(); ++k) {
        EXPECT_GT(t.num(k, "DW"), 1.7) << k;
        EXPECT_LT(t.num(k, "DW"), 2.3) << k;
        double bl = t.num(k, "BL");
        EXPECT_GE(bl, 1.0) << k;
        EXPECT_LT(bl, 1.2) << k;
        EXPECT_NEAR(t.num(k, "Cub.a_esd_corr"), t.num(k, "Cub.a_esd") * bl, 0.006 * t.num(k, "Cub.a_esd") * bl) << k;
    }
    auto tr = series(dir, {"trend", "out", "Cub.a", "Tet.c", "--svg"});
    ASSERT_EQ(tr.status, 0) << tr.out;
    EXPECT_NE(tr.out.find("Cub.a against temperature: 6 good patterns from 300 to 450, order 1"), std::string::npos)
        << tr.out;
    EXPECT_NE(tr.out.find("  (1/p)(dp/dx) at 300 = "), std::string::npos) << tr.out;
    Table tt = read_table(dir / "out/trend.csv");
    ASSERT_EQ(tt.rows.size(), 2u);
    struct Want {
        const char* col;
        double alpha;
    };
    std::vector<Want> want = {{"Cub.a", 1.2e-5}, {"Tet.c", 1.6e-5}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].col);
        EXPECT_EQ(tt.rows[i]["parameter"], want[i].col);
        EXPECT_EQ(tt.rows[i]["patterns"], "6");
        double a0 = want[i].alpha, a1 = want[i].alpha / (1 + want[i].alpha * 150);
        EXPECT_NEAR(tt.num(i, "alpha_from"), a0, 0.03 * a0);
        EXPECT_NEAR(tt.num(i, "alpha_to"), a1, 0.03 * a1);
        EXPECT_GT(tt.num(i, "alpha_from_esd"), 0);
        EXPECT_LT(tt.num(i, "alpha_from_esd"), 0.01 * a0);
    }
    std::string svg = read_file(dir / "out/trend.svg");
    EXPECT_EQ(markers_in(svg, "trend-Cub.a"), 6);
    EXPECT_EQ(markers_in(svg, "trend-resid-Tet.c"), 6);
    // A part of the range, a parabola, and wrong starts.
    auto part = series(dir, {"trend", "out", "Cub.a", "--range", "300,390", "--order", "2", "-q"});
    ASSERT_EQ(part.status, 0) << part.out;
    Table tp = read_table(dir / "out/trend.csv");
    EXPECT_EQ(tp.rows.at(0)["patterns"], "4");
    EXPECT_EQ(tp.rows.at(0)["order"], "2");
    EXPECT_FALSE(fs::exists(dir / "out/trend.svg.tmp"));
    for (std::vector<std::string> bad : {std::vector<std::string>{"trend", "out", "Cub.q"},
                                         {"trend", "out", "Cub.a", "--range", "400,300"},
                                         {"trend", "nowhere", "Cub.a"},
                                         {"trend", "out", "Cub.a", "--order", "-1"}}) {
        auto b = series(dir, bad);
        EXPECT_EQ(b.status, 2) << bad[2] << ": " << b.out;
        EXPECT_NE(b.out.find("korvan-series trend: error: "), std::string::npos) << b.out;
    }
}

// How often TEXT holds WHAT.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The recovery of a sequential series, with stand-ins for korvan that stop
// unless a condition holds and run korvan itself when it does: a fit that
// stops is tried again from the same start with the damped cycle, then
// from the template with the damped cycle; the first good try is kept, and
// the next pattern starts from the last pattern judged good.
TEST(Series, APoorFitIsRetriedDampedThenFromTheTemplate) {
    struct Case {
        const char* what;
        const char* condition;       // korvan runs when this shell test holds
        // pattern 1: tries, kept start; patterns 2 and 3: tries, kept start
        int tries1;
        const char* start1;
        int tries_later;
        bool later_from_template;
    };
    const std::vector<Case> cases = {
        // Stops without a DMP line: every first try stops, the damped one
        // from the same start is good.
        {"damped", "grep -q '^DMP>' \"$1\"", 2, "template", 2, false},
        // Stops when it starts from a pattern's intensity files (the
        // template has none): both tries from the pattern before stop, the
        // template's damped try is good.
        {"template", "[ ! -f cub.int ]", 1, "template", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = scratch_dir(std::string("series_retry_") + c.what);
        synth_series::SeriesDef d;
        d.patterns = 3;
        SeriesFiles s = write_series(dir, d);
        fs::path fake = dir / "stand-in-korvan";
        korvan_test::write_file(fake, std::string("#!/bin/sh\nif ") + c.condition + "; then exec " +
                                          shell_quote(KORVAN_BIN) + " \"$1\"; fi\necho ' Error: fwhm < 0'\nexit 1\n");
        fs::permissions(fake, fs::perms::owner_all);
        auto r = series(dir, with({s.tmpl}, with(s.files, {"--korvan", fake.string(), "-o", "out", "-q"})));
        ASSERT_EQ(r.status, 0) << r.out;
        Table t = read_table(dir / "out/results.csv");
        ASSERT_EQ(t.rows.size(), 3u);
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE("pattern " + std::to_string(k));
            size_t row = size_t(k - 1);
            EXPECT_EQ(t.rows[row]["status"], "0");
            EXPECT_EQ(t.rows[row]["verdict"], "good");
            auto step = synth_series::step_of(d, k - 1);
            EXPECT_LE(std::abs(t.num(row, "Cub.a") - step.truth[0].cell.a), 3 * t.num(row, "Cub.a_esd") + 2e-5);
            fs::path rec = dir / "out" / folder_of(k) / "korvan-series.json";
            std::string text = read_file(rec);
            int tries = k == 1 ? c.tries1 : c.tries_later;
            // One try: no list of tries; else one verdict per try, the
            // last one good and every one before it poor.
            EXPECT_EQ(count_of(text, "\"verdict\": "), tries > 1 ? tries : 0) << text;
            EXPECT_EQ(count_of(text, "\"verdict\": \"poor\""), tries - 1) << text;
            std::string want_start = k == 1 ? c.start1 : (c.later_from_template ? "template" : folder_of(k - 1));
            EXPECT_EQ(json_field(rec, "start"), want_start) << text;
            EXPECT_EQ(json_field(rec, "damped"), tries > 1 ? "true" : "") << text;
            // The kept run's INPUT file asked for the damped cycle exactly
            // when a retry was kept.
            std::string bak = read_file(dir / "out" / folder_of(k) / "series.bak");
            EXPECT_EQ(bak.find("DMP> 0.001\n") != std::string::npos, tries > 1) << bak;
        }
    }
}

// A sequential series that jumps back (900 K, then 300 K again): the
// start after the jump is aligned with its pattern (its cells found 0.7 %
// shorter), every fit is good with Gof at most 1.3 and its cells within 3
// esd of the truth, and the pattern after a good one starts from it.
TEST(Series, ASeriesThatJumpsBackIsFollowed) {
    fs::path dir = scratch_dir("series_jump");
    synth_series::SeriesDef d;
    d.patterns = 4;
    d.ramp = 2;
    d.t_step = 600;   // 300, 900, 300, 900 K
    SeriesFiles s = write_series(dir, d);
    auto r = series(dir, with({s.tmpl}, with(s.files, {"-o", "out", "-q"})));
    ASSERT_EQ(r.status, 0) << r.out;
    Table t = read_table(dir / "out/results.csv");
    ASSERT_EQ(t.rows.size(), 4u);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE("pattern " + std::to_string(k));
        size_t row = size_t(k - 1);
        auto step = synth_series::step_of(d, k - 1);
        EXPECT_DOUBLE_EQ(t.num(row, "temperature"), k % 2 == 1 ? 300 : 900);
        EXPECT_EQ(t.rows[row]["verdict"], "good");
        EXPECT_LE(t.num(row, "Gof"), 1.3);
        struct Want {
            const char* col;
            double truth;
        };
        for (Want w : {Want{"Cub.a", step.truth[0].cell.a}, Want{"Tet.a", step.truth[1].cell.a},
                       Want{"Tet.c", step.truth[1].cell.c}})
            EXPECT_LE(std::abs(t.num(row, w.col) - w.truth), 3 * t.num(row, std::string(w.col) + "_esd") + 2e-5)
                << w.col;
        fs::path rec = dir / "out" / folder_of(k) / "korvan-series.json";
        if (k > 1) {
            EXPECT_EQ(json_field(rec, "start"), folder_of(k - 1));
            // 0.72 % of the cubic cell between 300 and 900 K: the start moved.
            std::string text = read_file(rec);
            EXPECT_NE(text.find("\"aligned\": {"), std::string::npos) << text;
        }
    }
}

}  // namespace
