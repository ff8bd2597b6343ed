/*
 * Reads free-format values into a list of variables, from a unit or from a text in memory. Each
 * entry point ends in a fresh FreeReader whose run walks the current line with p and the items
 * with next, fetching further lines through load. The reader lasts for one call, so the rest of
 * its last line is lost with it. Values stored before an error or the end of the input stay
 * stored.
 */
#include <cstring>

#include "textio/layout.h"
#include "textio/numread.h"
#include "textio/units.h"

namespace korvan {

namespace {

struct FreeReader {
    std::span<const RItem> items;
    int32_t unit = -1;          // a unit, or -1 for a text
    std::string_view text;      // the text of an internal read
    bool text_used = false;
    std::string line;
    size_t p = 0;
    size_t next = 0;

    bool load() {
        p = 0;
        if (unit >= 0) return READ_LINE(unit, line);
        // A text counts as one line: the second call reports the end, which makes run return
        // IOS_END when items remain.
        if (text_used) return false;
        text_used = true;
        line = std::string(text);
        return true;
    }

    // A slash ends a token as well as the read: 12/5 gives 12 and nothing more.
    static bool sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

    bool assign(const RItem& it, std::string_view v) {
        switch (it.kind) {
            case RItem::Kind::INT: return read_int_token(v, *it.i);
            case RItem::Kind::REAL: return read_real_token(v, *it.r);
            case RItem::Kind::TEXT: {
                // A long value is cut and a short one filled with blanks: ABCDE into 3 characters
                // leaves ABC, AB into 4 gets two blanks.
                size_t n = v.size() < static_cast<size_t>(it.tlen) ? v.size() : static_cast<size_t>(it.tlen);
                std::memcpy(it.t, v.data(), n);
                std::memset(it.t + n, ' ', static_cast<size_t>(it.tlen) - n);
                return true;
            }
        }
        return false;
    }

    int run() {
        if (items.empty()) {
            // Without items one line is still used up.
            return load() ? IOS_OK : IOS_END;
        }
        if (!load()) return IOS_END;
        // Tells a comma that closes a value from one that stands for an empty value. In 5,,7 the
        // first comma follows 5 and clears the flag, the second skips the second item, and 7 goes
        // to the third. The flag outlives the line, so a comma that begins a line can close the
        // value before it.
        bool after_value = false;
        while (next < items.size()) {
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
            if (p >= line.size()) {
                if (!load()) return IOS_END;
                continue;
            }
            char c = line[p];
            if (c == ',') {
                ++p;
                if (!after_value) ++next;  // an empty value: the item keeps its value
                after_value = false;
                continue;
            }
            if (c == '/') return IOS_OK;
            // A token, or an apostrophe text.
            std::string tok;
            bool quoted = false;
            if (c == '\'' || c == '"') {
                quoted = true;
                char q = c;
                ++p;
                for (;;) {
                    // A quoted text ends with its line at the latest; it does not run over to the
                    // next.
                    if (p >= line.size()) break;
                    if (line[p] == q) {
                        // A doubled quote stands for one: 'it''s' gives it's.
                        if (p + 1 < line.size() && line[p + 1] == q) {
                            tok += q;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    tok += line[p++];
                }
            } else {
                while (p < line.size() && !sep(line[p])) tok += line[p++];
            }
            after_value = true;
            long repeat = 1;
            std::string value = tok;
            if (!quoted) {
                size_t star = tok.find('*');
                // 3*1.5 stores 1.5 in three items. Where no positive integer stands before the
                // star, as in a*b, the token is kept whole.
                if (star != std::string::npos && star > 0) {
                    int32_t r = 0;
                    if (read_int_token(std::string_view(tok).substr(0, star), r) && r > 0) {
                        repeat = r;
                        value = tok.substr(star + 1);
                        if (value.empty()) {  // r*: r items keep their values
                            // This may pass the end of the items; the outer loop then stops.
                            next += static_cast<size_t>(repeat);
                            continue;
                        }
                    }
                }
            }
            // Repeats beyond the last item are dropped without an error.
            for (long k = 0; k < repeat && next < items.size(); ++k) {
                const RItem& it = items[next++];
                if (quoted && it.kind != RItem::Kind::TEXT) return IOS_ERR;
                if (!assign(it, value)) return IOS_ERR;
            }
        }
        return IOS_OK;
    }
};

}  // namespace

int READ_FREE(int32_t unit, std::span<const RItem> items) {
    FreeReader r;
    r.items = items;
    r.unit = unit;
    return r.run();
}

int READ_FREE(int32_t unit, std::initializer_list<RItem> items) {
    return READ_FREE(unit, std::span<const RItem>(items.begin(), items.size()));
}

int READ_FREE_TEXT(std::string_view text, std::span<const RItem> items) {
    FreeReader r;
    r.items = items;
    r.text = text;
    return r.run();
}

int READ_FREE_TEXT(std::string_view text, std::initializer_list<RItem> items) {
    return READ_FREE_TEXT(text, std::span<const RItem>(items.begin(), items.size()));
}

}  // namespace korvan
