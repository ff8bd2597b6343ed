// One record of an intensity file, as read from one line.
#pragma once

#include <cstdint>
#include <string>

#include "textio/text.h"

namespace korvan {

struct IntRecord {
    int32_t NO = 0, IQ = 0, H = 0, K = 0, L = 0, M = 0, MULT = 0, IR = 0;
    float TTH = 0, LOPO = 0, RINT = 0, RSIG = 0;
};

// What a line of the file holds.
enum class IntLine { RECORD, BLANK, BAD };

// Reads one record from LINE: 12 values for a modulated phase (IMO = 1),
// 11 otherwise, all on the line and no more.  A record is BAD when a value
// is missing, extra or not a number, when its component is not 1 or 2, or
// when its indices do not fit the reflection code.  Lines with a slash or
// an asterisk (repeat counts, overflowed fields) are BAD as well.
IntLine read_intrecord(const std::string& LINE, int32_t IMO, IntRecord& REC);

// The reflection code of the record (satellite order 0 for IMO /= 1).
int32_t intrecord_code(const IntRecord& REC, int32_t IMO);

// The refinement code of a record as the first character of an intensity
// code: the digit, or the overflow mark of a one-digit field.
char intrecord_flag(int32_t IR);

// The one-digit code of an intensity code: its first character when that
// is a digit, otherwise 0 (blank, the overflow mark and any other letter
// all mean a fixed intensity).
int32_t intcode_digit(const Text<5>& CINT);

}  // namespace korvan
