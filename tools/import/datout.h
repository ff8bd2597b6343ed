// korvan-import: the DAT data file that korvan reads.
#pragma once

#include <string>
#include <vector>

#include "pattern.h"

namespace korvan_import {

// The temperature written when neither the file nor the user gives one:
// room temperature, in kelvin.
constexpr double ROOM_TEMPERATURE = 295.0;

// A title line korvan reads as a title: one line of at most 70 characters,
// without control characters, whose first field is not a format tag.
std::string title_line(const std::string& wanted);

// The lines of the DAT file: the title, the header line (tag, 0, first
// angle, step, last angle, temperature, 0, 0) and one record per point:
// 2-theta, count, standard deviation, background 0.  Numbers are written so
// that they read back as the same single precision values.
std::vector<std::string> dat_lines(const Pattern& p, const std::string& title, double temperature);

// The mean step of the points.
double mean_step(const Pattern& p);

}  // namespace korvan_import
