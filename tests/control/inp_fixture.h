// Runs the INPUT file reader on a file written by the test, with the
// run-wide data, and collects the screen.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "control/parinp.h"
#include "driver/rundata.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan_test {

namespace fs = std::filesystem;

inline fs::path scratch(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("korvan_ctl_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

inline void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

inline std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ReadResult {
    bool stopped = false;
    std::string screen;
};

// Reads the text as an INPUT file into R.
inline ReadResult read_input(korvan::RunData& R, const std::string& text, const std::string& tag = "inp") {
    using namespace korvan;
    fs::path p = scratch(tag) / "test.inp";
    put(p, text);
    ReadResult res;
    ScreenCapture cap;
    try {
        Text<80> INPFILE(p.string());
        PARINP(2, INPFILE, R.TITEL, R.DATFILE, R.BACFILE, R.EICHFILE, R.INTFILE, R.RLAMDA, R.RATIO, R.THMIN,
               R.THMAX, R.IGEO, R.NPROF, R.IHKL, R.LHKL, R.ISP, R.IBAC, R.IEICH, R.IFIS, R.ISTRU, R.WDT, R.RLIM,
               R.CTHM, R.CTHA, R.EXCL, R.IEXCL, IEZ, R.GLB, R.CGLB, R.NPHASE, R.PHSNM, R.LAUE, R.INTAUS, R.SPGRP,
               R.IMO, R.IORD, R.GITTER, R.DEFINT, R.PAR, R.CPAR, R.MCYCLE, R.EPS, R.RELAX, LPHASE, NORD);
    } catch (const StopRun&) {
        res.stopped = true;
    }
    CLOSE(2);
    res.screen = cap.text();
    fs::remove_all(p.parent_path());
    return res;
}

inline std::unique_ptr<korvan::RunData> fresh() { return std::make_unique<korvan::RunData>(); }

}  // namespace korvan_test
