// Runs the INPUT file step of the driver on a file written by the test, with
// the run-wide data, and collects the screen.
#pragma once

#include <memory>
#include <string>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "testutil.h"

namespace korvan_test {

struct ReadResult {
    bool stopped = false;
    std::string screen;
};

// Reads the text as an INPUT file into R.
inline ReadResult read_input(korvan::RunData& R, const std::string& text, const std::string& tag = "inp") {
    const fs::path d = scratch_dir("ctl_" + tag);
    const fs::path p = d / "test.inp";
    write_file(p, text);
    const Outcome o = capture([&] { korvan::step_input(R, korvan::Text<80>(p.string())); });
    fs::remove_all(d);
    return ReadResult{o.stopped, o.screen};
}

inline std::unique_ptr<korvan::RunData> fresh() { return std::make_unique<korvan::RunData>(); }

}  // namespace korvan_test
