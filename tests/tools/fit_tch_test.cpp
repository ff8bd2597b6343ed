// korvan-fit's trial of profile 9 (the Thompson-Cox-Hastings pseudo-Voigt)
// on patterns drawn by the generator: a pattern of profile 9 with a known
// Lorentzian width and axial divergence keeps profile 9 from a start of
// korvan-new's pseudo-Voigt as from one of profile 9, and gives X, Y, S/L
// and H/L back; a pattern of the pseudo-Voigt keeps it, and the fit leaves
// every file as a fit that does not try profile 9 leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <tuple>

#include "synth/runcase.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using namespace korvan_test;

namespace {

// A silicon-like cubic F phase measured with copper K-alpha 1 and 2 from 20
// to 140 degrees in the profile SHAPE; Poisson noise of a fixed start.
synth::Experiment lab_experiment(int shape, const std::vector<synth::Phase>& truth) {
    auto e = synth_run::experiment(shape, 20, 140, 0.02);
    e.lambda2 = 1.544390, e.ratio = 0.5;
    e.c = {300, 0, 0, 0, 0, 0};
    e.wdt = 60;  // tails as good as uncut: korvan-new chooses the window
    e.noise = true;
    e.noise_start = 3093;
    return synth_run::clear_ends(e, truth);
}

synth::Phase silicon(int draw) {
    return synth_run::cubic_f(5.4309, draw);
}

// The text of every file of DIR with korvan's date and time of day masked
// (the runs of two fits differ in them alone), by name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    const std::regex when("[0-9]{2}-[A-Z][a-z]{2}-[0-9]{2} +[0-9]{2}:[0-9]{2}:[0-9]{2}");
    std::map<std::string, std::string> out;
    for (const auto& f : fs::directory_iterator(dir))
        out[f.path().filename().string()] = std::regex_replace(read_file(f.path()), when, "(when)");
    return out;
}

}  // namespace

TEST(FitTch, APatternOfProfile9KeepsItAndGivesItsWidthsBack) {
    synth::Phase p = silicon(17);
    p.U = 0.0030, p.V = -0.0015, p.W = 0.0025;
    p.X = 0.030, p.Y = 0.020;
    p.sl = 0.012, p.hl = 0.030;
    const std::vector<synth::Phase> truth{p};
    const auto e = lab_experiment(synth::TCH, truth);
    std::vector<synth::Phase> drawn = truth;
    const auto pat = synth::make_pattern(e, drawn);
    // From korvan-new's pseudo-Voigt (tried, then profile 9 kept) and from
    // its profile 9.
    for (const auto& [name, profile, said] :
         {std::tuple{"fit_tch_from_pv", "pv", "profile 9 (the Thompson-Cox-Hastings pseudo-Voigt) kept for every "
                                              "phase: Rwp "},
          std::tuple{"fit_tch_from_tch", "tch", "profile 9 (the Thompson-Cox-Hastings pseudo-Voigt) for every phase, "
                                                "as the INPUT file has it\n"}}) {
        SCOPED_TRACE(name);
        const fs::path dir = scratch_dir(name);
        synth::write_text((dir / "tch.dat").string(), synth::dat_text("TCH pattern", e, pat));
        RunResult r = run_program(dir, KORVAN_NEW_BIN, {"tch.dat", "--wavelength", "1.540560,1.544390,0.5", "--phase",
                                                        "Si:Fm-3m:5.4290", "--profile", profile, "-o", "si.inp"});
        ASSERT_EQ(r.status, 0) << r.out;
        r = run_program(dir, KORVAN_FIT_BIN, {"si.inp", "--no-plot"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        const std::string input = read_file(dir / "si.inp");
        EXPECT_EQ(synth_run::keyword_values(input, "COD").at(1), 9) << input;
        // The Lorentzian widths and the divergence, refined in the last
        // stage kept, within 3 standard deviations of the truth (the
        // profile is symmetric in S/L and H/L: the smaller and the larger).
        double x = 0, sx = 0, y = 0, sy = 0, s = 0, ss = 0, h = 0, sh = 0;
        ASSERT_TRUE(with_esd(r.out, "X", x, sx)) << r.out;
        ASSERT_TRUE(with_esd(r.out, "Y", y, sy)) << r.out;
        EXPECT_NEAR(x, p.X, 3 * sx) << r.out;
        EXPECT_NEAR(y, p.Y, 3 * sy) << r.out;
        ASSERT_TRUE(with_esd(r.out, "S/L", s, ss)) << r.out;
        ASSERT_TRUE(with_esd(r.out, "H/L", h, sh)) << r.out;
        EXPECT_NEAR(std::min(s, h), p.sl, 3 * (s < h ? ss : sh)) << r.out;
        EXPECT_NEAR(std::max(s, h), p.hl, 3 * (s < h ? sh : ss)) << r.out;
        const auto tch = synth_run::keyword_values(input, "TCH");
        ASSERT_EQ(tch.size(), 4U) << input;
        EXPECT_NEAR(tch[0], x, sx);
        EXPECT_NEAR(tch[1], y, sy);
        EXPECT_EQ(synth_run::keyword_values(input, "AXD").size(), 4U) << input;
        // The pattern has no specimen displacement: one that stage 1 takes
        // for the asymmetry goes once the divergence is refined.
        EXPECT_EQ(r.out.find("specimen displacement D ="), std::string::npos) << r.out;
        const auto shf = synth_run::keyword_values(input, "SHF");
        ASSERT_EQ(shf.size(), 4U) << input;
        EXPECT_EQ(shf[0], 0);
        EXPECT_EQ(shf[2], 0);
    }
}

TEST(FitTch, APatternOfThePseudoVoigtKeepsItAndLeavesNoTraceOfTheTrial) {
    // Neutrons in Debye-Scherrer geometry without the asymmetry: no stage
    // follows the shape stage, so the trial of profile 9 is the fit's last
    // run.  The fit with the trial and the one without leave the same
    // files, to the byte but for korvan's date and time (its log too).
    synth::Phase p = silicon(23);
    p.p1 = 0.45;
    p.U = 0.12, p.V = -0.15, p.W = 0.10;
    auto e = synth_run::experiment(synth::PSEUDO_VOIGT, 10, 150, 0.05);
    e.igeo = 5;
    e.lambda1 = 1.9090;
    e.c = {400, 0, 0, 0, 0, 0};
    e.noise = true;
    e.noise_start = 1992;
    synth_run::Case c = synth_run::base_case("fit_pv_trial", e, {p});
    c.in.igeo = 5;
    c.in.nprof = 6;
    c.in.lambda1 = 1.9090;
    c.in.phases[0].pro = {0.3, 0, 0};
    c.in.dmp = "0.001";
    auto pat = synth::make_pattern(c.e, c.truth);
    std::map<std::string, std::map<std::string, std::string>> left;
    std::map<std::string, std::string> said;
    for (const std::string opt : {"--no-tch", "--try-tch"}) {
        const fs::path dir = scratch_dir("fit_pv_trial" + opt);
        synth::write_text((dir / c.in.datfile).string(), synth::dat_text("pseudo-Voigt pattern", c.e, pat));
        synth::write_text((dir / "pv.inp").string(), synth::input_text(c.in));
        const RunResult r = run_program(dir, KORVAN_FIT_BIN, {"pv.inp", "--no-plot", opt});
        ASSERT_EQ(r.status, 0) << r.out;
        left[opt] = files_of(dir);
        said[opt] = r.out;
    }
    EXPECT_EQ(said["--no-tch"].find("TCH"), std::string::npos) << said["--no-tch"];
    const std::string& out = said["--try-tch"];
    ASSERT_NE(out.find("3 profile shape, TCH pseudo-Voigt"), std::string::npos) << out;
    EXPECT_NE(out.find("not kept: no better fit"), std::string::npos) << out;
    EXPECT_NE(out.find("profile 6 (the pseudo-Voigt) kept for every phase: profile 9 (the Thompson-Cox-Hastings "
                       "pseudo-Voigt) gave Rwp "),
              std::string::npos)
        << out;
    ASSERT_EQ(left["--no-tch"].size(), left["--try-tch"].size());
    for (const auto& [name, text] : left["--no-tch"]) {
        ASSERT_TRUE(left["--try-tch"].count(name)) << name;
        EXPECT_TRUE(left["--try-tch"][name] == text) << name << " differs";
    }
    EXPECT_EQ(synth_run::keyword_values(left["--try-tch"]["pv.inp"], "COD").at(1), 6);
}
