// Helpers of the companion programs' tests (korvan-plot, korvan-export):
// fixtures copied into a run folder and the fields of what they write.  The
// programs are run with run_program of testutil.h.
#pragma once

#include <cmath>
#include <filesystem>
#include <regex>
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

// "NAME = 0.0609(19)" of korvan-fit's summary (NAME at the start of a line
// or after a blank or a comma): the value and its standard deviation.
inline bool with_esd(const std::string& out, const std::string& name, double& v, double& s) {
    const std::regex re("(?:^|[\\n ,])" + name + " = (-?[0-9]+)\\.?([0-9]*)\\(([0-9]+)\\)");
    std::smatch m;
    if (!std::regex_search(out, m, re)) return false;
    const std::string ip = m[1], fp = m[2], e = m[3];
    v = std::stod(ip + "." + (fp.empty() ? "0" : fp));
    s = std::stod(e) * std::pow(10.0, -static_cast<double>(fp.size()));
    return true;
}

}  // namespace korvan_test
