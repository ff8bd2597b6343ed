/*
 * Reads keyword input one logical line at a time and splits it into values. Physical lines are
 * joined while they end in a continuation mark, then the first three characters decide whether the
 * line is skipped, ends the search or is split. The file position and the line count NN carry over
 * from call to call, so they must move together.
 */
#include "control/getinp.h"

#include <algorithm>
#include <string>

#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

constexpr int PHYS = 132;     // columns of a physical line
constexpr int LOGICAL = 500;  // characters of a logical line

bool separator(char c) { return c == ' ' || c == ','; }

}  // namespace

// True means that LINE goes on. The backslash counts only in column 1 or after a blank, so "a\b"
// stays text; whatever follows the mark is dropped.
bool join_physical(std::string& LINE, std::string_view PHYS_IN) {
    std::string phys(PHYS_IN.substr(0, std::min<size_t>(PHYS_IN.size(), PHYS)));
    phys.resize(PHYS, ' ');
    for (int col = 1; col <= PHYS; ++col) {
        char c = phys[static_cast<size_t>(col - 1)];
        if (c == '\\' && (col == 1 || phys[static_cast<size_t>(col - 2)] == ' ')) return true;
        // A continued line goes on to the next physical line even when it
        // is full: that line is read and counted, and adds nothing.
        if (static_cast<int>(LINE.size()) == LOGICAL) break;
        LINE += c;
    }
    return false;
}

void GETINP(int32_t KE, std::string_view CODE, std::string_view ECOD, V1<float> WERTE, V1<Text<132>> CHAR,
            int32_t MAX, int32_t& NUM, int32_t& NN, int32_t& IST, int32_t* NLINES) {
    for (int32_t K = 1; K <= MAX; ++K) {
        CHAR(K) = "";
        WERTE(K) = 0.0F;
    }
    const bool tagged = !text_eq(CODE, "   ");
    std::string LINE;
    std::string phys;
    int32_t lines = 0;  // physical lines of the logical line
    for (;;) {
        // A new logical line.
        LINE.clear();
        lines = 0;
        bool complete = false;
        while (!complete) {
            if (!READ_LINE(KE, phys)) {
                // A file that ends after a continued line also comes here, and the part already
                // joined is lost.
                IST = AT_END;
                return;
            }
            ++NN;
            ++lines;
            complete = !join_physical(LINE, phys);
        }
        LINE.resize(LOGICAL, ' ');

        size_t start = 0;  // the value start, counted from 0
        if (tagged) {
            std::string_view key(LINE.data(), 3);
            if (!text_eq(ECOD, "eee") && text_eq(key, ECOD)) {
                // Push the whole logical line back, and uncount it.
                for (int32_t k = 0; k < lines; ++k) BACKSPACE(KE);
                // The next call counts these lines again: a key line continued once takes 2 off NN
                // after two BACKSPACEs.
                NN -= lines;
                IST = END_KEY;
                return;
            }
            if (!text_eq(key, CODE)) continue;
            size_t gt = LINE.find('>');
            if (gt == std::string::npos) STOP("ERROR: \">\" is missing");
            start = gt + 1;
        }
        if (NLINES != nullptr) *NLINES = lines;

        NUM = 0;
        for (int32_t K = 1; K <= MAX; ++K) {
            while (start < LOGICAL && separator(LINE[start])) ++start;
            // Runs of blanks and commas count as one separator, so "1,,2" gives NUM = 2, not an
            // empty value between. Values beyond MAX are ignored.
            if (start >= LOGICAL) return;
            ++NUM;
            if (IST == TEXT_MODE) {
                CHAR(1) = std::string_view(LINE).substr(start, 132);
                return;
            }
            size_t end = start;
            while (end < LOGICAL && !separator(LINE[end])) ++end;
            std::string_view value = std::string_view(LINE).substr(start, end - start);
            CHAR(K) = value.substr(0, 132);
            float v = 0.0F;
            // Only the first 15 characters are converted; on failure WERTE(K) keeps its 0 and
            // CHAR(K) still has the text.
            if (READ_FIELDS(value.substr(0, 15), "F15.0", {v}) == IOS_OK) WERTE(K) = v;
            start = end;
        }
        return;
    }
}

void WRITLINE(int32_t KA, std::string_view LINE, int32_t MAXLINE) {
    std::string_view s = LINE.substr(0, static_cast<size_t>(MAXLINE) < LINE.size() ? static_cast<size_t>(MAXLINE) : LINE.size());
    int L = len_trim(s);
    if (L == 0) {
        WRITE(KA, "A", {" "});
        return;
    }
    WRITE(KA, "A", {s.substr(0, static_cast<size_t>(L))});
}

}  // namespace korvan
