/*
 * Turns the text of a layout into a list of fields and keeps the result for later calls.
 * parse_layout looks in its cache first; for a new layout a Parser reads the text once from left
 * to right, with list calling itself for each group in brackets. It then works out the tail, the
 * part that begins at the last top-level group. A malformed layout ends the process through bad,
 * so callers get no error to handle.
 */
#include "textio/layout_parse.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace korvan {

namespace {

[[noreturn]] void bad(std::string_view layout, size_t at) {
    std::fprintf(stderr, "korvan: malformed layout \"%.*s\" at column %zu\n", static_cast<int>(layout.size()),
                 layout.data(), at + 1);
    std::abort();
}

struct Parser {
    std::string_view s;
    size_t p = 0;

    void blanks() {
        while (p < s.size() && s[p] == ' ') ++p;
    }
    // Leaves v as it was when no digit follows. The callers count on this: a missing repeat stays
    // 1, and an A without a width keeps the field's default.
    bool number(int& v) {
        blanks();
        if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
        v = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) v = v * 10 + (s[p++] - '0');
        return true;
    }

    // Reads up to the closing bracket when inner, else to the end of the text. All levels share p,
    // so after a group the outer list goes on right behind its bracket.
    std::vector<Field> list(bool inner) {
        std::vector<Field> out;
        for (;;) {
            blanks();
            if (p >= s.size()) {
                if (inner) bad(s, p);
                return out;
            }
            char c = s[p];
            // Commas are just skipped, so 1X I5 parses like 1X,I5.
            if (c == ',') {
                ++p;
                continue;
            }
            if (c == ')') {
                if (!inner) bad(s, p);
                ++p;
                return out;
            }
            if (c == '/') {
                ++p;
                Field f;
                f.kind = Field::Kind::SLASH;
                out.push_back(f);
                continue;
            }
            if (c == '\'' || c == '"') {
                Field f;
                f.kind = Field::Kind::LIT;
                ++p;
                for (;;) {
                    if (p >= s.size()) bad(s, p);
                    if (s[p] == c) {
                        if (p + 1 < s.size() && s[p + 1] == c) {
                            f.text += c;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    f.text += s[p++];
                }
                out.push_back(f);
                continue;
            }
            int n = 1;
            bool has_n = number(n);
            blanks();
            if (p >= s.size()) bad(s, p);
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
            Field f;
            f.repeat = n;
            if (c == '(') {
                ++p;
                f.kind = Field::Kind::GROUP;
                f.items = list(true);
                out.push_back(f);
                continue;
            }
            ++p;
            switch (c) {
                case 'X':
                    f.kind = Field::Kind::X;
                    // The count becomes the width: 5X is one field of width 5, not five fields.
                    f.w = has_n ? n : 1;
                    f.repeat = 1;
                    break;
                case 'A':
                    f.kind = Field::Kind::A;
                    number(f.w);
                    break;
                case 'I':
                case 'F':
                case 'E':
                case 'G':
                    f.kind = c == 'I' ? Field::Kind::I : c == 'F' ? Field::Kind::F : c == 'E' ? Field::Kind::E : Field::Kind::G;
                    // 3F8.2 gives repeat 3, w 8 and d 2. The width is required for these four, and
                    // the part after the point for all but I.
                    if (!number(f.w)) bad(s, p);
                    blanks();
                    if (p < s.size() && s[p] == '.') {
                        ++p;
                        if (!number(f.d)) bad(s, p);
                    } else if (c != 'I') {
                        bad(s, p);
                    }
                    break;
                default:
                    // p has already passed the letter, hence p - 1. A count before a quote or a
                    // slash ends here too: 2/ is malformed.
                    bad(s, p - 1);
            }
            out.push_back(f);
        }
    }
};

}  // namespace

const Layout& parse_layout(std::string_view layout) {
    // Nothing is erased and map entries do not move, so the references returned stay valid as
    // layouts are added. std::less<> lets find take the string_view without building a string.
    static std::map<std::string, Layout, std::less<>> cache;
    auto it = cache.find(layout);
    if (it != cache.end()) return it->second;
    Parser ps{layout, 0};
    Layout l;
    l.fields = ps.list(false);
    size_t restart = 0;
    // The last group wins, and groups inside groups do not count. For A4,2(I3,F8.2),I5 restart is
    // 1 and the tail is the group and I5; with no group it stays 0 and the tail is the whole
    // layout.
    for (size_t k = 0; k < l.fields.size(); ++k)
        if (l.fields[k].kind == Field::Kind::GROUP) restart = k;
    l.tail.assign(l.fields.begin() + static_cast<long>(restart), l.fields.end());
    return cache.emplace(std::string(layout), std::move(l)).first->second;
}

}  // namespace korvan
