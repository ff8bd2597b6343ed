// korvan-import: a measured pattern taken from an instrument file, and the
// failures of taking it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan_import {

// A failure that ends the conversion; the text names the file concerned.
struct ImportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the user asked for.
struct Request {
    std::string input;                 // the instrument file
    std::string output;                // the DAT file; empty or "-" for standard output
    std::string format;                // the reader's format name; empty: guessed from the file
    int block = 0;                     // 1-based; 0: the file must have one block only
    std::optional<double> from, to;    // the 2-theta range, both ends kept
    std::vector<int> columns;          // x, y[, sigma], 1-based; empty: chosen by the format
    std::optional<std::string> title;  // the title line of the DAT file
    std::optional<double> temperature; // kelvin, for the header line
    // Counted events per unit of counts without standard deviations of
    // their own: sigma = sqrt(count / K).  Unset: sqrt(count).
    std::optional<double> counts_per_unit;
    bool counts_per_unit_auto = false; // K estimated from the data
    std::string instrument;            // an instrument parameter file with the wavelengths; empty: none
    bool info = false;                 // print the file's blocks and metadata, write nothing
    bool quiet = false;                // no summary
};

// The points of one block after the checks, the cut and the standard
// deviations, with where they came from.
struct Pattern {
    std::vector<double> x, y, sigma;
    bool own_sigma = false;       // sigma from the file, not from the counts
    std::string x_label, y_label, sigma_label;
    int x_column = 0, y_column = 0, sigma_column = 0;  // 1-based; sigma 0 when none
    int block = 1, blocks = 1;                         // 1-based
    int dropped_nonpositive = 0;  // points at 2-theta <= 0 left out
    int dropped_beyond_scan = 0;  // points of zero counts at the ends of a GSAS bank left out
    int sigma_from_counts = 0;    // standard deviations of the file at 0 or below, taken from the counts
    int negative_counts = 0;      // counts below 0 among the points kept
    int first_negative = -1;      // the first of them: its index in the block (from 0)
    bool normalised = false;      // counts not whole numbers, no sigma of the file's own
    std::optional<double> counts_per_unit_estimate;  // for normalised counts or when asked
    std::optional<double> counts_per_unit;           // the scale used for sigma, if any
    int points_in_block = 0;
};

}  // namespace korvan_import
