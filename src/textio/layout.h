// Writing and reading lines through a layout:
//   nX  'text' "text"  A  Aw  Iw  Iw.m  Fw.d  Ew.d  Gw.d  /  n(...)
// A layout always starts a new line.  Output walks the layout against the
// item list: literals and blanks are written as reached, a value field takes
// the next item, and the walk stops at the first value field without one.
// When the layout ends and items remain, the line ends and the walk goes on
// from the last top-level group (or the start).  A real too large for its
// F field is written in the exponent form of the same width (see
// fmt_f_field), so that the value and the columns are kept; other numbers
// that do not fit their width, and reals that are no number, are written as
// asterisks on the screen.  A file never holds such a field: a write to a
// file that would stops the run before the line is written, naming the
// value, the field, the line and the file (stop_unwritable).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/text.h"

namespace korvan {

// A value to be written.
struct Item {
    enum class Kind : uint8_t { INT, REAL, TEXT, LOGICAL };
    Kind kind;
    int32_t i = 0;
    float r = 0.0F;
    std::string_view t;
    bool l = false;

    Item(int32_t v) : kind(Kind::INT), i(v) {}
    Item(float v) : kind(Kind::REAL), r(v) {}
    Item(double v) : kind(Kind::REAL), r(static_cast<float>(v)) {}
    Item(bool v) : kind(Kind::LOGICAL), l(v) {}
    Item(std::string_view v) : kind(Kind::TEXT), t(v) {}
    Item(const char* v) : kind(Kind::TEXT), t(v) {}
    Item(const std::string& v) : kind(Kind::TEXT), t(v) {}
    template <int N>
    Item(const Text<N>& v) : kind(Kind::TEXT), t(v.sv()) {}
};
using Items = std::vector<Item>;

// Writes the items through the layout onto the unit, one or more lines.
void WRITE(int32_t unit, std::string_view layout, std::initializer_list<Item> items = {});
void WRITE(int32_t unit, std::string_view layout, std::span<const Item> items);
// The lines that WRITE would write.
std::vector<std::string> FORMAT_LINES(std::string_view layout, std::span<const Item> items);
std::vector<std::string> FORMAT_LINES(std::string_view layout, std::initializer_list<Item> items);
// The layout of a count N in an I field of WIDTH characters with BLANKS
// blanks before it ("2X, I4"), or after it ("I5, 8X"): a count too wide for
// its field takes the blanks it needs, so that the columns after it stay
// where they are, and widens the line only where there are too few; it is
// never written as asterisks.
std::string count_before(int32_t n, int32_t blanks, int32_t width);
std::string count_after(int32_t n, int32_t width, int32_t blanks);
// Internal write: the first line of the layout into a text, blank-padded.
template <int N>
void WRITE_TEXT(Text<N>& dst, std::string_view layout, std::initializer_list<Item> items) {
    auto lines = FORMAT_LINES(layout, items);
    dst = lines.empty() ? std::string_view() : std::string_view(lines[0]);
}
// Internal write into characters I to J of a text (a field of it).
template <int N>
void WRITE_TEXT(Text<N>& dst, int i, int j, std::string_view layout, std::initializer_list<Item> items) {
    auto lines = FORMAT_LINES(layout, items);
    dst.set(i, j, lines.empty() ? std::string_view() : std::string_view(lines[0]));
}

// Free-format write: the line begins with one blank; integers take 11
// columns, reals 15, logicals T or F, texts as they are.
void WRITE_FREE(int32_t unit, std::initializer_list<Item> items = {});
void WRITE_FREE(int32_t unit, std::span<const Item> items);
std::vector<std::string> FORMAT_FREE(std::span<const Item> items);

// Single fields, as the layout writer writes them.
std::string FMT_I(int32_t v, int w, int m = -1);
std::string FMT_F(float v, int w, int d);
std::string FMT_E(float v, int w, int d);
std::string FMT_G(float v, int w, int d);
// Fw.d for a value another run reads back: a value too large for the field
// (asterisks) or a non-zero one the field would show as zero is written in
// the exponent form of the same width, Ew.(w-6), so that the columns stay
// (E14.7 for a field narrower than 7 columns).
std::string fmt_f_readable(float v, int w, int d);
// fmt_f_readable, and a non-zero value the fixed form shows with fewer than
// 3 significant digits (a synchrotron's width of 1.63E-05 as .00002) in the
// exponent form of the same width, Ew.(w-6), when that shows more.
std::string fmt_f_significant(float v, int w, int d);
// Fw.d as the layout writer writes it: a finite value too large for the
// fixed form takes the exponent form of the same width, Ew.(w-6), with as
// many digits as fit (a field narrower than 7 columns has room for none and
// keeps its asterisks).
std::string fmt_f_field(float v, int w, int d);

// The value as a stop names it: "Infinity", "-Infinity", "NaN", or the
// number in exponent form with seven digits.
std::string value_text(float v);
// Stops the run: VALUE (value_text) cannot be written in FIELD (a
// descriptor such as F12.4) of the next line but LATER of the file open on
// UNIT.  Also for writers that build a field's text themselves.
[[noreturn]] void stop_unwritable(int32_t unit, std::string_view value, std::string_view field, int32_t later = 0);

// A variable to be read.
struct RItem {
    enum class Kind : uint8_t { INT, REAL, TEXT };
    Kind kind;
    int32_t* i = nullptr;
    float* r = nullptr;
    char* t = nullptr;
    int tlen = 0;

    RItem(int32_t& v) : kind(Kind::INT), i(&v) {}
    RItem(float& v) : kind(Kind::REAL), r(&v) {}
    template <int N>
    RItem(Text<N>& v) : kind(Kind::TEXT), t(v.c), tlen(N) {}
};

// Reads fields from one line through a layout (fixed columns; a '/' moves to
// the next of the given lines).  Fw.d without a decimal point keeps d implied
// decimals; blanks are ignored; an all-blank field is 0.  Returns IOS_OK, or
// IOS_ERR for a field that is not a number.
int READ_FIELDS(std::span<const std::string> lines, std::string_view layout,
                std::initializer_list<RItem> items);
int READ_FIELDS(std::string_view line, std::string_view layout, std::initializer_list<RItem> items);
// Reads from the unit through the layout: one line per record of the layout.
// Returns IOS_OK, IOS_END or IOS_ERR.
int READ(int32_t unit, std::string_view layout, std::initializer_list<RItem> items);

// Free-format read from the unit: values separated by blanks or a comma, r*v
// repeats, an empty value or r* leaves the item unchanged, a slash ends the
// read, values may run over lines; the rest of the last line read is
// dropped.  Returns IOS_OK, IOS_END (end of file before all items were read)
// or IOS_ERR (a token that is not a number where a number is expected).
int READ_FREE(int32_t unit, std::initializer_list<RItem> items);
int READ_FREE(int32_t unit, std::span<const RItem> items);
// Free-format read from a text (an internal read); the end of the text
// before all items were read gives IOS_END.
int READ_FREE_TEXT(std::string_view text, std::initializer_list<RItem> items);
int READ_FREE_TEXT(std::string_view text, std::span<const RItem> items);

}  // namespace korvan
