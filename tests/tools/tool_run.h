// Helpers of the companion programs' tests (korvan-plot, korvan-export):
// fixtures copied into a run folder and the fields of what they write.  The
// programs are run with run_program of testutil.h.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace korvan_test {

// Copies fixtures into DIR.
inline void copy_fixtures(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    for (const auto& n : names)
        std::filesystem::copy_file(fixture(n), dir / n, std::filesystem::copy_options::overwrite_existing);
}

// Whitespace-separated fields of a line.
inline std::vector<std::string> fields_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> f;
    std::string t;
    while (in >> t) f.push_back(t);
    return f;
}

}  // namespace korvan_test
