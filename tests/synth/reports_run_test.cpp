// The reports of whole runs: after a short real refinement of a synthetic
// pattern, the CYCLE file (80 and 132 columns, odd and even numbers of
// parameters, a refinement that converged early and one that ran all its
// cycles), the final listing and the plot file are compared with files
// written here from their layouts.  The numbers of the expected files come
// from elsewhere than the file under test: the cycle tables the close-out
// prints on the screen, the INPUT file and the data file; the derived ones
// (half-widths, cell volume, background, chi-square) are computed here.
// Numbers are compared within the last printed digit (the screen shows
// fewer digits than some files); every other character must be the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "synth/runcase.h"

namespace {

namespace fs = std::filesystem;
using korvan_test::lines_of;
using korvan_test::read_file;
using synth_run::Case;
using synth_run::trim;

// ---------------------------------------------------------------- fields
// The fields of the layouts, as the program's number formats define them.
std::string stars(int w) { return std::string(size_t(w), '*'); }

std::string fmt_e(double v, int w, int d);

// Fw.d; a value too large for the fixed form takes Ew.(w-6) in its field.
std::string fmt_f(double v, int w, int d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", d, std::abs(v));
    std::string s = b;
    if (s.rfind("0.", 0) == 0) s = s.substr(1);
    if (d == 0) s += ".";
    bool zero = s.find_first_of("123456789") == std::string::npos;
    if (v < 0 && !zero) s = "-" + s;
    if (int(s.size()) > w) return w >= 7 ? fmt_e(v, w, w - 6) : stars(w);
    return std::string(size_t(w) - s.size(), ' ') + s;
}

std::string fmt_i(long v, int w) {
    std::string s = std::to_string(v);
    if (int(s.size()) > w) return stars(w);
    return std::string(size_t(w) - s.size(), ' ') + s;
}

std::string fmt_e(double v, int w, int d) {
    if (v == 0) {
        std::string s = "." + std::string(size_t(d), '0') + "E+00";
        return std::string(size_t(w) - s.size(), ' ') + s;
    }
    int e = int(std::floor(std::log10(std::abs(v)))) + 1;
    double m = std::abs(v) / std::pow(10.0, e);
    double r = std::round(m * std::pow(10.0, d)) / std::pow(10.0, d);
    if (r >= 1.0) {
        r /= 10;
        ++e;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", d, r);
    std::string s = std::string(b).substr(1);
    char x[16];
    std::snprintf(x, sizeof x, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    s = (v < 0 ? "-" : "") + s + x;
    if (int(s.size()) > w) return stars(w);
    return std::string(size_t(w) - s.size(), ' ') + s;
}

std::string fmt_g(double v, int w, int d) {
    int e = 0;
    if (v != 0) {
        e = int(std::floor(std::log10(std::abs(v)))) + 1;
        if (std::round(std::abs(v) / std::pow(10.0, e - d)) >= std::pow(10.0, d)) ++e;
    }
    if (e >= 0 && e <= d) return fmt_f(v, w - 4, d - e) + "    ";
    return fmt_e(v, w, d);
}

std::string pad(const std::string& s, size_t n) { return s.size() >= n ? s.substr(0, n) : s + std::string(n - s.size(), ' '); }

// ---------------------------------------------------------------- comparing
// A number field of an expected line: its columns (with the blanks before
// it) and value.
struct Field {
    size_t b, e;
    double v;
    int dec;
    bool exp;
};

std::vector<Field> fields(const std::string& l) {
    std::vector<Field> out;
    static const std::regex num(R"(-?[0-9]*\.?[0-9]+(E[-+][0-9]{2})?\.?)");
    for (auto it = std::sregex_iterator(l.begin(), l.end(), num); it != std::sregex_iterator(); ++it) {
        size_t b = size_t(it->position()), e = b + size_t(it->length());
        // Digits inside a word (c0, t1, q2, 2-Theta) are text.
        if (b > 0 && std::isalpha(static_cast<unsigned char>(l[b - 1]))) continue;
        if (e < l.size() && (std::isalpha(static_cast<unsigned char>(l[e])) || l[e] == '-')) continue;
        std::string t = it->str();
        Field f{b, e, std::atof(t.c_str()), 0, t.find('E') != std::string::npos};
        size_t dot = t.find('.');
        if (dot != std::string::npos && !f.exp) f.dec = int(t.size() - dot - 1);
        while (f.b > 0 && l[f.b - 1] == ' ') --f.b;
        out.push_back(f);
    }
    return out;
}

// Whether ACTUAL is EXPECTED with its numbers within tolerance: the larger
// of ABS, REL times the value and 1.01 units of the expected last digit
// (exponent forms: 1e-3 relative).  LOOSE lines (by index) take their own
// absolute and relative tolerance for the fields from a column on.
// Reports the first difference.
struct LooseFrom {
    size_t col;
    double abs, rel;
};
using Loose = std::map<size_t, LooseFrom>;
::testing::AssertionResult same_layout(const std::string& actual, const std::string& expected, double abs_tol,
                                       double rel_tol, const Loose& loose = {}) {
    const auto a = lines_of(actual), x = lines_of(expected);
    for (size_t i = 0; i < std::max(a.size(), x.size()); ++i) {
        const std::string al = i < a.size() ? a[i] : "<none>", xl = i < x.size() ? x[i] : "<none>";
        auto fail = [&](const std::string& why) {
            return ::testing::AssertionFailure() << "line " << i + 1 << " (" << why << ")\n  actual:   [" << al
                                                 << "]\n  expected: [" << xl << "]";
        };
        if (al.size() != xl.size()) return fail("length");
        size_t at = 0;
        for (const Field& f : fields(xl)) {
            if (al.compare(at, f.b - at, xl, at, f.b - at) != 0) return fail("text");
            const std::string got = al.substr(f.b, f.e - f.b);
            if (trim(got).empty() || got.find_first_not_of(" 0123456789.-+E") != std::string::npos)
                return fail("not a number");
            // The same form: the point in the same column, as many decimals.
            const std::string want = xl.substr(f.b, f.e - f.b);
            if (got.find('.') != want.find('.') || (got.find('E') == std::string::npos) != !f.exp)
                return fail("form");
            double tol = std::max({abs_tol, rel_tol * std::abs(f.v), 1.01 * std::pow(10.0, -f.dec)});
            if (f.exp) tol = std::max(tol, 1e-3 * std::abs(f.v));
            if (auto it = loose.find(i); it != loose.end() && f.b >= it->second.col)
                tol = std::max({tol, it->second.abs, it->second.rel * std::abs(f.v)});
            if (!(std::abs(std::atof(got.c_str()) - f.v) <= tol)) return fail("number");
            at = f.e;
        }
        if (al.compare(at, std::string::npos, xl, at, std::string::npos) != 0) return fail("text");
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the screen
struct Row {
    std::string name7;  // the name in the CYCLE file
    double value = 0, shift = 0, stdd = 0;
};
struct Cycle {
    std::vector<Row> rows;
    double rp = 0, rwp = 0, rexp = 0, gof = 0, nsig = 0;
    int np = 0;
};

std::string short_name(const std::string& lng, int nprof) {
    static const std::map<std::string, std::string> names = {
        {"Zeropoint", "Zero"}, {"t1", "t1"}, {"t2", "t2"}, {"c0", "c0"}, {"c1", "c1"}, {"c2", "c2"},
        {"c3", "c3"}, {"c4", "c4"}, {"c5", "c5"}, {"Wavelength", "Lambda"}, {"Excess", " Exce"},
        {"Asymmetry", " Asym"}, {"U", "  U"}, {"V", "  V"}, {"W", "  W"}, {"q1", " q1"}, {"q2", " q2"},
        {"q3", " q3"}, {"A", "  A"}, {"B", "  B"}, {"C", "  C"}, {"Alpha", "Alpha"}, {"Beta", " Beta"},
        {"Gamma", "Gamma"}};
    if (lng == "Skewness" || lng == "Eta" || lng == "Pearson-M") return nprof == 5 ? " Skew" : nprof == 6 ? " Eta" : " Pe-M";
    auto it = names.find(lng);
    return it == names.end() ? "?" + lng : it->second;
}

// Every cycle's table and summary as the close-out printed them.
std::vector<Cycle> cycles_on_screen(const std::string& out, int nprof) {
    std::vector<Cycle> cycles;
    const auto lines = lines_of(out);
    int nn = 0, phase = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.find("phs    parameter     shift     stdd.") != std::string::npos) {
            cycles.emplace_back();
            nn = 0;
            phase = 0;
            continue;
        }
        if (cycles.empty()) continue;
        Cycle& c = cycles.back();
        if (l.rfind("  Rp    = ", 0) == 0) {
            c.rp = std::atof(l.substr(10, 11).c_str());
            c.rwp = std::atof(l.substr(l.find(" Rwp    = ") + 10, 11).c_str());
            c.rexp = std::atof(l.substr(l.find(" Rexp   = ") + 10, 11).c_str());
            continue;
        }
        if (l.rfind("  Gof   = ", 0) == 0) {
            c.gof = std::atof(l.substr(10, 11).c_str());
            c.np = std::atoi(l.substr(l.find(" N-P    = ") + 10, 5).c_str());
            c.nsig = std::atof(l.substr(l.find(" Nsig   = ") + 10, 11).c_str());
            continue;
        }
        if (l.size() != 58 || c.rp != 0 || c.gof != 0) continue;
        Row r;
        r.value = std::atof(l.substr(28, 10).c_str());
        r.shift = std::atof(l.substr(38, 10).c_str());
        r.stdd = std::atof(l.substr(48, 10).c_str());
        if (l.rfind("  I(", 0) == 0) {
            const int p = std::atoi(l.substr(22, 2).c_str());
            if (p != phase) nn = 0, phase = p;
            char b[16];
            std::snprintf(b, sizeof b, "I%4d  ", ++nn);
            r.name7 = b;
        } else {
            const std::string ph = trim(l.substr(22, 2));
            if (!ph.empty() && std::atoi(ph.c_str()) != phase) nn = 0, phase = std::atoi(ph.c_str());
            r.name7 = pad(short_name(trim(l.substr(2, 10)), nprof), 7);
        }
        c.rows.push_back(r);
    }
    return cycles;
}

// ---------------------------------------------------------------- expected files
std::string expected_cycle_file(const std::vector<Cycle>& cyc, const std::string& title, int isp, int mcycle) {
    std::string s = " <date>    <time>\n\n " + pad(title, 70) + "\n\n\n";
    const bool wide = isp != 0;
    const size_t per = wide ? 4 : 2;
    const size_t P = cyc.back().rows.size();
    for (size_t p1 = 0; p1 < P; p1 += per) {
        const size_t n = std::min(per, P - p1);
        std::string h = "    ";
        for (size_t k = 0; k < n; ++k) {
            const std::string& nm = cyc.back().rows[p1 + k].name7;
            h += wide ? "    " + nm + "  " + "Delt   " + " " + "Stdd   " : "    " + nm + "   " + "Delt   " + "  " + "Stdd   ";
        }
        s += h + "\n";
        for (size_t c = 0; c < cyc.size(); ++c) {
            std::string l = " " + fmt_i(long(c + 1), 2);
            for (size_t k = 0; k < per; ++k) {
                l += " |";
                if (k >= n) break;
                const Row& r = cyc[c].rows[p1 + k];
                l += fmt_f(r.value, 10, 5) + fmt_f(r.shift, wide ? 8 : 9, 5) + fmt_f(r.stdd, wide ? 8 : 9, 5);
            }
            s += l + "\n";
        }
        s += "\n";
    }
    for (int k = 0; k < 2; ++k) {
        s += "     ";
        bool first = true;
        for (const char* nm : {"Rp", "Rwp", "Rexp", "Gof", "Nsig"}) {
            s += (first ? "" : " ") + std::string(6, ' ') + pad(nm, 7);
            first = false;
        }
        s += "\n";
        for (size_t c = 0; c < cyc.size(); ++c) {
            std::string l = " " + fmt_i(long(c + 1), 2);
            for (double v : {cyc[c].rp, cyc[c].rwp, cyc[c].rexp, cyc[c].gof, cyc[c].nsig}) l += " |" + fmt_f(v, 12, 5);
            s += l + "\n";
        }
    }
    if (int(cyc.size()) < mcycle) s += "\n\n Forced termination\n ==================\n";
    return s;
}

// The CYCLE file with its date line checked and replaced by the placeholder;
// the Bragg R factor section after the tables cut off and returned apart.
std::string undated(const std::string& text, std::string& bragg) {
    const size_t nl = text.find('\n');
    EXPECT_TRUE(std::regex_match(text.substr(0, nl),
                                 std::regex(R"( [0-3][0-9]-[A-Z][a-z]{2}-[0-9]{2}    [0-2][0-9]:[0-5][0-9]:[0-5][0-9])")))
        << text.substr(0, nl);
    std::string rest = text.substr(nl);
    const size_t b = rest.find("\n\n  Derived BRAGG R-Factor");
    bragg = b == std::string::npos ? "" : rest.substr(b + 1);
    return " <date>    <time>" + (b == std::string::npos ? rest : rest.substr(0, b + 1));
}

// ---------------------------------------------------------------- cases
constexpr double LAMBDA = 1.540560;

struct RunDef {
    std::string name;
    int isp = 0, mcycle = 10, ibac = 0, istru = 0;
    std::string glb = "1 0 0 0 0 0 0 0 0 0";  // zeropoint
    std::string par = "0 0 0 0 0 0 0 0 0 1 1 1 0 0 0 1";  // cell and intensities
    std::vector<std::pair<double, double>> excluded;
    bool odd = false, converges = true;  // what the case is to show
};

// A cubic P phase a = 4 from 20 to 60 degrees: six reflections.
Case make_case(const RunDef& d) {
    Case c;
    c.name = "reports_" + d.name;
    c.e.shape = synth::GAUSS;
    c.e.igeo = 3;
    c.e.cthm = 26.6;
    c.e.lambda1 = LAMBDA;
    c.e.t0 = -0.01;
    c.e.start = 20.0;
    c.e.step = 0.02;
    c.e.npoints = 2001;
    c.e.wdt = 8;
    c.e.noise = true;
    c.e.noise_start = 4711;
    if (d.ibac == 0) {
        c.e.poly_background = true;
        c.e.c = {200, 0, 0, 0, 0, 0};
    } else {
        c.e.poly_background = false;
        c.e.bg_points = {{19.0, 210.0}, {35.0, 190.0}, {45.0, 185.0}, {61.0, 170.0}};
    }
    synth::Phase p;
    p.cell = {4.0, 4.0, 4.0, 90, 90, 90};
    p.centring = 'P';
    p.U = 0.004, p.V = -0.002, p.W = 0.003;
    p.area_min = 300, p.area_max = 3000;
    p.draw = 7;
    c.truth = {p};
    c.in = synth_run::perturbed_input(c.e, c.truth);
    c.in.title = "Reports of a cubic test pattern";
    c.in.isp = d.isp;
    c.in.mcycle = d.mcycle;
    c.in.istru = d.istru;
    c.in.eps = 0.1;
    c.in.glb_codes = d.glb;
    c.in.excluded = d.excluded;
    c.in.phases[0].name = "Cub";
    c.in.phases[0].hwb = {p.U, p.V, p.W};
    c.in.phases[0].codes = d.par;
    if (d.ibac == 0) c.in.bac = {200, 0, 0, 0, 0, 0};
    return c;
}

const std::vector<RunDef>& run_defs() {
    static const std::vector<RunDef> defs = {
        // zeropoint, A B C, W, six intensities: 11 parameters
        {"w80_odd_converged", 0, 10, 0, 1, "1 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1", {}, true, true},
        // zeropoint, A B C, six intensities: 10
        {"w80_even_all_cycles", 0, 2, 0, 0, "1 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 1 1 1 0 0 0 1", {}, false, false},
        // zeropoint, c0, A B C, U, W, six intensities: 13 (blocks of 4, 4, 4, 1); an excluded region
        {"w132_converged", 1, 10, 0, 0, "1 0 0 1 0 0 0 0 0 0", "0 0 0 1 0 1 0 0 0 1 1 1 0 0 0 1", {{26.0, 28.0}}, true,
         true},
        // zeropoint, A B C, U, W, six intensities: 12 (three full blocks); background points
        {"w132_all_cycles", 1, 2, 1, 0, "1 0 0 0 0 0 0 0 0 0", "0 0 0 1 0 1 0 0 0 1 1 1 0 0 0 1", {}, false, false},
    };
    return defs;
}

void PrintTo(const RunDef& d, std::ostream* os) { *os << d.name; }

class Reports : public ::testing::TestWithParam<RunDef> {};

// The number of cycle headings ("Fit in cycle", the number and a colon).
int headings(const std::string& out) {
    static const std::regex h(R"(  Fit in cycle[ 0-9]{3}:)");
    int n = 0;
    for (const auto& l : lines_of(out)) n += std::regex_match(l, h) ? 1 : 0;
    return n;
}

std::string listing_on_screen(const std::string& out) {
    const size_t b = out.find("\n\n\n  Cycle number = ");
    const size_t e = out.find("\n  Writing on file ", b == std::string::npos ? 0 : b);
    if (b == std::string::npos || e == std::string::npos) return "";
    return out.substr(b + 1, e - b - 1);  // up to the empty line before "Writing on file"
}

// Value, standard deviation and shift of a refined parameter in the last
// cycle's table, or the fixed value with zeros.
struct V3 {
    double v, sd, sh;
};

}  // namespace

TEST_P(Reports, CycleFileListingAndPlotFileFollowTheirLayouts) {
    const RunDef& d = GetParam();
    const Case c = make_case(d);
    const auto o = synth_run::run_case(c);
    if (!o.refined) GTEST_SKIP() << "the program does not refine yet";
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    const auto cyc = cycles_on_screen(o.run.out, c.in.nprof);
    ASSERT_EQ(int(cyc.size()), headings(o.run.out));
    const Cycle& last = cyc.back();
    const size_t P = last.rows.size();

    // What the case is to show.
    EXPECT_EQ(P % 2 == 1, d.odd) << P;
    if (d.converges) {
        EXPECT_LT(int(cyc.size()), d.mcycle);
        EXPECT_TRUE(o.forced);
    } else {
        EXPECT_EQ(int(cyc.size()), d.mcycle);
        EXPECT_FALSE(o.forced);
    }
    for (const Cycle& k : cyc) ASSERT_EQ(k.rows.size(), P);

    // ---- the CYCLE file
    std::string bragg;
    const std::string cycfile = read_file(o.dir / "synth.cyc");
    EXPECT_TRUE(same_layout(undated(cycfile, bragg), expected_cycle_file(cyc, c.in.title, d.isp, d.mcycle), 1.1e-4, 0))
        << cycfile;
    // The Bragg R factor section is the one on the screen.
    ASSERT_FALSE(bragg.empty()) << cycfile;
    EXPECT_NE(o.run.out.find("\n" + bragg), std::string::npos) << bragg;
    EXPECT_TRUE(std::regex_match(bragg, std::regex("\n  Derived BRAGG R-Factor = [ 0-9.]{8}\n"))) << bragg;

    // ---- the final listing
    auto find = [&](const std::string& n7) -> const Row* {
        for (const Row& r : last.rows)
            if (r.name7 == pad(n7, 7)) return &r;
        return nullptr;
    };
    auto par = [&](const std::string& n7, double fixed) -> V3 {
        const Row* r = find(n7);
        return r ? V3{r->value, r->stdd, r->shift} : V3{fixed, 0, 0};
    };
    const auto& pi = c.in.phases[0];
    const V3 U = par("  U", pi.hwb[0]), V = par("  V", pi.hwb[1]), W = par("  W", pi.hwb[2]);
    const V3 A = par("  A", pi.cell.a);
    std::string x = "\n\n  Cycle number = " + fmt_i(long(cyc.size()), 4) + "\n";
    x += "\n\n  New parameters, shifts and standard deviations:\n  ===============================================\n";
    x += "\n  Phase  1: " + pad(pi.name, 4) + "\n";
    x += "\n  Asymmetry parameter = " + fmt_f(pi.pro[2], 9, 5) + fmt_f(0, 9, 5) + fmt_f(0, 9, 5) + "\n";
    x += "\n  Halfwidth parameters:" + std::string(20, ' ') + "2-Theta     Fwhm     SFwhm\n";
    // The half-widths come from values with five decimals: the width moves
    // by 1 / (2 FWHM) of an error in W, its deviation by a good part of its
    // value.
    Loose loose;
    for (size_t j = 0; j < 3; ++j) loose[lines_of(x).size() + j] = {44, 2e-4, 0.3};
    const V3 uvw[3] = {U, V, W};
    const char* uvw_names[3] = {"U = ", "V = ", "W = "};
    for (int j = 0; j < 3; ++j) {
        const double tth = 20.0 + 40.0 * j, t = std::tan(tth * M_PI / 360.0);
        const double h2 = U.v * t * t + V.v * t + W.v;
        const double fw = std::sqrt(h2);
        const double sf = std::sqrt(U.sd * U.sd * std::pow(t, 4) + V.sd * V.sd * t * t + W.sd * W.sd) / (2 * fw);
        x += "  " + std::string(uvw_names[j]) + fmt_f(uvw[j].v, 10, 6) + fmt_f(uvw[j].sd, 10, 6) + fmt_f(uvw[j].sh, 10, 6) +
             std::string(8, ' ') + fmt_f(tth, 6, 2) + " " + " " + fmt_f(fw, 9, 6) + " " + fmt_f(sf, 9, 6) + "\n";
    }
    x += "\n  Cell parameters:\n";
    for (const char* n : {"A     = ", "B     = ", "C     = "})
        x += "  " + std::string(n) + fmt_f(A.v, 11, 6) + fmt_f(A.sd, 11, 6) + fmt_f(0, 11, 6) + "\n";
    for (const char* n : {"Alpha = ", "Beta  = ", "Gamma = "})
        x += "  " + std::string(n) + fmt_f(90, 11, 6) + fmt_f(0, 11, 6) + fmt_f(0, 11, 6) + "\n";
    x += "\n  Cell volume = " + fmt_f(std::pow(A.v, 3), 11, 3) + fmt_f(std::sqrt(3.0) * A.v * A.v * A.sd, 11, 3) + "\n";
    x += "\n\n  Global parameters:\n";
    const V3 Z = par("Zero", c.in.t0);
    x += "\n  Zeropoint = " + fmt_f(Z.v, 8, 4) + fmt_f(Z.sd, 8, 4) + fmt_f(Z.sh, 8, 4) + "\n";
    x += "  Peak-shift parameter t1 = " + std::string("  ") + fmt_g(0, 10, 4) + "  " + fmt_g(0, 10, 4) + "  " +
         fmt_g(0, 10, 4) + "\n";
    x += "  Peak-shift parameter t2 = " + std::string("  ") + fmt_g(0, 10, 4) + "  " + fmt_g(0, 10, 4) + "  " +
         fmt_g(0, 10, 4) + "\n";
    double cpoly[6] = {};
    if (d.ibac == 0) {
        x += "\n  Background parameters:\n";
        for (int j = 0; j < 6; ++j) {
            const V3 cj = par("c" + std::to_string(j), c.in.bac[size_t(j)]);
            cpoly[j] = cj.v;
            x += "  c" + std::to_string(j) + " = " + fmt_f(cj.v, 7, 2) + fmt_f(cj.sd, 7, 2) + fmt_f(cj.sh, 7, 2) + "\n";
        }
    }
    x += "\n  Wavelength L1 = " + fmt_f(LAMBDA, 10, 6) + fmt_f(0, 10, 6) + fmt_f(0, 10, 6) + "\n";
    x += "\n\n  R-Factors:\n  ==========\n";
    x += "\n  Rp  = " + fmt_f(last.rp, 8, 2) + "     Rwp = " + fmt_f(last.rwp, 8, 2) + "     Rexp = " + fmt_f(last.rexp, 8, 2) +
         "\n";
    x += "\n  N-P = " + fmt_i(last.np, 8) + "     Gof = " + fmt_f(last.gof, 8, 2) + "     Nsig = " + fmt_f(last.nsig, 8, 2) +
         "\n";
    x += "\n  Res = " + fmt_g(last.gof * last.gof * last.np, 10, 4) + "\n\n";
    const std::string listing = listing_on_screen(o.run.out);
    // Chi-square from the goodness of fit with four decimals.
    loose[lines_of(x).size() - 2] = {0, 0, 2e-3};
    EXPECT_TRUE(same_layout(listing, x, 1.1e-5, 2e-5, loose)) << listing;

    // ---- the plot file
    const auto plot = lines_of(read_file(o.dir / "synth.plt"));
    const auto dat = lines_of(read_file(o.dir / c.in.datfile));
    ASSERT_EQ(plot.size(), size_t(c.e.npoints) + 2);
    ASSERT_EQ(dat.size(), size_t(c.e.npoints) + 2);
    EXPECT_EQ(plot[0], pad(c.in.title, 70));
    auto corr = [&](double th) { return th + Z.v; };
    const double x1 = 20.0, xn = 20.0 + 0.02 * (c.e.npoints - 1);
    EXPECT_TRUE(same_layout(plot[1],
                            "KOR" + fmt_f(corr(x1), 15, 4) + fmt_f(0.02, 12, 4) + fmt_f(corr(xn), 15, 4) +
                                fmt_f(295.0, 15, 2) + fmt_i(c.e.npoints, 10),
                            1.1e-4, 0));
    static const std::regex line_re(R"( {0,7}-?[0-9]*\.[0-9]{4}( +-?[0-9]+\.){4})");
    double sum_d = 0, sum_o = 0;
    int left_out = 0;
    for (int i = 0; i < c.e.npoints; ++i) {
        const std::string& l = plot[size_t(i) + 2];
        ASSERT_EQ(l.size(), 64U) << l;
        ASSERT_TRUE(std::regex_match(l, line_re)) << l;
        double th, ob, ca, df, bg;
        ASSERT_EQ(std::sscanf(l.c_str(), "%lf %lf %lf %lf %lf", &th, &ob, &ca, &df, &bg), 5) << l;
        double mth, mob;
        ASSERT_EQ(std::sscanf(dat[size_t(i) + 2].c_str(), "%lf %lf", &mth, &mob), 2);
        EXPECT_NEAR(th, corr(mth), 1.1e-4) << l;
        EXPECT_EQ(l.substr(13, 12), fmt_f(mob, 12, 0)) << l;
        bool out = false;
        for (const auto& [lo, hi] : d.excluded) out = out || (lo < mth && mth < hi);
        if (out) {
            ++left_out;
            EXPECT_EQ(l.substr(25), "           0.           0.           0.") << l;
            continue;
        }
        EXPECT_NEAR(df, ob - ca, 1.0) << l;
        EXPECT_GE(ca, bg - 1.0) << l;
        if (d.ibac == 0) {
            const double arg = 2.0 * (corr(mth) - (corr(xn) + corr(x1)) / 2.0) / (corr(xn) - corr(x1));
            double b = 0, pw = 1;
            for (double cj : cpoly) b += cj * pw, pw *= arg;
            EXPECT_NEAR(bg, b, 1.0) << l;
        } else {
            // Linear between the background points, at the measured angle.
            const auto& bp = c.e.bg_points;
            for (size_t j = 0; j + 1 < bp.size(); ++j) {
                if (bp[j].first <= mth && mth <= bp[j + 1].first) {
                    EXPECT_NEAR(bg, bp[j].second + (bp[j + 1].second - bp[j].second) * (mth - bp[j].first) /
                                                       (bp[j + 1].first - bp[j].first),
                                1.0)
                        << l;
                }
            }
        }
        sum_d += std::abs(ob - ca);
        sum_o += d.ibac == 0 ? std::abs(ob) : std::abs(ob - bg);
    }
    EXPECT_EQ(left_out > 0, !d.excluded.empty());
    // The calculated column is the last cycle's pattern: its Rp over the
    // points of a refined background is the Rp of the last cycle.
    if (d.ibac == 0) {
        EXPECT_NEAR(100.0 * sum_d / sum_o, last.rp, 0.02 * last.rp + 0.01);
    }
}

TEST(ReportsRun, ObservedIntensityListAgreesWithTheBraggRFactor) {
    const RunDef& d = run_defs()[0];
    ASSERT_EQ(d.istru, 1);
    const Case c = make_case(d);
    const auto o = synth_run::run_case(c, "reports_istru_" + d.name);
    if (!o.refined) GTEST_SKIP() << "the program does not refine yet";
    const auto lines = lines_of(o.run.out);
    size_t head = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "   No. Co.     h   k   l  Mult    Pos.       Icalc        Iobs       Diff.") head = i;
    ASSERT_GT(head, 0U) << o.run.out;
    double sd = 0, so = 0;
    int n = 0;
    for (size_t i = head + 1; i < lines.size() && lines[i].size() == 74; ++i, ++n) {
        int no, co, h, k, l, mult;
        double pos, ic, io, df;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d %d %d %d %d %lf %lf %lf %lf", &no, &co, &h, &k, &l, &mult, &pos,
                              &ic, &io, &df),
                  10)
            << lines[i];
        EXPECT_EQ(no, n + 1);
        EXPECT_NEAR(df, io - ic, 0.011);
        // A correct model: every observed intensity near its calculated one.
        EXPECT_NEAR(io, ic, 0.1 * ic) << lines[i];
        sd += std::abs(io - ic);
        so += io;
    }
    EXPECT_EQ(n, 6);
    const size_t at = o.run.out.find("Derived BRAGG R-Factor = ");
    ASSERT_NE(at, std::string::npos);
    const double rb = std::atof(o.run.out.substr(at + 25, 8).c_str());
    EXPECT_NEAR(rb, 100.0 * sd / so, 0.02);
    EXPECT_LT(rb, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Runs, Reports, ::testing::ValuesIn(run_defs()),
                         [](const ::testing::TestParamInfo<RunDef>& i) { return i.param.name; });

TEST(ReportsRun, NoCycleAllowedGivesStatedOutputsAndNoNonNumbers) {
    RunDef d = run_defs()[0];
    d.name = "no_cycle";
    d.mcycle = 0;
    const Case c = make_case(d);
    const auto o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    EXPECT_EQ(headings(o.run.out), 0);
    std::string bragg;
    const std::string cyc = undated(read_file(o.dir / "synth.cyc"), bragg);
    EXPECT_EQ(cyc, " <date>    <time>\n\n " + pad(c.in.title, 70) + "\n\n\n No refinement cycle was recorded.\n");
    // No shares without a calculated pattern: the Bragg R factor is not defined.
    EXPECT_EQ(bragg, "\n  Derived BRAGG R-Factor =    -1.00\n  (not defined: the observed intensities of the phase sum to 0)\n");
    const std::string listing = listing_on_screen(o.run.out);
    EXPECT_NE(listing.find("\n  Cycle number =    0\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(N-P <= 0: Rexp, Gof and Nsig are not defined and shown as 0)"), std::string::npos)
        << listing;
    for (const std::string& f : {std::string("synth.cyc"), std::string("synth.plt"), std::string("synth.hkl"),
                                 std::string("ph1.int"), std::string("synth.inp")}) {
        const std::string t = read_file(o.dir / f);
        EXPECT_FALSE(t.empty()) << f;
        for (const char* bad : {"nan", "NaN", "inf", "Inf"}) EXPECT_EQ(t.find(bad), std::string::npos) << f;
    }
    for (const char* bad : {"nan", "NaN", "inf", "Inf"}) EXPECT_EQ(o.run.out.find(bad), std::string::npos);
}

TEST(ReportsRun, TwoPhasesEachGetTheirObservedIntensitiesAndBraggLine) {
    RunDef d = run_defs()[0];
    d.name = "two_phases";
    Case c = make_case(d);
    synth::Phase p2 = c.truth[0];
    p2.cell = {4.62, 4.62, 4.62, 90, 90, 90};
    p2.draw = 9;
    c.truth.push_back(p2);
    const synth::Input in1 = c.in;
    c.in = synth_run::perturbed_input(c.e, c.truth);
    c.in.title = in1.title;
    c.in.istru = 1;
    c.in.eps = 0.1;
    c.in.glb_codes = in1.glb_codes;
    c.in.bac = in1.bac;
    for (size_t i = 0; i < 2; ++i) {
        c.in.phases[i].hwb = {c.truth[i].U, c.truth[i].V, c.truth[i].W};
        c.in.phases[i].codes = "0 0 0 0 0 0 0 0 0 1 1 1 0 0 0 1";
    }
    const auto o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_GT(headings(o.run.out), 0);
    // Two lists, one per phase, each agreeing with its own Bragg line.
    std::vector<std::pair<double, double>> sums;  // sum |Iobs - Icalc|, sum Iobs
    bool in = false;
    for (const auto& l : lines_of(o.run.out)) {
        if (l == "   No. Co.     h   k   l  Mult    Pos.       Icalc        Iobs       Diff.") {
            sums.emplace_back(0.0, 0.0);
            in = true;
            continue;
        }
        if (!in || l.size() != 74) {
            in = false;
            continue;
        }
        const double ic = std::atof(l.substr(38, 12).c_str()), io = std::atof(l.substr(50, 12).c_str());
        EXPECT_NEAR(io, ic, 0.15 * ic) << l;
        sums.back().first += std::abs(io - ic);
        sums.back().second += io;
    }
    ASSERT_EQ(sums.size(), 2U) << o.run.out;
    std::string bragg;
    undated(read_file(o.dir / "synth.cyc"), bragg);
    const auto bl = lines_of(bragg);
    ASSERT_EQ(bl.size(), 4U) << bragg;
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(bl[size_t(2 * p)], "");
        const std::string head = "  Derived BRAGG R-Factor for phase  " + std::to_string(p + 1) + " = ";
        ASSERT_EQ(bl[size_t(2 * p + 1)].substr(0, head.size()), head) << bragg;
        const double rb = std::atof(bl[size_t(2 * p + 1)].substr(head.size()).c_str());
        EXPECT_NEAR(rb, 100.0 * sums[size_t(p)].first / sums[size_t(p)].second, 0.02) << p;
        EXPECT_LT(rb, 5.0) << p;
    }
    EXPECT_NE(o.run.out.find(bragg), std::string::npos);
}

// The files a run writes are checked before it writes any: a CYCLE file
// that cannot be written stops the run with its message before the
// refinement, and no other output is written.
TEST(ReportsRun, ACycleFileThatCannotBeWrittenStopsTheRunBeforeAnyOutput) {
    RunDef d = run_defs()[1];
    d.name = "cyc_blocked";
    const Case c = make_case(d);
    // A folder where the CYCLE file would go.
    const auto dir = korvan_test::scratch_dir("reports_cyc_blocked");
    fs::create_directories(dir / "synth.cyc");
    const auto o2 = [&] {
        synth::Experiment e = c.e;
        std::vector<synth::Phase> truth = c.truth;
        std::vector<synth::Cell> start{c.in.phases[0].cell};
        const auto pat = synth::make_pattern(e, truth, start);
        synth::write_text((dir / c.in.datfile).string(), synth::dat_text("Synthetic pattern", e, pat));
        synth::write_text((dir / "synth.inp").string(), synth::input_text(c.in));
        return korvan_test::run_korvan(dir, {"synth.inp"});
    }();
    const auto lines = lines_of(o2.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Cannot open CYCLE file") << o2.out;
    EXPECT_FALSE(fs::exists(dir / "synth.plt"));
    EXPECT_FALSE(fs::exists(dir / "synth.hkl"));
    EXPECT_FALSE(fs::exists(dir / "ph1.int"));
}
