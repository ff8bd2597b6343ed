// korvan-import: numbers as text.
#pragma once

#include <string>

namespace korvan_import {

// The shortest fixed-point text that reads back as the same single
// precision number (the precision of korvan's data arrays).
std::string float_text(float v);

// A number for messages and the summary: the shortest text that reads back
// as the same double.
std::string number_text(double v);

}  // namespace korvan_import
