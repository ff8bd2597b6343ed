// A whole run of the program inside the benchmark process, on the INPUT
// file INP of the current folder: the screen it printed, and whether it
// stopped.
#pragma once

#include <string>

#include "driver/korvan12.h"
#include "textio/stop.h"
#include "textio/text.h"
#include "textio/units.h"

namespace korvan_bench {

inline std::string run_in_process(const char* inp, bool& stopped) {
    stopped = false;
    korvan::ScreenCapture cap;
    try {
        korvan::KORVAN12(korvan::Text<80>(inp));
    } catch (const korvan::StopRun&) {
        stopped = true;
    }
    korvan::CLOSE_ALL_ABANDON();
    return cap.text();
}

}  // namespace korvan_bench
