// The silicon pattern of the whole-run tests: 801 points from 20 to 60
// degrees, three peaks on a flat background of 100.
#pragma once

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace korvan_test {

// The DAT file; COUNT, when given, is written as the count of point 400
// (at 40 degrees), as it stands.
inline std::string silicon_pattern(const std::string& count = "") {
    std::ostringstream s;
    s << "Silicon\nDAT 1 20.0 0.05 60.0 295.0 0 0\n";
    for (int i = 0; i <= 800; ++i) {
        const double t = 20.0 + 0.05 * i;
        double y = 100.0;
        for (const double p : {28.44, 47.30, 56.12}) y += 2000.0 * std::exp(-std::pow((t - p) / 0.08, 2));
        char line[80];
        if (i == 400 && !count.empty()) {
            std::snprintf(line, sizeof line, "%.2f %s %.2f 0\n", t, count.c_str(), std::sqrt(y));
        } else {
            std::snprintf(line, sizeof line, "%.2f %.1f %.2f 0\n", t, y, std::sqrt(y));
        }
        s << line;
    }
    return s.str();
}

// An INPUT file for the pattern: one phase, the zero point, background c0,
// U, V, W and the cell refined in three cycles; TITLE is its title and
// BEFORE_HWB lines put before its half-width line.
inline std::string silicon_input(const std::string& title, const std::string& before_hwb = "") {
    return "TIT> " + title + "\n"
           "COD> 3 1 0 0 0 0 0 1 0\n"
           "FIT> 3 0.1 1 1 1 1 1 1 1 1\n"
           "DAT> si.dat\n"
           "BAC> 100 0 0 0 0 0\n"
           "WVL> 1.5406 1.5444 0.5\n"
           "THE> 20 60 0 0 0\n"
           "COR> 3 0 0 0\n"
           "GLB> 1 0 0 1 0 0 0 0 0 0\n"
           "PHS> Si F 11 0 0 1000\n"
           "INT> si.int\n"
           "MET> 5.4309 5.4309 5.4309 90 90 90\n"
           "PRO> 0 0 0\n" +
           before_hwb +
           "HWB> 0.01 -0.005 0.006\n"
           "PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 0\n";
}

}  // namespace korvan_test
