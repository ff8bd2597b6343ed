// korvan-import: the command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "pattern.h"

namespace korvan_import {

// Exit statuses.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;  // a file could not be read, converted or written
constexpr int EXIT_USAGE = 2;   // the command line is wrong

// Reads the arguments (without the program name) into a request; throws
// UsageError for a wrong command line.  HELP is set for --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
Request parse_arguments(const std::vector<std::string>& args, bool& help);

// The text of --help.
std::string help_text();

// Runs the program: the DAT file goes to the output file or to OUT, the
// summary to OUT when the DAT file goes to a file and to ERR otherwise,
// messages to ERR.  Returns the exit status.
int run_import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace korvan_import
