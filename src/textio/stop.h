// Ending the run.  A stop prints its text on the screen and unwinds to the
// program entry, which closes the open files and ends with status 0.  Tests
// catch `StopRun` to observe a stop without the process ending.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

struct StopRun {
    int status = 0;         // exit status of the process
    std::string message;    // what was printed ("Stop - Program terminated." for a plain stop)
};

// Plain stop: "Stop - Program terminated."
[[noreturn]] void STOP();
// Stop with a message: the message alone on the screen.
[[noreturn]] void STOP(std::string_view message);
// A run-time error that no routine catches (an input error on a read whose
// caller does not examine it): a message naming the operation, the unit and
// the cause, and a non-zero exit status.
[[noreturn]] void RUNTIME_ERROR(std::string_view operation, int unit, std::string_view cause);

}  // namespace korvan
