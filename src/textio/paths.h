// Where a file name really leads, and whether the user may write there.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

// The directory part of NAME ("." when it has none, "/" for a name in the
// root) and its last component.
void split_path(const std::string& name, std::string& dir, std::string& base);

// The absolute path that NAME leads to, symbolic links followed.  A name that
// does not exist yet gives its directory's real path followed by its last
// component (that is where a file of that name would be created).
std::string real_path(std::string_view name);

// Whether two names lead to the same file: their real paths are equal, or
// both exist and are the same file (hard links).
bool same_file(std::string_view a, std::string_view b);

// Whether the user may replace the file NAME: an existing name must be a
// regular file that the user may write; a new one must lie in a directory
// where the user may create files.  The run's own identity decides; for the
// superuser, who may write anything, the mode bits decide instead (a file
// without its owner's write permission is read-only for everyone).
bool may_replace(std::string_view name);

}  // namespace korvan
