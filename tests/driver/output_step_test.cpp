// The output step: the warning after an intensity file that could not be
// written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "reflections/hklcode.h"
#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

// Runs the output step in D for one phase with one reflection whose
// intensity is not a finite number, so that its intensity file cannot be
// written; returns the screen.
std::string output_with_bad_intensity(const fs::path& d, bool old_file) {
    auto R = std::make_unique<korvan::RunData>();
    R->NPHASE = 1;
    R->NHKL = 1;
    R->IC(1) = 1;
    R->IREF(1, 1) = korvan::ICODHKL(1, 1, 1, 0, 1);
    R->IREF(1, 2) = 1;
    R->MULT(1) = 8;
    R->THETA(1) = 0.25F;
    R->HWB(1) = 0.1F;
    R->RLOPO(1) = 1.0F;
    R->RINT(1) = std::numeric_limits<float>::infinity();
    R->CINT(1) = "1";
    R->INTFILE(1) = (d / "p.int").string();
    R->FILEX(1) = old_file;
    R->TITEL = "t";
    const fs::path here = fs::current_path();
    fs::current_path(d);
    Outcome o = capture([&] { korvan::step_output(*R, korvan::Text<80>("r.inp")); });
    fs::current_path(here);
    EXPECT_FALSE(o.stopped) << o.screen;
    return o.screen;
}

}  // namespace

TEST(OutputStep, WarningSpeaksOfAnOldIntensityFileOnlyWhenThereIsOne) {
    const std::string old_kept = "  Warning: the intensity file could not be written; the old one is unchanged.\n";
    const std::string none = "  Warning: the intensity file could not be written.\n";
    {
        auto d = scratch_dir("outstep_none");
        const std::string screen = output_with_bad_intensity(d, false);
        EXPECT_NE(screen.find(none), std::string::npos) << screen;
        EXPECT_EQ(screen.find("old one"), std::string::npos) << screen;
        EXPECT_FALSE(fs::exists(d / "p.int"));
    }
    {
        auto d = scratch_dir("outstep_old");
        const std::string old = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R\n";
        write_file(d / "p.int", old);
        const std::string screen = output_with_bad_intensity(d, true);
        EXPECT_NE(screen.find(old_kept), std::string::npos) << screen;
        EXPECT_EQ(read_file(d / "p.int"), old);
    }
}
