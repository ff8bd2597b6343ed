// Helpers of the measured-data tests: scratch files, the pattern arrays and
// running a reader while the screen is captured.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "textio/limits.h"
#include "textio/farray.h"
#include "textio/stop.h"
#include "textio/text.h"
#include "textio/units.h"

namespace data_test {

namespace fs = std::filesystem;

inline fs::path scratch(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("korvan_data_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Writes TEXT into a file NAME of a scratch directory of its own; returns its path.
inline std::string file_with(const std::string& name, const std::string& text) {
    fs::path d = scratch(name);
    fs::path p = d / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

inline std::string fixture(const std::string& name) { return std::string(KORVAN_TEST_DIR) + "/fixtures/" + name; }

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        v.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    return v;
}

// What a call printed, and whether (and with what) it stopped the run.
struct Outcome {
    bool stopped = false;
    std::string message;  // the stop's text
    std::vector<std::string> screen;
};

inline Outcome capture(const std::function<void()>& f) {
    Outcome o;
    korvan::ScreenCapture cap;
    try {
        f();
    } catch (const korvan::StopRun& s) {
        o.stopped = true;
        o.message = s.message;
    }
    korvan::CLOSE(2);
    o.screen = lines_of(cap.text());
    return o;
}

// The measured pattern as the driver holds it.
struct Pattern {
    korvan::Array<float, korvan::IDZ> THE, OBS, GEW, BAC;
    float THMIN = 0, THMAX = 0, STEP = 0, TEMP = 0;
    int32_t IZAHL = 0;
};

}  // namespace data_test
