// korvan-import: reading an instrument file through xylib and taking the
// pattern of one of its blocks.
#pragma once

#include <memory>
#include <string>

#include "pattern.h"

namespace xylib {
class DataSet;
}

namespace korvan_import {

// Reads FILE (FORMAT: the reader's name, empty to guess it).
std::unique_ptr<xylib::DataSet> load_source(const std::string& file, const std::string& format);

// The format's short name and description.
std::string format_name(const xylib::DataSet& ds);
std::string format_description(const xylib::DataSet& ds);

// The pattern of the requested block: 2-theta, counts and, when the file
// has them, their standard deviations; checked (a 2-theta axis in degrees,
// increasing, finite numbers), cut to the requested range and to angles
// above 0, the missing standard deviations computed from the counts.
Pattern take_pattern(const xylib::DataSet& ds, const Request& rq);

// The standard deviation of a count without one of its own: the square
// root of its size, 1 for a count of 0.
double counting_sigma(double count);

}  // namespace korvan_import
