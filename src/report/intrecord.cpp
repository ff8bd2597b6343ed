/*
 * Turns a line of an intensity file into a checked record and derives the reflection code and
 * one-character refinement code from it. Reading goes from simple text tests to number parsing,
 * then to index ranges and a trip through the reflection code. REC counts only when RECORD is
 * returned, since a BAD line may leave it partly filled.
 */
#include "report/intrecord.h"

#include <initializer_list>

#include "reflections/hklcode.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

IntLine read_intrecord(const std::string& LINE, int32_t IMO, IntRecord& REC) {
    if (LINE.find_first_not_of(" \t") == std::string::npos) return IntLine::BLANK;
    // The program writes neither repeat counts nor slashes; an asterisk is
    // a field that overflowed.  Such a line would leave values unread.
    if (LINE.find_first_of("*/") != std::string::npos) return IntLine::BAD;
    // Clears the previous line's values; M stays 0 when it is not read, so it passes the range
    // test below.
    REC = IntRecord{};
    int ios;
    Text<16> EXTRA;
    // The values of the record and one more token, which must not be there.
    if (IMO == 1) {
        ios = READ_FREE_TEXT(LINE, {REC.NO, REC.IQ, REC.H, REC.K, REC.L, REC.M, REC.MULT, REC.TTH, REC.LOPO,
                                    REC.RINT, REC.RSIG, REC.IR});
        if (ios != IOS_OK) return IntLine::BAD;
        // A spare record, since this second read is expected to fail for want of one more value.
        IntRecord D;
        ios = READ_FREE_TEXT(LINE, {D.NO, D.IQ, D.H, D.K, D.L, D.M, D.MULT, D.TTH, D.LOPO, D.RINT, D.RSIG, D.IR,
                                    EXTRA});
    } else {
        ios = READ_FREE_TEXT(LINE, {REC.NO, REC.IQ, REC.H, REC.K, REC.L, REC.MULT, REC.TTH, REC.LOPO, REC.RINT,
                                    REC.RSIG, REC.IR});
        if (ios != IOS_OK) return IntLine::BAD;
        IntRecord D;
        ios = READ_FREE_TEXT(LINE, {D.NO, D.IQ, D.H, D.K, D.L, D.MULT, D.TTH, D.LOPO, D.RINT, D.RSIG, D.IR, EXTRA});
    }
    if (ios == IOS_OK && !EXTRA.blank()) return IntLine::BAD;
    if (REC.IQ != 1 && REC.IQ != 2) return IntLine::BAD;
    auto inside = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    if (!inside(REC.H, -128, 127) || !inside(REC.K, -128, 127) || !inside(REC.L, -128, 127) ||
        !inside(REC.M, -8, 8))
        return IntLine::BAD;
    // Packing and unpacking has to return the same indices, or the record would stand for another
    // reflection.
    int32_t H, K, L, M, IQ;
    DCODHKL(intrecord_code(REC, IMO), H, K, L, M, IQ);
    if (H != REC.H || K != REC.K || L != REC.L || M != (IMO == 1 ? REC.M : 0) || IQ != REC.IQ) return IntLine::BAD;
    return IntLine::RECORD;
}

int32_t intrecord_code(const IntRecord& REC, int32_t IMO) {
    return ICODHKL(REC.H, REC.K, REC.L, IMO == 1 ? REC.M : 0, REC.IQ);
}

char intrecord_flag(int32_t IR) {
    Text<1> C;
    // IR = 2 gives '2'; 12 does not fit one digit and gives the overflow mark.
    WRITE_TEXT(C, "I1", {IR});
    return C.at(1);
}

int32_t intcode_digit(const Text<5>& CINT) {
    char C = CINT.at(1);
    return (C >= '0' && C <= '9') ? C - '0' : 0;
}

}  // namespace korvan
