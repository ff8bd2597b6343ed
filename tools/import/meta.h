// korvan-import: what an instrument file says about its measurement, for
// filling in the INPUT file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace xylib {
class DataSet;
}

namespace korvan_import {

struct Measurement {
    std::string wavelength1, wavelength2, ratio;  // as the file gives them; empty when it does not
    std::string anode, radiation, date, sample;
    std::optional<double> temperature;            // kelvin
    std::string wavelength_source;                // the instrument parameter file they came from, if any
};

// The measurement of block BLOCK (1-based) of FILE: the block's metadata,
// then the file's.
Measurement measurement_of(const xylib::DataSet& ds, int block, const std::string& file);

// Every metadata entry of the file and of each block, one "key = value" line
// each (a value of several lines is shown on one), for --info.
std::vector<std::string> metadata_lines(const xylib::DataSet& ds);

// A metadata text as a number: quotes, an uncertainty in parentheses and a
// unit after the number are left out.  Empty when it is no number.
std::optional<double> metadata_number(const std::string& text);

}  // namespace korvan_import
