// korvan-import: the rows of a text file of columns, to say which lines
// were not read.
#pragma once

#include <string>
#include <vector>

namespace korvan_import {

struct TextRows {
    std::vector<size_t> rows;    // the line numbers (from 1) of the rows of numbers, in order
    std::vector<size_t> unread;  // lines after the first row that are no row of numbers (nor blank or a comment)
};

// The rows of FILE: lines whose first two fields (apart by blanks, tabs,
// commas or semicolons) are numbers.  Lines before the first row are its
// headings; blank lines and comments (#, ;, !, %) are neither.
TextRows text_rows(const std::string& file);

}  // namespace korvan_import
