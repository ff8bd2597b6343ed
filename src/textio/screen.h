// The screen (standard output), held in a buffer that a signal handler may
// write out: a run ended by a signal shows every whole line it printed,
// then the line that says what became of its files.
#pragma once

#include <ostream>

namespace korvan {

// What a run that stops says when none of its files took the place of an
// old one.
inline constexpr const char* NO_FILE_CHANGED =
    "  No file was changed: the files of the run are as they were before it.";

// The stream that SCREEN writes to (flushed by CLOSE_ALL_ABANDON and at
// the process's end).
std::ostream& screen_stream();

// From a signal handler (async-signal-safe): writes out the whole lines the
// screen holds, then LAST (a line without its line end; null for none).
void screen_on_signal(const char* last);

}  // namespace korvan
