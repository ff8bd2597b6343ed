#include "datout.h"

#include <cctype>

#include "numtext.h"

namespace korvan_import {

namespace {

constexpr size_t TITLE_LENGTH = 70;

std::string right(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

bool tag_word(const std::string& t) {
    static const char* const tags[] = {"DAT", "dat", "DUO", "duo", "NEU", "neu"};
    for (const char* g : tags)
        if (t.compare(0, 3, g) == 0) return true;
    return false;
}

}  // namespace

std::string title_line(const std::string& wanted) {
    std::string t;
    for (unsigned char c : wanted) t += (c < 32 || c == 127) ? ' ' : static_cast<char>(c);
    // The data file's header line is the first line whose first field starts
    // with a format tag: a title must not look like one.
    const size_t a = t.find_first_not_of(" ,");
    if (a != std::string::npos && tag_word(t.substr(a, 3))) t = "Pattern " + t.substr(a);
    if (t.size() > TITLE_LENGTH) t.resize(TITLE_LENGTH);
    // A blank and a backslash at the end would join the next line to it.
    while (!t.empty() && (t.back() == ' ' || t.back() == '\\')) t.pop_back();
    if (t.empty()) t = "Pattern";
    return t;
}

double mean_step(const Pattern& p) {
    if (p.x.size() < 2) return 0.0;
    return (p.x.back() - p.x.front()) / static_cast<double>(p.x.size() - 1);
}

std::vector<std::string> dat_lines(const Pattern& p, const std::string& title, double temperature) {
    std::vector<std::string> v;
    v.reserve(p.x.size() + 2);
    v.push_back(title_line(title));
    v.push_back("DAT 0 " + float_text(static_cast<float>(p.x.front())) + " " +
                float_text(static_cast<float>(mean_step(p))) + " " + float_text(static_cast<float>(p.x.back())) +
                " " + float_text(static_cast<float>(temperature)) + " 0 0");
    for (size_t i = 0; i < p.x.size(); ++i) {
        v.push_back(right(float_text(static_cast<float>(p.x[i])), 11) + " " +
                    right(float_text(static_cast<float>(p.y[i])), 13) + " " +
                    right(float_text(static_cast<float>(p.sigma[i])), 13) + " 0");
    }
    return v;
}

}  // namespace korvan_import
