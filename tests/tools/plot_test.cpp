// korvan-plot: the figure's content read back from the SVG, the PNG size
// options, and the faults of its input files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tool_run.h"

namespace fs = std::filesystem;
using namespace korvan_test;

namespace {

const std::string PLOT = KORVAN_PLOT_BIN;

// The text of the SVG group with the given id, up to its closing tag.
std::string group(const std::string& svg, const std::string& id) {
    auto at = svg.find("id=\"" + id + "\"");
    if (at == std::string::npos) return {};
    auto end = svg.find("</g>", at);
    return svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// Vertices of the path(s) in a group: every M and L command.
size_t vertices(const std::string& body) {
    size_t n = 0;
    for (auto p = body.find(" d=\""); p != std::string::npos; p = body.find(" d=\"", p + 4)) {
        auto end = body.find('"', p + 4);
        for (const auto& t : fields_of(body.substr(p + 4, end - p - 4)))
            if (t == "M" || t == "L") ++n;
    }
    return n;
}

// Reflections of the hkl fixture per tick row, inside [lo, hi].
std::map<std::string, int> expected_ticks(const fs::path& hkl, double lo, double hi) {
    std::map<std::string, int> rows;
    auto lines = lines_of(read_file(hkl));
    bool mod = fields_of(lines.at(1)).size() == 11;
    for (size_t i = 2; i < lines.size(); ++i) {
        auto f = fields_of(lines[i]);
        if (f.empty()) continue;
        double tth = std::atof(f[3].c_str());
        int m = mod ? std::atoi(f[9].c_str()) : 0;
        std::string row = "ticks-phase-" + f[1] + (m != 0 ? "-satellites" : "");
        rows[row];
        if (tth >= lo && tth <= hi) rows[row]++;
    }
    return rows;
}

// Points of the plot file the refinement fitted (not all three of calc, diff, bg zero).
size_t fitted_points(const fs::path& plt) {
    auto lines = lines_of(read_file(plt));
    size_t n = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        auto f = fields_of(lines[i]);
        if (f.size() == 5 && !(std::atof(f[2].c_str()) == 0 && std::atof(f[3].c_str()) == 0 &&
                               std::atof(f[4].c_str()) == 0))
            ++n;
    }
    return n;
}

fs::path two_phase_dir(const std::string& name) {
    auto d = scratch_dir("plot_" + name);
    copy_fixtures(d, {"two.plt", "two.hkl", "two.inp"});
    return d;
}

struct RangeCase {
    std::string name;
    std::vector<std::string> args;
    double lo, hi;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class PlotTicks : public ::testing::TestWithParam<RangeCase> {};

}  // namespace

// One row of ticks per phase and one for the satellites of the modulated
// phase, each with one mark per reflection of the hkl file in the range.
TEST_P(PlotTicks, TickMarksPerPhaseEqualReflectionsInRange) {
    auto d = two_phase_dir("ticks");
    auto args = GetParam().args;
    args.insert(args.begin(), {"two.plt", "-o", "two.svg"});
    auto r = run_program(d, PLOT, args);
    ASSERT_EQ(r.status, 0) << r.out;
    auto svg = read_file(d / "two.svg");
    auto want = expected_ticks(d / "two.hkl", GetParam().lo, GetParam().hi);
    ASSERT_EQ(want.size(), 3u);
    for (const auto& [row, n] : want) {
        auto body = group(svg, row);
        EXPECT_EQ(body.empty(), n == 0) << row;
        EXPECT_EQ(count(body, "<path"), static_cast<size_t>(n)) << row;
    }
    // The legend names the phases from the INPUT file beside the plot file.
    for (auto name : {">Observed<", ">Calculated<", ">Background<", ">Cub<", ">Mod<", ">Mod satellites<"})
        EXPECT_NE(svg.find(name), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Ranges, PlotTicks,
                         ::testing::Values(RangeCase{"whole", {}, 20.0, 60.0},
                                           RangeCase{"middle", {"--range", "25", "45"}, 25.0, 45.0},
                                           RangeCase{"satellites_sqrt", {"--range", "29.35", "31.75", "--scale", "sqrt"},
                                                     29.35, 31.75},
                                           RangeCase{"high_log", {"--range", "40", "60", "--scale", "log"}, 40.0, 60.0}),
                         [](const auto& case_info) { return case_info.param.name; });

// Title, axis label, and a difference curve through every fitted point; the
// points left out of the refinement break the calculated curve.
TEST(Plot, SvgHoldsTitleAxisLabelAndDifferenceCurve) {
    auto d = two_phase_dir("content");
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto svg = read_file(d / "two.svg");
    EXPECT_NE(svg.find(">Two phases, hand-made test pattern<"), std::string::npos);
    EXPECT_NE(svg.find(">2θ (degrees)<"), std::string::npos);
    EXPECT_NE(svg.find(">Intensity (counts)<"), std::string::npos);
    size_t fitted = fitted_points(d / "two.plt");
    ASSERT_GT(fitted, 300u);
    ASSERT_LT(fitted, 401u);
    EXPECT_EQ(vertices(group(svg, "difference")), fitted);
    EXPECT_EQ(vertices(group(svg, "calculated")), fitted);
    EXPECT_EQ(count(group(svg, "observed"), "<use"), 401u);
}

namespace {

// The example of the distribution run by korvan in a scratch folder: its
// files copied, its measured pattern made by its generator when it is not
// shipped.  Returns the base names of the INPUT files whose run wrote a plot
// file; WHY tells of the others.
std::vector<std::string> run_examples(const fs::path& d, std::string& why) {
    std::vector<std::string> bases;
    const fs::path ex = KORVAN_EXAMPLES_DIR;
    for (const auto& e : fs::directory_iterator(ex))
        if (e.is_regular_file()) fs::copy_file(e.path(), d / e.path().filename());
    for (const auto& e : fs::directory_iterator(ex)) {
        if (e.path().extension() != ".inp") continue;
        std::string dat;
        for (const auto& line : lines_of(read_file(e.path())))
            if (line.rfind("DAT>", 0) == 0) dat = fields_of(line.substr(4)).at(0);
        if (!fs::exists(d / dat) && fs::exists(d / "make_pattern.awk")) {
            int rc = std::system(("cd " + shell_quote(d.string()) + " && awk -f make_pattern.awk > " +
                                  shell_quote(dat)).c_str());
            EXPECT_EQ(rc, 0);
        }
        auto r = run_korvan(d, {e.path().filename().string()});
        EXPECT_EQ(r.status, 0) << r.out;
        auto base = e.path().stem().string();
        if (fs::exists(d / (base + ".plt"))) {
            bases.push_back(base);
        } else {
            auto lines = lines_of(r.out);
            std::string tail;
            for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
            why += "the example " + e.path().filename().string() + " wrote no plot file:\n" + tail;
        }
    }
    return bases;
}

}  // namespace

// The figure of the example refinement: one tick per reflection of the hkl
// file inside the measured range, in one row per phase; the difference and
// calculated curves through every fitted point; the run title and the axis.
TEST(Plot, ExampleRefinementFigure) {
    auto d = scratch_dir("plot_example");
    std::string why;
    auto bases = run_examples(d, why);
    // An example that stops before the end of the run is not this test's
    // fault; it is reported, and the figure of the others is checked.
    if (bases.empty()) GTEST_SKIP() << why;
    if (!why.empty()) std::cout << why;
    for (const auto& base : bases) {
        auto r = run_program(d, PLOT, {base + ".plt", "-o", base + ".svg"});
        ASSERT_EQ(r.status, 0) << r.out;
        auto svg = read_file(d / (base + ".svg"));
        auto plt = lines_of(read_file(d / (base + ".plt")));
        ASSERT_GT(plt.size(), 3u);
        auto title = plt[0].substr(0, plt[0].find_last_not_of(' ') + 1);
        EXPECT_NE(svg.find(">" + title + "<"), std::string::npos) << title;
        EXPECT_NE(svg.find(">2θ (degrees)<"), std::string::npos);
        double lo = std::atof(fields_of(plt[2]).at(0).c_str()), hi = std::atof(fields_of(plt.back()).at(0).c_str());
        auto want = expected_ticks(d / (base + ".hkl"), lo, hi);
        ASSERT_FALSE(want.empty());
        for (const auto& [row, n] : want) {
            EXPECT_GT(n, 0) << row;
            EXPECT_EQ(count(group(svg, row), "<path"), static_cast<size_t>(n)) << row;
        }
        size_t fitted = fitted_points(d / (base + ".plt"));
        EXPECT_GT(fitted, 0u);
        EXPECT_EQ(vertices(group(svg, "difference")), fitted);
        EXPECT_EQ(vertices(group(svg, "calculated")), fitted);
        EXPECT_EQ(count(group(svg, "observed"), "<use"), plt.size() - 2);
    }
}

TEST(Plot, ScaleOptionNamesTheAxis) {
    auto d = two_phase_dir("scales");
    for (auto [scale, label] : {std::pair{"sqrt", ">√Intensity (√counts)<"},
                                std::pair{"log", ">Intensity (counts, log scale)<"}}) {
        auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg", "--scale", scale});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(read_file(d / "two.svg").find(label), std::string::npos) << scale;
    }
}

// Without an hkl file the figure is drawn without tick marks, and the
// screen says so.
TEST(Plot, MissingHklFileGivesNoTicksAndANote) {
    auto d = scratch_dir("plot_nohkl");
    copy_fixtures(d, {"two.plt"});
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no hkl file two.hkl beside the plot file: the figure has no tick marks"),
              std::string::npos) << r.out;
    auto svg = read_file(d / "two.svg");
    EXPECT_EQ(svg.find("ticks-phase"), std::string::npos);
}

// The PNG follows the extension; size and resolution set its pixels.
TEST(Plot, PngSizeAndResolution) {
    auto d = two_phase_dir("png");
    auto r = run_program(d, PLOT, {"two.plt", "--size", "8", "5", "--dpi", "50"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto png = read_file(d / "two.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 400u);
    EXPECT_EQ(be32(20), 250u);
}

TEST(Plot, HelpDescribesTheOptions) {
    auto r = run_program(fs::temp_directory_path(), PLOT, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (auto opt : {"--range", "--scale", "--size", "--dpi", "--output", "--hkl"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

namespace {

struct FaultCase {
    std::string name;
    std::string plt;                  // the plot file's text ("" = the fixture)
    std::string hkl;                  // the hkl file's text ("" = the fixture)
    std::vector<std::string> args;    // after the plot file name
    std::string message;              // expected in the output
};

std::string fixture_text(const std::string& name) { return read_file(fixture(name)); }

std::string cut_lines(const std::string& text, size_t keep) {
    auto lines = lines_of(text);
    std::string out;
    for (size_t i = 0; i < keep && i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

std::string replace_line(const std::string& text, size_t lineno, const std::string& with) {
    auto lines = lines_of(text);
    lines.at(lineno - 1) = with;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PlotFaults : public ::testing::TestWithParam<FaultCase> {};

}  // namespace

// Every fault names the file and line, ends with status 1 and writes no figure.
TEST_P(PlotFaults, ClearMessageAndNoFigure) {
    const auto& c = GetParam();
    auto d = scratch_dir("plot_fault_" + c.name);
    write_file(d / "two.plt", c.plt.empty() ? fixture_text("two.plt") : c.plt);
    write_file(d / "two.hkl", c.hkl.empty() ? fixture_text("two.hkl") : c.hkl);
    auto args = c.args;
    args.insert(args.begin(), {"two.plt", "-o", "two.svg"});
    auto r = run_program(d, PLOT, args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(d / "two.svg"));
    for (const auto& e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().rfind(".korvan-plot", 0), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlotFaults,
    ::testing::Values(
        FaultCase{"notplot", fixture_text("two.hkl"), "", {},
                  "two.plt, line 2: not a korvan plot file: the header line does not begin with KOR"},
        FaultCase{"titleonly", "A title\n", "", {},
                  "two.plt, line 2: not a korvan plot file: the file ends after the title line"},
        FaultCase{"cut", cut_lines(fixture_text("two.plt"), 300), "", {},
                  "two.plt, line 301: the file is cut off: the header line announces 401 points, the file ends after 298"},
        FaultCase{"short_line", replace_line(fixture_text("two.plt"), 40, "     23.7000         100."), "", {},
                  "two.plt, line 40: a point line holds 2 values, not 5"},
        FaultCase{"asterisks",
                  replace_line(fixture_text("two.plt"), 41, "     23.8000 ************         100.           0.         100."),
                  "", {}, "two.plt, line 41: the observed intensity overflowed its field"},
        FaultCase{"badhkl", "", replace_line(fixture_text("two.hkl"), 5, "     3   2   1     29.3000"), {},
                  "two.hkl, line 5: a reflection line is 26 characters long; the heading announces lines of 78"},
        FaultCase{"hkl_asterisks", "",
                  replace_line(fixture_text("two.hkl"), 6, "     4   2   2     29.3800     28.2823      0.1800       0   0   1  -1********"), {},
                  "two.hkl, line 6: the multiplicity overflowed its field"},
        FaultCase{"hkl_phase_zero", "",
                  replace_line(fixture_text("two.hkl"), 6, "     4   0   2     29.3800     28.2823      0.1800       0   0   1  -1       2"), {},
                  "two.hkl, line 6: the phase number 0 is not positive"},
        FaultCase{"negative_count", "A title\nKOR        20.0000      0.1000        60.0000         295.00        -3\n", "",
                  {}, "two.plt, line 2: the number of points is not a whole number of 0 or more (-3)"},
        FaultCase{"no_points", "A title\nKOR        20.0000      0.1000        60.0000         295.00         0\n", "",
                  {}, "two.plt, line 2: the plot file holds no points"},
        FaultCase{"emptyrange", "", "", {"--range", "70", "80"},
                  "two.plt: no measured point lies between 2-theta 70 and 80; the file covers 20 to 60"}),
    [](const auto& case_info) { return case_info.param.name; });

TEST(Plot, EmptyFileIsNotAPlotFile) {
    auto d = scratch_dir("plot_empty");
    write_file(d / "two.plt", "");
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("two.plt, line 1: not a korvan plot file: the file is empty"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(d / "two.svg"));
}

TEST(Plot, OutputMustBePngOrSvg) {
    auto d = two_phase_dir("ext");
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.pdf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("two.pdf: the output file must end in .png or .svg"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(d / "two.pdf"));
}

// Options out of their range are refused before anything is read.
TEST(Plot, OptionsOutOfRangeAreUsageErrors) {
    auto d = two_phase_dir("options");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--range", "50", "40"}, "--range: FROM must be smaller than TO"},
        {{"--range", "nan", "40"}, "--range: FROM must be smaller than TO"},
        {{"--size", "0", "5"}, "--size: width and height must lie between 0 and 100 inches"},
        {{"--dpi", "5"}, "--dpi: the resolution must lie between 10 and 2400"},
        {{"--size", "100", "50", "--dpi", "2400"}, "pixels is too large; at most 20000 pixels a side"},
        {{"--scale", "cube"}, "invalid choice: 'cube'"},
    };
    for (const auto& [opts, message] : cases) {
        auto args = opts;
        args.insert(args.begin(), "two.plt");
        auto r = run_program(d, PLOT, args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(d / "two.png")) << message;
    }
}

// Indices that fill their four columns are still read apart.
TEST(Plot, WideIndicesAreReadByTheirColumns) {
    auto d = two_phase_dir("wide");
    write_file(d / "two.hkl",
               replace_line(read_file(d / "two.hkl"), 11,
                            "     9   1   1     34.2000     20.3789      0.1600    -100-100 999   0      12"));
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(group(read_file(d / "two.svg"), "ticks-phase-1"), "<path"), 8u);
}

namespace {

// The (x, y) vertices of every path of a group, one list per path.
std::vector<std::vector<std::pair<double, double>>> paths(const std::string& body) {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (auto p = body.find(" d=\""); p != std::string::npos; p = body.find(" d=\"", p + 4)) {
        auto end = body.find('"', p + 4);
        const auto t = fields_of(body.substr(p + 4, end - p - 4));
        std::vector<std::pair<double, double>> v;
        for (size_t i = 0; i + 2 < t.size(); ++i)
            if (t[i] == "M" || t[i] == "L")
                v.emplace_back(std::atof(t[i + 1].c_str()), std::atof(t[i + 2].c_str()));
        out.push_back(v);
    }
    return out;
}

}  // namespace

// The second wavelength component's ticks are the short ones: sorted by
// their place, each tick of the first row is long where the hkl file's
// reflection of that rank is of the first component and 0.7 times as long
// where it is of the second (a tick reaches 0.3 row heights down and 0.3 up,
// or 0.12 up for the second component).
TEST(Plot, SecondComponentTicksAreTheShortOnes) {
    auto d = two_phase_dir("short");
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto ticks = paths(group(read_file(d / "two.svg"), "ticks-phase-1"));
    std::vector<std::pair<double, int>> refl;  // 2-theta and component of phase 1's main reflections
    const auto lines = lines_of(read_file(d / "two.hkl"));
    for (size_t i = 2; i < lines.size(); ++i) {
        const auto f = fields_of(lines[i]);
        if (f.size() >= 11 && f[1] == "1" && f[9] == "0") refl.emplace_back(std::atof(f[3].c_str()), std::atoi(f[2].c_str()));
    }
    ASSERT_EQ(ticks.size(), refl.size());
    std::sort(refl.begin(), refl.end());
    std::vector<std::pair<double, double>> drawn;  // x and length
    for (const auto& t : ticks) {
        ASSERT_EQ(t.size(), 2u);
        drawn.emplace_back(t[0].first, std::abs(t[1].second - t[0].second));
    }
    std::sort(drawn.begin(), drawn.end());
    double longest = 0;
    for (const auto& t : drawn) longest = std::max(longest, t.second);
    int seconds = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const double want = refl[i].second == 2 ? 0.7 * longest : longest;
        seconds += refl[i].second == 2;
        EXPECT_NEAR(drawn[i].second, want, 0.01 * longest) << "tick " << i << " at " << refl[i].first;
    }
    EXPECT_GT(seconds, 0);
}

// On the square-root scale the difference curve is sqrt(obs) - sqrt(calc)
// at every fitted point: its drawn heights are one straight-line function of
// those values (the axis' scale and offset), to the drawing's precision.
TEST(Plot, SqrtScaleDrawsTheDifferenceOfTheRoots) {
    auto d = two_phase_dir("sqrtdiff");
    auto r = run_program(d, PLOT, {"two.plt", "-o", "two.svg", "--scale", "sqrt"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<double> want;
    const auto lines = lines_of(read_file(d / "two.plt"));
    for (size_t i = 2; i < lines.size(); ++i) {
        const auto f = fields_of(lines[i]);
        if (f.size() != 5) continue;
        const double obs = std::atof(f[1].c_str()), calc = std::atof(f[2].c_str());
        if (calc == 0 && std::atof(f[3].c_str()) == 0 && std::atof(f[4].c_str()) == 0) continue;
        want.push_back(std::sqrt(std::max(obs, 0.0)) - std::sqrt(std::max(calc, 0.0)));
    }
    std::vector<double> y;
    for (const auto& p : paths(group(read_file(d / "two.svg"), "difference")))
        for (const auto& v : p) y.push_back(v.second);
    ASSERT_EQ(y.size(), want.size());
    // Least-squares line y = a + b want, then the largest residual.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
        sx += want[i], sy += y[i], sxx += want[i] * want[i], sxy += want[i] * y[i];
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
    double worst = 0, lo = y[0], hi = y[0];
    for (size_t i = 0; i < y.size(); ++i) {
        worst = std::max(worst, std::abs(y[i] - (a + b * want[i])));
        lo = std::min(lo, y[i]), hi = std::max(hi, y[i]);
    }
    EXPECT_LT(b, 0.0);  // up on the page is down in SVG coordinates
    EXPECT_LT(worst, 1e-3 * (hi - lo)) << "the difference curve is not sqrt(obs) - sqrt(calc)";
}
