// korvan-import: GSAS powder data files (constant wavelength), read into
// the same data set as xylib's formats give, one block a BANK.
//
// The layout (GSAS manual, Larson and Von Dreele, "General Structure
// Analysis System", LANSCE, Los Alamos, LAUR 86-748): a title line, comment
// lines beginning with '#', and a BANK line before each block,
//   BANK IBANK NCHAN NREC BINTYP BCOEF1 BCOEF2 BCOEF3 BCOEF4 TYPE
// with CONST (CONS) binning: BCOEF1 the first angle and BCOEF2 the step,
// both in centidegrees.  The records of a block by TYPE:
//   STD   ten 8-character fields, each a 2-character count of counters
//         (blank: 1) and a 6-character intensity; sigma = sqrt(I / NCTR)
//   ESD   five pairs of 8-character intensity and standard deviation
//   ALT   four triples of angle (8 characters, centidegrees), intensity
//         (7) and standard deviation (5)
//   FXY   free format: angle (centidegrees) and intensity, a point a line
//   FXYE  free format: angle (centidegrees), intensity and its standard
//         deviation, a point a line
// Time-of-flight binnings (RALF, SLOG) are refused.
#pragma once

#include <memory>
#include <string>

namespace xylib {
class DataSet;
}

namespace korvan_import {

// The name korvan-import gives the format (--format gsas).
inline constexpr const char* GSAS_FORMAT = "gsas";

// True when TEXT, the start of a file, has the title and BANK line of a
// GSAS powder data file.
bool looks_like_gsas(const std::string& text);

// Reads the GSAS file FILE; throws ImportError naming the file and line for
// a record that cannot be read.  Each BANK is a block (named "BANK n") with
// the columns 2-theta (degrees), counts and, where the file has them or
// the counts come from several counters, standard deviations; the block's
// metadata hold the bank number, binning and type, the data set's the
// title and a wavelength given in a comment line ("# Mean wavelength is:
// 0.413128") as "wavelength".
std::unique_ptr<xylib::DataSet> load_gsas(const std::string& file);

}  // namespace korvan_import
