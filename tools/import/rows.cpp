/*
 * Sorts the lines of a text file into rows of numbers and lines passed over, by line number alone,
 * so that a caller can name what a reader skipped.
 */
#include "rows.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace korvan_import {

namespace {

bool is_number(const std::string& t) {
    const char* s = t.c_str();
    char* end = nullptr;
    errno = 0;
    std::strtod(s, &end);
    // The number must use up the field: "1.5e3" passes, "12abc" and an empty string do not.
    return end != s && *end == '\0';
}

std::vector<std::string> fields(const std::string& l) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : l) {
        if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r') {
            if (!cur.empty()) f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) f.push_back(cur);
    return f;
}

}  // namespace

TextRows text_rows(const std::string& file) {
    TextRows r;
    std::ifstream in(file, std::ios::binary);
    std::string l;
    size_t no = 0;
    while (std::getline(in, l)) {
        ++no;
        const size_t a = l.find_first_not_of(" \t\r");
        if (a == std::string::npos) continue;
        const char c = l[a];
        if (c == '#' || c == ';' || c == '!' || c == '%') continue;
        const auto f = fields(l);
        if (f.size() >= 2 && is_number(f[0]) && is_number(f[1])) {
            r.rows.push_back(no);
        } else if (!r.rows.empty()) {
            // "10.0 abc" lands here once a row has been seen; before the first row it counts as a
            // heading and is not noted.
            r.unread.push_back(no);
        }
    }
    return r;
}

}  // namespace korvan_import
