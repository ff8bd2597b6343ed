// Helpers of the import tests: running korvan-import, reading its DAT file
// back with korvan's own reader, and the instrument files' points as xylib
// gives them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/datinp.h"
#include "testutil.h"
#include "textio/farray.h"
#include "textio/limits.h"
#include "textio/stop.h"
#include "textio/text.h"
#include "textio/units.h"

namespace import_test {

namespace fs = std::filesystem;

// The folder of the shared measured data: the environment's KORVAN_REALDATA,
// else the folder the build was configured with (-DKORVAN_REALDATA=...).
inline std::string realdata_dir() {
    const char* e = std::getenv("KORVAN_REALDATA");
    return e != nullptr && *e != '\0' ? std::string(e) : std::string(KORVAN_REALDATA);
}
inline std::string realdata(const std::string& name) { return realdata_dir() + "/" + name; }

// Empty when the measured data are there; else why a test that needs them
// cannot run.
inline std::string realdata_absent() {
    if (fs::is_regular_file(realdata("SiC_Zn.dat")) && fs::is_directory(realdata("instrument"))) return "";
    return "no measured data in " + realdata_dir() +
           " (point -DKORVAN_REALDATA=DIR or the environment's KORVAN_REALDATA at ../shared/realdata)";
}

// Skips a test that needs the measured data when they are absent; with
// KORVAN_REQUIRE_REALDATA=1 in the environment (as in CI) that is a failure.
#define KORVAN_NEEDS_REALDATA()                                                        \
    do {                                                                               \
        const std::string why_absent_ = ::import_test::realdata_absent();              \
        if (!why_absent_.empty()) {                                                    \
            const char* req_ = std::getenv("KORVAN_REQUIRE_REALDATA");                 \
            if (req_ != nullptr && std::string(req_) == "1") FAIL() << why_absent_;    \
            GTEST_SKIP() << why_absent_;                                               \
        }                                                                              \
    } while (0)
inline std::string instrument(const std::string& name) { return realdata("instrument/" + name); }

inline std::string quote(const std::string& s) { return korvan_test::shell_quote(s); }
inline std::string slurp(const fs::path& p) { return korvan_test::read_file(p); }
inline void put(const fs::path& p, const std::string& text) { korvan_test::write_file(p, text); }

// A fresh folder of this test program, removed when the program ends.
inline fs::path scratch(const std::string& name) { return korvan_test::scratch_dir("import_" + name); }

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs korvan-import with ARGS in DIR; standard output and standard error
// apart.
inline Outcome run_import(const fs::path& dir, const std::vector<std::string>& args) {
    const fs::path errf = dir / ".stderr";
    const auto run = korvan_test::run_program(dir, KORVAN_IMPORT_BIN, args, "/dev/null", errf.string());
    Outcome r;
    r.status = run.status;
    r.out = run.out;
    r.err = slurp(errf);
    fs::remove(errf);
    return r;
}

// A DAT file read by korvan's reader.
struct DatRead {
    bool stopped = false;
    std::string message, screen;
    std::unique_ptr<korvan::Array<float, korvan::limits::IDZ>> THE = std::make_unique<korvan::Array<float, korvan::limits::IDZ>>(),
                                                      OBS = std::make_unique<korvan::Array<float, korvan::limits::IDZ>>(),
                                                      GEW = std::make_unique<korvan::Array<float, korvan::limits::IDZ>>(),
                                                      BAC = std::make_unique<korvan::Array<float, korvan::limits::IDZ>>();
    float THMIN = 0, THMAX = 0, STEP = 0, TEMP = 0;
    int32_t IZAHL = 0;
};

inline DatRead read_dat(const std::string& path) {
    DatRead r;
    korvan::Text<80> name(path);
    korvan::ScreenCapture cap;
    try {
        korvan::DATINP(2, korvan::limits::IDZ, name, r.THMIN, r.THMAX, r.STEP, r.TEMP, r.IZAHL, *r.THE, *r.OBS, *r.GEW,
                       *r.BAC);
    } catch (const korvan::StopRun& s) {
        r.stopped = true;
        r.message = s.message;
    }
    korvan::CLOSE(2);
    r.screen = cap.text();
    return r;
}

}  // namespace import_test
