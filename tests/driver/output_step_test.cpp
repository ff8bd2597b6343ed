// The output step: the warning after an intensity file that could not be
// written, and the stop for a value no file can hold.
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
// intensity file is INTFILE, with the intensity RINT; returns the outcome.
Outcome output_of(const fs::path& d, const fs::path& intfile, bool old_file, float RINT) {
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
    R->RINT(1) = RINT;
    R->CINT(1) = "1";
    R->INTFILE(1) = intfile.string();
    R->FILEX(1) = old_file;
    R->TITEL = "t";
    const fs::path here = fs::current_path();
    fs::current_path(d);
    Outcome o = capture([&] { korvan::step_output(*R, korvan::Text<80>("r.inp")); });
    fs::current_path(here);
    return o;
}

}  // namespace

// An intensity file that cannot be written (its folder is not there, or the
// old file is no intensity file) leaves a warning, and the old file as it
// was.
TEST(OutputStep, WarningSpeaksOfAnOldIntensityFileOnlyWhenThereIsOne) {
    const std::string old_kept = "  Warning: the intensity file could not be written; the old one is unchanged.\n";
    const std::string none = "  Warning: the intensity file could not be written.\n";
    {
        auto d = scratch_dir("outstep_none");
        const Outcome o = output_of(d, d / "gone" / "p.int", false, 100.0F);
        EXPECT_FALSE(o.stopped) << o.screen;
        EXPECT_NE(o.screen.find(none), std::string::npos) << o.screen;
        EXPECT_EQ(o.screen.find("old one"), std::string::npos) << o.screen;
        EXPECT_FALSE(fs::exists(d / "gone" / "p.int"));
    }
    {
        auto d = scratch_dir("outstep_old");
        const std::string old = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R\nno record\n";
        write_file(d / "p.int", old);
        const Outcome o = output_of(d, d / "p.int", true, 100.0F);
        EXPECT_FALSE(o.stopped) << o.screen;
        EXPECT_NE(o.screen.find(old_kept), std::string::npos) << o.screen;
        EXPECT_EQ(read_file(d / "p.int"), old);
    }
}

// An intensity that is no number could be written in no file: the run
// stops naming it before the first output file is written (the run used to
// warn, leave the old intensity file and end as if all was well).
TEST(OutputStep, AnIntensityThatIsNoNumberStopsTheRunBeforeAnyFileIsWritten) {
    auto d = scratch_dir("outstep_inf");
    const std::string old = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R\n";
    write_file(d / "p.int", old);
    for (float v : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const Outcome o = output_of(d, d / "p.int", true, v);
        EXPECT_TRUE(o.stopped);
        EXPECT_EQ(o.message, std::string(" Error: the intensity of reflection 1 1 1 of phase 1 at 2theta = 28.6479 is ") +
                                 (std::isnan(v) ? "NaN" : "Infinity") + ", which no output file can hold");
        EXPECT_EQ(read_file(d / "p.int"), old);
        EXPECT_FALSE(fs::exists(d / "r.cyc"));
        EXPECT_FALSE(fs::exists(d / "r.hkl"));
    }
}
