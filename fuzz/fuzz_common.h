// What every fuzz target shares: a scratch folder that is the working
// folder (so no output lands elsewhere), the input written as a file, and
// one call of the code under test with the screen captured and every stop
// caught.  A stop is a correct answer to a bad file; a crash, a sanitizer
// report or a hang is not.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "textio/stop.h"
#include "textio/units.h"

namespace korvan_fuzz {

inline void enter_scratch(const char* name) {
    namespace fs = std::filesystem;
    fs::path d = fs::temp_directory_path() / (std::string("korvan_fuzz_") + name + "_" + std::to_string(getpid()));
    fs::create_directories(d);
    fs::current_path(d);
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void write_file(const std::string& name, const std::string& text) {
    write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// With KORVAN_FUZZ_SHOW set, the screen goes to the standard error (to see
// what one saved input does).
template <class F>
void guarded(F&& f) {
    korvan::ScreenCapture cap;
    try {
        f();
    } catch (const korvan::StopRun& s) {
        if (std::getenv("KORVAN_FUZZ_SHOW")) std::cerr << cap.text() << s.message << "\n";
        korvan::CLOSE_ALL_ABANDON();
        return;
    }
    if (std::getenv("KORVAN_FUZZ_SHOW")) std::cerr << cap.text();
    korvan::CLOSE_ALL_ABANDON();
}

}  // namespace korvan_fuzz
