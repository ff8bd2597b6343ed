// korvan-export: the extracted intensities of a phase given back (HKLF 4,
// instruction stub, CIF read with gemmi), the sharing of overlap groups, the
// four-index list of a modulated phase, and the faults of its input files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tool_run.h"

namespace fs = std::filesystem;
using namespace korvan_test;

namespace {

const std::string EXPORT = KORVAN_EXPORT_BIN;
const std::string GEMMI_PYTHON = "/usr/bin/python3";

// One record of an intensity file.
struct Refl {
    int iq, h, k, l, m, mult;
    double tth, lp, inten, sig;
    int code;
};

// The intensity file as korvan writes it.
std::string intensity_file(const std::vector<Refl>& rs, bool modulated) {
    std::string t = modulated ? " No. Co.     h   k   l   n  Mult   2-Theta     Lopo     Intensity      sigma   R\n"
                              : " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R\n";
    char buf[160];
    int n = 0;
    for (const auto& r : rs) {
        ++n;
        if (modulated)
            std::snprintf(buf, sizeof buf, "%4d%4d  %4d%4d%4d%4d%6d%10.4f%10.4f%13.4f%12.4f%3d\n", n, r.iq, r.h, r.k,
                          r.l, r.m, r.mult, r.tth, r.lp, r.inten, r.sig, r.code);
        else
            std::snprintf(buf, sizeof buf, "%4d%4d  %4d%4d%4d%6d%10.4f%10.4f%13.4f%12.4f%3d\n", n, r.iq, r.h, r.k,
                          r.l, r.mult, r.tth, r.lp, r.inten, r.sig, r.code);
        t += buf;
    }
    return t;
}

// An INPUT file with the given phase blocks (each from its PHS line on).
std::string input_file(const std::vector<std::string>& phases) {
    std::string t =
        "TIT> Export test run\n"
        "COD> 3 1 0 0 0 0 0 1 0\n"
        "FIT> 10 0.1 1 1 1 1 1 1 1 1\n"
        "DAT> run.dat\n"
        "! a comment line between the keyword lines\n"
        "BAC> 100 0 0 0 0 0\n"
        "WVL> 1.5406 1.5444 0.5\n"
        "THE> 10 80 0 0 0\n"
        "COR> 3 0 0 0\n"
        "GLB> 1 0 0 1 0 0 0 0 0 0\n";
    for (const auto& p : phases) t += p;
    return t;
}

std::string phase_block(const std::string& phs, const std::string& spg, const std::string& intfile,
                        const std::string& met, const std::string& wav = "") {
    std::string t = "PHS> " + phs + "\n";
    if (!spg.empty()) t += "SPG> " + spg + "\n";
    t += "INT> " + intfile + "\nMET> " + met + "\n";
    if (!wav.empty()) t += "WAV> " + wav + "\n";
    t += "PRO> 0 0 0\nHWB> 0.01 -0.005 0.006\nPAR> 0 0 0 1 1 1 0 0 0 1 0 0 1 0 0 1\n";
    return t;
}

constexpr double LAMBDA1 = 1.5406, LAMBDA2 = 1.5444;
constexpr double PI = 3.14159265358979323846;

double two_theta(double d, double lambda) { return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / PI; }

double lopo(double tth) {
    double t = tth * PI / 360.0, c2 = std::cos(2 * t);
    return (1 + c2 * c2) / (std::sin(t) * std::sin(t) * std::cos(t));
}

// Deterministic values in [0, 1).
double unit_noise(int h, int k, int l, int salt) {
    double x = std::sin(h * 12.9898 + k * 78.233 + l * 37.719 + salt * 4.1414) * 43758.5453;
    return x - std::floor(x);
}

// What read_cif.py prints, by item.
struct CifSeen {
    std::vector<double> cell;
    double wavelength = 0;
    std::vector<std::string> spacegroup, patterson;
    std::map<std::tuple<int, int, int>, std::vector<double>> refl;  // F2, sigma, d, d from the cell
    size_t rows = 0;
};

CifSeen read_cif(const fs::path& dir, const std::string& cif) {
    auto r = run_program(dir, GEMMI_PYTHON, {std::string(KORVAN_TEST_DIR) + "/read_cif.py", cif});
    EXPECT_EQ(r.status, 0) << r.out;
    CifSeen s;
    for (const auto& line : lines_of(r.out)) {
        auto f = fields_of(line);
        if (f.empty()) continue;
        if (f[0] == "cell")
            for (size_t i = 1; i < f.size(); ++i) s.cell.push_back(std::atof(f[i].c_str()));
        else if (f[0] == "wavelength")
            s.wavelength = std::atof(f[1].c_str());
        else if (f[0] == "spacegroup")
            s.spacegroup.assign(f.begin() + 1, f.end());
        else if (f[0] == "patterson")
            s.patterson.assign(f.begin() + 1, f.end());
        else if (f[0] == "refl" && f.size() == 8) {
            ++s.rows;
            auto key = std::make_tuple(std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), std::atoi(f[3].c_str()));
            s.refl[key] = {std::atof(f[4].c_str()), std::atof(f[5].c_str()), std::atof(f[6].c_str()),
                           std::atof(f[7].c_str())};
        }
    }
    return s;
}

// The HKLF 4 lines: h, k, l, F2, sigma, read by their columns.
struct HklfLine {
    int h, k, l;
    double f2, sig;
};

std::vector<HklfLine> read_hklf(const std::string& text, bool& columns_ok) {
    std::vector<HklfLine> v;
    columns_ok = true;
    for (const auto& line : lines_of(text)) {
        if (line.size() != 28) columns_ok = false;
        if (line.size() < 28) continue;
        v.push_back({std::atoi(line.substr(0, 4).c_str()), std::atoi(line.substr(4, 4).c_str()),
                     std::atoi(line.substr(8, 4).c_str()), std::atof(line.substr(12, 8).c_str()),
                     std::atof(line.substr(20, 8).c_str())});
    }
    return v;
}

// A tetragonal body-centred phase: every reflection up to 2-theta 70 with
// its true intensity, the refined value within its standard deviation, and
// the reflections that coincide for every cell (same h^2 + k^2 and l) fixed
// at zero with their intensity lumped into the first, as the refinement
// leaves them.
struct Truth {
    std::vector<Refl> records;
    std::map<std::tuple<int, int, int>, std::pair<double, double>> expected;  // F2, its sd
};

int mult_4mmm(int h, int k, int l) {
    int zeros = (h == 0) + (k == 0) + (l == 0);
    if (h == 0 && k == 0) return 2;
    if (l == 0) return (k == 0 || h == k) ? 4 : 8;
    if (k == 0 || h == k) return 8;
    return zeros == 0 ? 16 : 8;
}

Truth tetragonal_truth() {
    const double a = 9.5, c = 7.3;
    struct R {
        int h, k, l, mult;
        double d, truth;
    };
    std::vector<R> list;
    for (int h = 0; h <= 12; ++h)
        for (int k = 0; k <= h; ++k)
            for (int l = 0; l <= 12; ++l) {
                if (h + k + l == 0 || (h + k + l) % 2 != 0) continue;
                double d = 1.0 / std::sqrt((h * h + k * k) / (a * a) + l * l / (c * c));
                if (LAMBDA2 / (2 * d) >= 1 || two_theta(d, LAMBDA2) > 70.0) continue;
                list.push_back({h, k, l, mult_4mmm(h, k, l), d, 100.0 + 900.0 * unit_noise(h, k, l, 1)});
            }
    Truth t;
    std::map<std::pair<int, int>, size_t> first;  // (h^2 + k^2, l) -> first reflection
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& r = list[i];
        auto key = std::make_pair(r.h * r.h + r.k * r.k, r.l);
        if (!first.count(key)) first[key] = i;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& r = list[i];
        size_t j = first[{r.h * r.h + r.k * r.k, r.l}];
        double tth = two_theta(r.d, LAMBDA1), lp = lopo(tth);
        double inten = 0, sig = 0;
        int code = 0;
        if (j == i) {
            // The whole group's intensity goes to its first member.
            double msum = 0, isum = 0;
            for (const auto& o : list)
                if (o.h * o.h + o.k * o.k == r.h * r.h + r.k * r.k && o.l == r.l) msum += o.mult, isum += o.mult * o.truth;
            double lumped = isum / r.mult;
            sig = 0.03 * lumped + 3.0;
            inten = lumped + sig * (1.8 * unit_noise(r.h, r.k, r.l, 2) - 0.9);
            code = 1;
            for (const auto& o : list)
                if (o.h * o.h + o.k * o.k == r.h * r.h + r.k * r.k && o.l == r.l)
                    t.expected[{o.h, o.k, o.l}] = {isum / msum, sig * r.mult / msum};
        }
        t.records.push_back({1, r.h, r.k, r.l, 0, r.mult, tth, lp, inten, sig, code});
        double tth2 = two_theta(r.d, LAMBDA2);
        t.records.push_back({2, r.h, r.k, r.l, 0, r.mult, tth2, lopo(tth2), 0.5 * inten, 0.5 * sig, code});
    }
    return t;
}

const char* TETRAGONAL_CELL = "9.5 9.5 7.3 90 90 90";

}  // namespace

// The refined intensities of a synthetic phase whose true intensities are
// known come back in the CIF within their standard deviations, coinciding
// reflections sharing their group's intensity equally; the HKLF 4 file holds
// the same values scaled, in fixed columns.
TEST(Export, KnownIntensitiesComeBackWithinTheirDeviations) {
    auto d = scratch_dir("export_truth");
    auto truth = tetragonal_truth();
    write_file(d / "run.inp", input_file({phase_block("Tet I 5 0 0 1000", "I,41/A,2/M,2/D,2", "tet.int", TETRAGONAL_CELL)}));
    write_file(d / "tet.int", intensity_file(truth.records, false));
    auto r = run_program(d, EXPORT, {"run.inp", "--overlap", "0"});
    ASSERT_EQ(r.status, 0) << r.out;

    auto seen = read_cif(d, "run_ph1.cif");
    ASSERT_GT(truth.expected.size(), 30u);
    EXPECT_EQ(seen.rows, truth.expected.size());
    size_t coinciding = 0;
    for (const auto& [hkl, want] : truth.expected) {
        auto it = seen.refl.find(hkl);
        ASSERT_NE(it, seen.refl.end()) << std::get<0>(hkl) << " " << std::get<1>(hkl) << " " << std::get<2>(hkl);
        const auto& got = it->second;
        EXPECT_NEAR(got[0], want.first, want.second) << std::get<0>(hkl) << std::get<1>(hkl) << std::get<2>(hkl);
        EXPECT_NEAR(got[1], want.second, 1e-3 * want.second + 1e-4);
        EXPECT_NEAR(got[2], got[3], 1e-4 * got[3]);
        if (std::abs(want.second - (0.03 * want.first + 3.0)) > 1e-6 * want.second) ++coinciding;
    }
    EXPECT_GT(coinciding, 0u);

    bool columns_ok = false;
    auto hklf = read_hklf(read_file(d / "run_ph1.hkl"), columns_ok);
    EXPECT_TRUE(columns_ok);
    ASSERT_EQ(hklf.size(), truth.expected.size() + 1);
    const auto& end = hklf.back();
    EXPECT_TRUE(end.h == 0 && end.k == 0 && end.l == 0 && end.f2 == 0 && end.sig == 0);
    // The largest value of the file is 9999.99.
    double top = 0, cif_top = 0;
    for (size_t i = 0; i + 1 < hklf.size(); ++i) top = std::max(top, std::max(hklf[i].f2, hklf[i].sig));
    for (const auto& [hkl, v] : seen.refl) cif_top = std::max(cif_top, std::max(v[0], v[1]));
    EXPECT_DOUBLE_EQ(top, 9999.99);
    const double scale = 9999.99 / cif_top;
    double last_d = 1e9;
    for (size_t i = 0; i + 1 < hklf.size(); ++i) {
        const auto& cif = seen.refl.at({hklf[i].h, hklf[i].k, hklf[i].l});
        EXPECT_NEAR(hklf[i].f2, cif[0] * scale, 0.02) << i;
        EXPECT_NEAR(hklf[i].sig, cif[1] * scale, 0.02) << i;
        EXPECT_LE(cif[2], last_d + 1e-9) << "not in 2-theta order at line " << i + 1;
        last_d = cif[2];
    }

    auto ins = lines_of(read_file(d / "run_ph1.ins"));
    auto has = [&](const std::string& start) {
        return std::count_if(ins.begin(), ins.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(has("CELL 1.54060 9.50000 9.50000 7.30000 90.0000 90.0000 90.0000"), 1);
    EXPECT_EQ(has("LATT 2"), 1);
    EXPECT_EQ(has("SYMM "), 7);  // 4/mmm: eight rotations, the identity not written
    EXPECT_EQ(has("HKLF 4"), 1);
    EXPECT_NE(r.out.find("records of the second wavelength component are left out"), std::string::npos) << r.out;
}

namespace {

struct SymmetryCase {
    std::string name, phs, spg, met;
    int number;             // gemmi's space-group number, 0 for none
    std::string laue, centring;
    std::string latt;       // the .ins LATT line
};
void PrintTo(const SymmetryCase& c, std::ostream* os) { *os << c.name; }
class ExportSymmetry : public ::testing::TestWithParam<SymmetryCase> {};

}  // namespace

// The CIF parses with gemmi, with the cell, the wavelength, the space group
// of the INPUT file and the Patterson symmetry of centring and Laue class.
TEST_P(ExportSymmetry, CifHoldsCellAndSymmetry) {
    const auto& c = GetParam();
    auto d = scratch_dir("export_sym_" + c.name);
    write_file(d / "run.inp", input_file({phase_block(c.phs, c.spg, "ph.int", c.met)}));
    write_file(d / "ph.int", intensity_file({{1, 1, 1, 0, 0, 4, 20.0, 30.0, 500.0, 10.0, 1},
                                             {1, 0, 1, 2, 0, 4, 30.0, 12.0, 200.0, 8.0, 1},
                                             {1, 2, 2, 0, 0, 4, 40.0, 6.0, 50.0, 4.0, 1}},
                                            false));
    auto r = run_program(d, EXPORT, {"run.inp", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto seen = read_cif(d, "out.cif");
    std::vector<double> cell;
    for (const auto& f : fields_of(c.met)) cell.push_back(std::atof(f.c_str()));
    ASSERT_EQ(seen.cell.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(seen.cell[i], cell[i], 1e-5) << i;
    EXPECT_DOUBLE_EQ(seen.wavelength, LAMBDA1);
    if (c.number == 0) {
        EXPECT_EQ(seen.spacegroup, std::vector<std::string>{"none"});
    } else {
        EXPECT_EQ(seen.spacegroup, (std::vector<std::string>{std::to_string(c.number), c.laue, c.centring}));
    }
    EXPECT_EQ(seen.patterson, (std::vector<std::string>{c.laue, c.centring, "1"}));
    EXPECT_EQ(seen.rows, 3u);
    for (const auto& [hkl, v] : seen.refl) EXPECT_NEAR(v[2], v[3], 1e-4 * v[3]);
    auto ins = read_file(d / "out.ins");
    EXPECT_NE(ins.find("\n" + c.latt + "\n"), std::string::npos) << ins;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, ExportSymmetry,
    ::testing::Values(
        SymmetryCase{"tetragonal_origin2", "Tet P 5 0 0 1000", "I,41/A,2/M,2/D,2", TETRAGONAL_CELL, 141, "4/mmm", "I",
                     "LATT 2"},
        SymmetryCase{"monoclinic_b", "Mon P 12 0 0 1000", "P,1,21/C,1", "7.1 5.2 9.3 90 104.5 90", 14, "2/m", "P",
                     "LATT 1"},
        SymmetryCase{"rhombohedral_hexagonal_axes", "Cal R 7 0 0 1000", "R,3B,2/C,,H", "4.99 4.99 17.06 90 90 120",
                     167, "-3m", "R", "LATT 3"},
        SymmetryCase{"rhombohedral_axes", "Rho P 14 0 0 1000", "R,3B,2/M,,R", "6.2 6.2 6.2 46.1 46.1 46.1", 166,
                     "-3m", "P", "LATT 1"},
        SymmetryCase{"no_symbol_cubic_f", "Cub F 11 0 0 1000", "", "5.4309 5.4309 5.4309 90 90 90", 0, "m-3m", "F",
                     "LATT 4"},
        SymmetryCase{"no_symbol_trigonal_31m", "Tri P 15 0 0 1000", "", "5.0 5.0 7.0 90 90 120", 0, "-3m", "P",
                     "LATT 1"}),
    [](const auto& case_info) { return case_info.param.name; });

// Every space-group symbol the INPUT file can name becomes a name gemmi
// knows, with the Laue class and centring korvan gives it.
TEST(Export, EverySymbolBecomesANameGemmiKnows) {
    auto r = run_program(fs::temp_directory_path(), GEMMI_PYTHON,
                      {std::string(KORVAN_TEST_DIR) + "/check_symbols.py", EXPORT, fixture("symbols.txt")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("306 symbols, 0 wrong"), std::string::npos) << r.out;
}

namespace {

// A cubic primitive phase with hand-placed reflections: FWHM near 2-theta 40
// is about 0.08 degrees (U, V, W of phase_block).
std::vector<Refl> cubic_overlaps() {
    return {
        {1, 1, 0, 0, 0, 6, 20.00, 30.0, 400.0, 10.0, 1},  // alone
        {1, 3, 3, 3, 0, 8, 30.00, 10.0, 800.0, 20.0, 1},  // (3 3 3) and (5 1 1) always coincide:
        {1, 5, 1, 1, 0, 24, 30.00, 10.0, 0.0, 0.0, 0},    //   the second fixed at zero
        {1, 2, 1, 0, 0, 24, 40.00, 5.0, 300.0, 9.0, 1},   // 0.02 apart: one group at the default
        {1, 2, 1, 1, 0, 24, 40.02, 4.0, 100.0, 6.0, 1},   //   fraction, two at a small one
        {1, 2, 2, 0, 0, 12, 50.00, 3.0, 0.0, 0.0, 0},     // fixed and alone: left out
        {2, 1, 0, 0, 0, 6, 20.05, 30.0, 200.0, 5.0, 1},   // second component: left out
    };
}

struct ShareCase {
    std::string name;
    std::vector<std::string> args;
    // Expected F2 and sd of each exported reflection.
    std::map<std::tuple<int, int, int>, std::pair<double, double>> want;
};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }
class ExportSharing : public ::testing::TestWithParam<ShareCase> {};

// Weighted share of a group: the sum of multiplicity x Lorentz-polarisation x
// intensity over the group, divided by the sum of the weights; its sd alike.
std::pair<double, double> shared(std::vector<std::tuple<double, double, double>> members) {  // weight, I, sd
    double w = 0, s = 0, v = 0;
    for (auto [wi, ii, si] : members) w += wi, s += wi * ii, v += wi * wi * si * si;
    return {s / w, std::sqrt(v) / w};
}

const std::pair<double, double> GROUP_333 = shared({{8 * 10.0, 800, 20}, {24 * 10.0, 0, 0}});
const std::pair<double, double> GROUP_210 = shared({{24 * 5.0, 300, 9}, {24 * 4.0, 100, 6}});

}  // namespace

// Overlap groups are shared equally (the same F2 for every member, the
// group's total kept); the overlap fraction sets which reflections group.
TEST_P(ExportSharing, GroupsShareTheirIntensityEqually) {
    const auto& c = GetParam();
    auto d = scratch_dir("export_share_" + c.name);
    write_file(d / "run.inp", input_file({phase_block("Cub P 11 0 0 1000", "", "cub.int", "5 5 5 90 90 90")}));
    write_file(d / "cub.int", intensity_file(cubic_overlaps(), false));
    auto args = c.args;
    args.insert(args.begin(), "run.inp");
    auto r = run_program(d, EXPORT, args);
    ASSERT_EQ(r.status, 0) << r.out;
    auto seen = read_cif(d, "run_ph1.cif");
    EXPECT_EQ(seen.rows, c.want.size());
    for (const auto& [hkl, w] : c.want) {
        auto it = seen.refl.find(hkl);
        ASSERT_NE(it, seen.refl.end()) << std::get<0>(hkl) << std::get<1>(hkl) << std::get<2>(hkl);
        EXPECT_NEAR(it->second[0], w.first, 1e-4 * w.first + 1e-4) << std::get<0>(hkl) << std::get<1>(hkl) << std::get<2>(hkl);
        EXPECT_NEAR(it->second[1], w.second, 1e-4 * w.second + 1e-4);
    }
    EXPECT_NE(r.out.find("1 reflections in groups without a refined intensity are left out"), std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, ExportSharing,
    ::testing::Values(ShareCase{"default",
                                {},
                                {{{1, 0, 0}, {400, 10}},
                                 {{3, 3, 3}, GROUP_333},
                                 {{5, 1, 1}, GROUP_333},
                                 {{2, 1, 0}, GROUP_210},
                                 {{2, 1, 1}, GROUP_210}}},
                      ShareCase{"small_fraction",
                                {"--overlap", "0.1"},
                                {{{1, 0, 0}, {400, 10}},
                                 {{3, 3, 3}, GROUP_333},
                                 {{5, 1, 1}, GROUP_333},
                                 {{2, 1, 0}, {300, 9}},
                                 {{2, 1, 1}, {100, 6}}}}),
    [](const auto& case_info) { return case_info.param.name; });

// A modulated phase: main reflections in the HKLF 4 file and the CIF, every
// reflection with its satellite order in the four-index list, on one scale.
TEST(Export, ModulatedPhaseWritesAFourIndexList) {
    auto d = scratch_dir("export_mod");
    write_file(d / "run.inp",
               input_file({phase_block("Cub P 11 0 0 1000", "", "cub.int", "5 5 5 90 90 90"),
                           phase_block("Mod P 5 1 1 1000", "", "mod.int", "3.0 3.0 2.93 90 90 90", "0 0 0.1")}));
    std::vector<Refl> rs = {
        {1, 0, 0, 1, -1, 2, 29.30, 28.4, 120.0, 4.0, 1}, {1, 0, 0, 1, 0, 2, 30.50, 26.1, 900.0, 12.0, 1},
        {2, 0, 0, 1, 0, 2, 30.58, 26.0, 450.0, 6.0, 1},  {1, 0, 0, 1, 1, 2, 31.70, 24.0, 80.0, 3.0, 1},
        {1, 1, 0, 1, 0, 8, 47.00, 10.0, 1500.0, 20.0, 1},
    };
    write_file(d / "mod.int", intensity_file(rs, true));
    auto r = run_program(d, EXPORT, {"run.inp", "--phase", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("2 main reflections and 2 satellites"), std::string::npos) << r.out;

    bool columns_ok = false;
    auto hklf = read_hklf(read_file(d / "run_ph2.hkl"), columns_ok);
    EXPECT_TRUE(columns_ok);
    ASSERT_EQ(hklf.size(), 3u);
    const double scale = 9999.99 / 1500.0;
    EXPECT_EQ(std::make_tuple(hklf[0].h, hklf[0].k, hklf[0].l), std::make_tuple(0, 0, 1));
    EXPECT_NEAR(hklf[0].f2, 900 * scale, 0.006);
    EXPECT_NEAR(hklf[1].f2, 9999.99, 0.006);

    auto four = lines_of(read_file(d / "run_ph2_4d.hkl"));
    ASSERT_EQ(four.size(), 4u);
    const int order[4] = {-1, 0, 1, 0};
    const double f2[4] = {120, 900, 80, 1500}, sd[4] = {4, 12, 3, 20};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(four[i].size(), 32u) << four[i];
        EXPECT_EQ(std::atoi(four[i].substr(12, 4).c_str()), order[i]) << four[i];
        EXPECT_NEAR(std::atof(four[i].substr(16, 8).c_str()), f2[i] * scale, 0.006) << four[i];
        EXPECT_NEAR(std::atof(four[i].substr(24, 8).c_str()), sd[i] * scale, 0.006) << four[i];
    }
    auto cif = read_file(d / "run_ph2.cif");
    EXPECT_NE(cif.find("_cell_wave_vector_z 0.1\n"), std::string::npos);
    auto seen = read_cif(d, "run_ph2.cif");
    EXPECT_EQ(seen.rows, 2u);
}

namespace {

struct ExportFault {
    std::string name;
    std::string intensity;           // the text of cub.int
    std::vector<std::string> args;   // after the INPUT file
    std::string message;
};
void PrintTo(const ExportFault& c, std::ostream* os) { *os << c.name; }
class ExportFaults : public ::testing::TestWithParam<ExportFault> {};

std::string good_cubic() { return intensity_file(cubic_overlaps(), false); }

std::string with_line(const std::string& text, size_t lineno, const std::string& line) {
    auto lines = lines_of(text);
    lines.at(lineno - 1) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

// Every fault names its file (and line), ends with status 1 and writes nothing.
TEST_P(ExportFaults, ClearMessageAndNoFiles) {
    const auto& c = GetParam();
    auto d = scratch_dir("export_fault_" + c.name);
    write_file(d / "run.inp",
               input_file({phase_block("Cub P 11 0 0 1000", "", "cub.int", "5 5 5 90 90 90"),
                           phase_block("Mod P 5 1 1 1000", "", "cub.int", "3.0 3.0 2.93 90 90 90", "0 0 0.1")}));
    if (c.intensity != "none") write_file(d / "cub.int", c.intensity);
    write_file(d / "run.hkl", "the run's own hkl file\n");
    auto args = c.args;
    args.insert(args.begin(), "run.inp");
    auto r = run_program(d, EXPORT, args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "run.hkl"), "the run's own hkl file\n");
    for (const auto& e : fs::directory_iterator(d)) {
        auto n = e.path().filename().string();
        EXPECT_TRUE(n == "run.inp" || n == "cub.int" || n == "run.hkl") << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExportFaults,
    ::testing::Values(
        ExportFault{"modulated_record_count", good_cubic(), {"--phase", "2"},
                    "cub.int, line 2: a record holds 11 numbers; a record of a modulated phase holds 12"},
        ExportFault{"asterisks", with_line(good_cubic(), 3, "   2   1     3   3   3     8   30.0000   10.0000 ************     20.0000  1"),
                    {}, "cub.int, line 3: a value overflowed its field"},
        ExportFault{"not_a_number", with_line(good_cubic(), 4, "   3   1     5   1   1    24   30.0000   10.0000       0.0000      x.0000  0"),
                    {}, "cub.int, line 4: 'x.0000' is not a number"},
        ExportFault{"missing_file", "none", {}, "cub.int: cannot be read"},
        ExportFault{"no_such_phase", good_cubic(), {"--phase", "3"}, "run.inp: there is no phase 3; the INPUT file has 2"},
        ExportFault{"replaces_run_file", good_cubic(), {"-o", "run"},
                    "run.hkl: the output would replace run.hkl, a file of the run; choose another name with -o"}),
    [](const auto& case_info) { return case_info.param.name; });

// An INPUT file that lacks a line the reader needs names it.
TEST(Export, MissingInputLineIsNamed) {
    auto d = scratch_dir("export_noline");
    write_file(d / "run.inp", "TIT> only a title\nCOD> 3 1 0 0 0 0 0 1 0\n");
    auto r = run_program(d, EXPORT, {"run.inp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("run.inp: the line \"FIT> ...\" is missing"), std::string::npos) << r.out;
}

TEST(Export, HelpSaysWhatIsExported) {
    auto r = run_program(fs::temp_directory_path(), EXPORT, {"--help"});
    EXPECT_EQ(r.status, 0);
    // The text as words, whatever width it was wrapped to.
    std::string words;
    for (const auto& w : fields_of(r.out)) words += w + " ";
    for (auto s : {"--overlap", "--phase", "--intensity", "--output", "HKLF 4", "CIF", "shared equally"})
        EXPECT_NE(words.find(s), std::string::npos) << s;
}

// A file the INPUT file names (here the measured pattern) is never replaced.
TEST(Export, NeverReplacesAFileTheInputFileNames) {
    auto d = scratch_dir("export_named");
    auto inp = input_file({phase_block("Cub P 11 0 0 1000", "", "cub.int", "5 5 5 90 90 90")});
    inp.replace(inp.find("DAT> run.dat"), 12, "DAT> meas.cif");
    write_file(d / "run.inp", inp);
    write_file(d / "cub.int", good_cubic());
    write_file(d / "meas.cif", "measured pattern\n");
    auto r = run_program(d, EXPORT, {"run.inp", "-o", "meas"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("meas.cif: the output would replace"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "meas.cif"), "measured pattern\n");
    EXPECT_FALSE(fs::exists(d / "meas.hkl"));
}

// The intensity file is looked for where korvan opens it, in the current
// folder, and beside the INPUT file when it is not there.
TEST(Export, IntensityFileFromTheCurrentFolderFirst) {
    auto d = scratch_dir("export_where");
    fs::create_directories(d / "run");
    write_file(d / "run" / "run.inp", input_file({phase_block("Cub P 11 0 0 1000", "", "cub.int", "5 5 5 90 90 90")}));
    auto one = cubic_overlaps();
    one.resize(1);
    write_file(d / "run" / "cub.int", intensity_file(one, false));
    auto r = run_program(d, EXPORT, {"run/run.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_cif(d, "run_ph1.cif").rows, 1u);
    write_file(d / "cub.int", good_cubic());
    r = run_program(d, EXPORT, {"run/run.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_cif(d, "run_ph1.cif").rows, 5u);
}

// A negative intensity sets the scale when it is the larger in magnitude:
// F2 of 1000 and -5000 are scaled by 999.99 / 5000 so that the negative
// value fills its F8.2 field with a leading blank ("-999.99"); the positive
// one becomes 199.998, written 200.00.
TEST(Export, ANegativeIntensityCanSetTheHklfScale) {
    auto d = scratch_dir("export_negative");
    write_file(d / "run.inp", input_file({phase_block("Cub P 11 0 0 1000", "", "cub.int", "5 5 5 90 90 90")}));
    const double lp1 = lopo(two_theta(5.0, LAMBDA1)), lp2 = lopo(two_theta(5.0 / std::sqrt(2.0), LAMBDA1));
    write_file(d / "cub.int", intensity_file({{1, 1, 0, 0, 0, 6, two_theta(5.0, LAMBDA1), lp1, 1000.0, 10.0, 1},
                                              {1, 1, 1, 0, 0, 12, two_theta(5.0 / std::sqrt(2.0), LAMBDA1), lp2,
                                               -5000.0, 50.0, 1}},
                                             false));
    auto r = run_program(d, EXPORT, {"run.inp", "--overlap", "0"});
    ASSERT_EQ(r.status, 0) << r.out;
    bool columns_ok = false;
    auto hklf = read_hklf(read_file(d / "run_ph1.hkl"), columns_ok);
    EXPECT_TRUE(columns_ok);
    ASSERT_EQ(hklf.size(), 3u);
    EXPECT_NEAR(hklf[0].f2, 200.00, 0.006);
    EXPECT_NEAR(hklf[0].sig, 2.00, 0.006);
    EXPECT_NEAR(hklf[1].f2, -999.99, 0.006);
    EXPECT_NEAR(hklf[1].sig, 10.00, 0.006);
    const auto lines = lines_of(read_file(d / "run_ph1.hkl"));
    EXPECT_EQ(lines.at(1).substr(12, 8), " -999.99");
}
