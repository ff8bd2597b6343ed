// The files a run is writing to replace others, kept where a signal handler
// may reach them: a run ended by a signal (interrupted, terminated, hung up
// or quit) removes them, and the old files stay as they were with nothing
// left beside them.  Used by the unit table and the final step of a run.
#pragma once

#include <string>

namespace korvan {

// Sets up the signals once: a write past the file size limit fails as a
// write, and the ending signals remove the unfinished files first.
void catch_signals();
// The slot of the unfinished file PATH, or -1 (a name too long to keep is
// only not removed after a signal).
int note_unfinished(const std::string& path);
// The file of SLOT is finished (or gone); -1 is no slot.
void forget_unfinished(int slot);
// The final step has put files of the run in place: a signal that ends the
// run after it no longer says that no file was changed.
void note_files_placed();

}  // namespace korvan
