// Keyword lines: KEY> value, value, ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/farray.h"
#include "textio/text.h"

namespace korvan {

// The modes GETINP reads in (IST on the way in) and what it reports beside
// a line found (IST on the way out; otherwise IST is unchanged).
constexpr int32_t TEXT_MODE = 0;   // the rest of the line as one text
constexpr int32_t VALUE_MODE = 1;  // the values one by one
constexpr int32_t AT_END = 11;     // the end of the file came before a line was found
constexpr int32_t END_KEY = 13;    // the end keyword's line was met (and pushed back)

// Reads the next logical line from unit KE that begins with CODE (three
// blanks: any line), joining continued lines, and splits what follows ">".
// ECOD ("eee": none) is an end keyword: its line is pushed back and IST = END_KEY.
// IST: TEXT_MODE or VALUE_MODE; AT_END on return at the end of the file.
// NN counts every physical line read.  NLINES, when given, receives the
// number of physical lines of the logical line returned (its last is NN).
void GETINP(int32_t KE, std::string_view CODE, std::string_view ECOD, V1<float> WERTE,
            V1<Text<132>> CHAR, int32_t MAX, int32_t& NUM, int32_t& NN, int32_t& IST,
            int32_t* NLINES = nullptr);

// Adds the physical line PHYS (its first 132 columns, blank-padded) to the
// logical line LINE, which holds at most 500 characters; returns whether the
// logical line goes on in the next physical line (a backslash at the start
// of PHYS or after a blank, where PHYS ends for the logical line).
bool join_physical(std::string& LINE, std::string_view PHYS);

// Writes LINE(1:L) to unit KA, L the last non-blank character of
// LINE(1:MAXLINE) (a single blank when all blank).
void WRITLINE(int32_t KA, std::string_view LINE, int32_t MAXLINE);

}  // namespace korvan
