// Ending the run.  A stop prints its text on the screen and unwinds to the
// program entry, which closes the open files and ends with status 1, so that
// a script can tell a failed run from a good one (0).  Tests catch `StopRun`
// to observe a stop without the process ending.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

// Exit statuses: a run that ends normally, a run that stops, and a program
// started wrongly (the entry's usage and cannot-open messages).
constexpr int RUN_OK = 0;
constexpr int STOP_STATUS = 1;
constexpr int ENTRY_STATUS = 2;

struct StopRun {
    int status = STOP_STATUS;  // exit status of the process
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
