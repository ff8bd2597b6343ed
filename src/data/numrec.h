// One free-format record of numbers from a data file.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace korvan {

// Reads the numbers *V... (one to four) free-format from unit KE as one record (it may run
// over several lines; an empty value leaves its number as it was).  Returns
// IOS_OK; IOS_END when the file ends before the first number of the record;
// IOS_ERR for a token that is not a number, and also when the file ends
// after part of the record has been read, so that a cut-off last record is
// reported instead of being dropped unseen.
int read_numbers(int32_t KE, std::initializer_list<float*> V);

// Before a read error stops the run: names the file open on unit KE and
// the line last read from it (a number too large to be held, or a word
// where a number belongs, is found there).
void tell_error_line(int32_t KE);

}  // namespace korvan
