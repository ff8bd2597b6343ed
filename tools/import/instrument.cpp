/*
 * Finds the wavelengths, intensity ratio and neutron flag for one bank in a text file of either of
 * two layouts. A single pass over the lines collects INS records by bank number and KEY:VALUE
 * lines by key, and what was collected decides the layout afterwards: one ICONS record is enough
 * to choose the bank records. Numbers are checked by parsing but passed on as the file's own text,
 * so no digits are lost. Line numbers are stored with the values so that a later error can still
 * name the line.
 */
#include "instrument.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "pattern.h"

namespace korvan_import {

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// The whole text must be one number: "1.5405x", an empty text, "nan" and "1e400" all fail. errno
// is cleared first because strtod sets it on a range error but does not reset it on success.
bool positive_number(const std::string& t) {
    const char* s = t.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    return end != s && *end == '\0' && errno != ERANGE && std::isfinite(v) && v > 0.0;
}

bool is_zero(const std::string& t) {
    const char* s = t.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    return end != s && *end == '\0' && v == 0.0;
}

// A blank text returns early, since substr from npos would throw.
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The words after "ICONS" and the line they stood on.
struct Icons {
    std::vector<std::string> values;
    size_t line = 0;
};

InstrumentWavelengths from_prm(const std::string& file, const std::map<int, Icons>& icons,
                               const std::map<int, std::string>& htype, int bank) {
    auto it = icons.find(bank);
    // A sole record serves whatever bank was asked for; with several, a wrong number is an error
    // rather than a guess.
    if (it == icons.end() && icons.size() == 1) it = icons.begin();
    if (it == icons.end()) {
        std::string banks;
        for (const auto& [b, rec] : icons) banks += (banks.empty() ? "" : ", ") + std::to_string(b);
        throw ImportError(file + ": has no ICONS record for bank " + std::to_string(bank) + " (it has them for bank" +
                          (icons.size() == 1 ? " " : "s ") + banks + ")");
    }
    const Icons& r = it->second;
    InstrumentWavelengths w;
    if (r.values.empty() || !positive_number(r.values[0]))
        throw ImportError(file + ": line " + std::to_string(r.line) + ": the ICONS record holds no wavelength above 0");
    w.wavelength1 = r.values[0];
    if (r.values.size() > 1 && positive_number(r.values[1])) {
        w.wavelength2 = r.values[1];
        // The ratio is the last field: the seventh, or the sixth where the
        // unused fourth field is left blank.
        if (r.values.size() >= 6 && positive_number(r.values.back())) w.ratio = r.values.back();
    } else if (r.values.size() > 1 && !is_zero(r.values[1])) {
        throw ImportError(file + ": line " + std::to_string(r.line) + ": the second wavelength \"" + r.values[1] +
                          "\" is no number of 0 or more");
    }
    // Looked up by the bank of the record in use, which differs from the bank asked for when a
    // sole record stood in.
    auto h = htype.find(it->first);
    w.neutron = h != htype.end() && h->second.size() > 1 && (h->second[1] == 'N' || h->second[1] == 'n');
    return w;
}

}  // namespace

InstrumentWavelengths read_instrument_file(const std::string& file, int bank) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ImportError(file + ": cannot be read");
    std::map<int, Icons> icons;
    std::map<int, std::string> htype;
    std::map<std::string, std::pair<std::string, size_t>> keys;  // GSAS-II KEY:VALUE lines
    std::string l;
    size_t no = 0;
    while (std::getline(in, l)) {
        ++no;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.empty() || l[0] == '#') continue;
        const auto w = words(l);
        if (w.size() >= 3 && w[0] == "INS") {
            char* end = nullptr;
            const long b = std::strtol(w[1].c_str(), &end, 10);
            // Skips INS lines without a bank number: for "INS BANK 2", strtol stops at the "B".
            // The range test also makes the casts to int below lossless.
            if (*end != '\0' || b < 0 || b > 99) continue;
            if (w[2] == "ICONS") icons[static_cast<int>(b)] = Icons{{w.begin() + 3, w.end()}, no};
            if (w[2] == "HTYPE" && w.size() > 3) htype[static_cast<int>(b)] = w[3];
            continue;
        }
        const size_t colon = l.find(':');
        if (colon != std::string::npos) {
            std::string value = trimmed(l.substr(colon + 1));
            // Older files give "value,value,refine flag": the first is the value.
            value = trimmed(value.substr(0, value.find(',')));
            keys[trimmed(l.substr(0, colon))] = {value, no};
        }
    }
    // The KEY:VALUE branch below has no banks, so there the bank argument plays no part.
    if (!icons.empty()) return from_prm(file, icons, htype, bank);

    InstrumentWavelengths w;
    // The pointer returned points into keys, which must not change from here on.
    auto key = [&](const char* k) -> const std::pair<std::string, size_t>* {
        auto it = keys.find(k);
        return it == keys.end() ? nullptr : &it->second;
    };
    auto wavelength = [&](const std::pair<std::string, size_t>* v, const char* name) {
        if (!positive_number(v->first))
            throw ImportError(file + ": line " + std::to_string(v->second) + ": " + name + " is \"" + v->first +
                              "\", not a wavelength above 0");
        return v->first;
    };
    if (auto* lam = key("Lam")) {
        w.wavelength1 = wavelength(lam, "Lam");
    } else if (auto* lam1 = key("Lam1")) {
        w.wavelength1 = wavelength(lam1, "Lam1");
        if (auto* lam2 = key("Lam2")) {
            w.wavelength2 = wavelength(lam2, "Lam2");
            if (auto* r = key("I(L2)/I(L1)")) w.ratio = wavelength(r, "I(L2)/I(L1)");
        }
    } else {
        throw ImportError(file + ": holds no wavelength (an ICONS record of a GSAS instrument parameter file, or"
                                 " Lam or Lam1 of a GSAS-II .instprm file)");
    }
    if (auto* t = key("Type")) w.neutron = t->first.size() > 1 && (t->first[1] == 'N' || t->first[1] == 'n');
    return w;
}

}  // namespace korvan_import
