/*
 * Collects what an instrument file says about its measurement, from the reader's metadata and, for
 * XRDML, from the raw XML. measurement_of asks find_in for each field with a list of alternative
 * key names; find_in tries the chosen block first and then the whole file, and the first value
 * that is not empty after clean wins. Fields stay text so the summary can show them as written;
 * metadata_number turns one into a number when it is needed. metadata_lines is the separate path
 * for --info and lists the entries without choosing among them.
 */
#include "meta.h"

#include <xylib/xylib.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "source.h"

namespace korvan_import {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One line, no surrounding blanks or quotes.
std::string clean(const std::string& v) {
    // Line breaks and tabs become blanks before trimming, so a value that was nothing but white
    // space ends up empty and counts as missing.
    std::string r;
    for (char c : v) r += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    size_t a = r.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = r.find_last_not_of(' ');
    r = r.substr(a, b - a + 1);
    // One pair of equal quotes is removed. The size test keeps a lone quote character from being
    // taken as both ends of a pair.
    if (r.size() >= 2 && (r.front() == '\'' || r.front() == '"') && r.back() == r.front())
        r = r.substr(1, r.size() - 2);
    // CIF writes ? for an unknown value and . for one that does not apply; both count as missing,
    // so the search goes on to the next key.
    if (r == "?" || r == ".") return "";
    return r;
}

// The order of keys is the order of preference, and case is ignored. A key that is present with an
// empty value does not end the search.
std::string find_key(const xylib::MetaData& m, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const std::string want = lower(k);
        for (size_t i = 0; i < m.size(); ++i) {
            const std::string& key = m.get_key(i);
            if (lower(key) == want) {
                std::string v = clean(m.get(key));
                if (!v.empty()) return v;
            }
        }
    }
    return "";
}

std::string find_in(const xylib::Block* b, const xylib::DataSet& ds, std::initializer_list<const char*> keys) {
    if (b) {
        std::string v = find_key(b->meta, keys);
        if (!v.empty()) return v;
    }
    return find_key(ds.meta, keys);
}

// The text of the first element TAG of an XML file (XRDML keeps its
// wavelengths there; the reader's metadata does not carry them).
std::string xml_element(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag;
    size_t a = 0;
    while ((a = xml.find(open, a)) != std::string::npos) {
        // The character after the name must end it: searching for "name" skips "<names>" and goes
        // on behind it.
        const char after = a + open.size() < xml.size() ? xml[a + open.size()] : '\0';
        if (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r') break;
        a += open.size();
    }
    if (a == std::string::npos) return "";
    const size_t gt = xml.find('>', a);
    // An element closed in its own tag, as in <name/>, has no text.
    if (gt == std::string::npos || xml[gt - 1] == '/') return "";
    const size_t end = xml.find("</" + tag, gt);
    if (end == std::string::npos) return "";
    return clean(xml.substr(gt + 1, end - gt - 1));
}

}  // namespace

std::optional<double> metadata_number(const std::string& text) {
    std::string t = clean(text);
    if (t.empty()) return std::nullopt;
    const char* s = t.c_str();
    char* end = nullptr;
    // strtod stops at the first character that is not part of the number, so "1.5406(2)" gives
    // 1.5406. When nothing was read, end still equals s.
    double v = std::strtod(s, &end);
    if (end == s) return std::nullopt;
    return v;
}

Measurement measurement_of(const xylib::DataSet& ds, int block, const std::string& file) {
    Measurement m;
    // A block number out of range gives a null block, and find_in then looks in the file's
    // metadata alone.
    const xylib::Block* b = block >= 1 && block <= ds.get_block_count() ? ds.get_block(block - 1) : nullptr;
    m.wavelength1 = find_in(b, ds, {"ALPHA1", "WL1", "diffrn_radiation_wavelength", "USED_LAMBDA", "wavelength",
                                    "lambda", "RANGE_WL"});
    m.wavelength2 = find_in(b, ds, {"ALPHA2", "WL2"});
    m.ratio = find_in(b, ds, {"ALPHA_RATIO", "WLRATIO"});
    m.anode = find_in(b, ds, {"ANODE_MATERIAL", "ANODE", "diffrn_radiation_target"});
    m.radiation = find_in(b, ds, {"diffrn_radiation_type", "diffrn_radiation_probe"});
    std::string date = find_in(b, ds, {"MEASURE_DATE", "DATEMEASURED", "pd_meas_datetime_initiated", "date",
                                       "audit_creation_date"});
    std::string time = find_in(b, ds, {"MEASURE_TIME"});
    m.date = time.empty() ? date : date + " " + time;
    m.sample = find_in(b, ds, {"SAMPLE_ID", "SAMPLE", "sample", "title"});
    if (auto t = metadata_number(find_in(b, ds, {"diffrn_ambient_temperature"}))) m.temperature = *t;

    // The XML fills just the fields that are still empty. If the file cannot be opened again, the
    // text is empty and they stay so.
    if (format_name(ds) == "xrdml") {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string xml = ss.str();
        if (m.wavelength1.empty()) m.wavelength1 = xml_element(xml, "kAlpha1");
        if (m.wavelength2.empty()) m.wavelength2 = xml_element(xml, "kAlpha2");
        if (m.ratio.empty()) m.ratio = xml_element(xml, "ratioKAlpha2KAlpha1");
        if (m.anode.empty()) m.anode = xml_element(xml, "anodeMaterial");
        if (m.date.empty()) m.date = xml_element(xml, "startTimeStamp");
        if (m.sample.empty()) m.sample = xml_element(xml, "name");
    }
    return m;
}

std::vector<std::string> metadata_lines(const xylib::DataSet& ds) {
    std::vector<std::string> v;
    auto add = [&](const xylib::MetaData& m, const std::string& indent) {
        for (size_t i = 0; i < m.size(); ++i) {
            const std::string& k = m.get_key(i);
            v.push_back(indent + k + " = " + clean(m.get(k)));
        }
    };
    add(ds.meta, "  ");
    for (int i = 0; i < ds.get_block_count(); ++i) {
        const xylib::Block* b = ds.get_block(i);
        std::string head = "block " + std::to_string(i + 1);
        if (!b->get_name().empty()) head += " (" + b->get_name() + ")";
        head += ": " + std::to_string(b->get_column_count()) + " columns";
        int n = b->get_point_count();
        // A negative count stands for columns without a fixed length, so no number of points is
        // shown.
        if (n >= 0) head += ", " + std::to_string(n) + " points";
        v.push_back(head);
        for (int c = 1; c <= b->get_column_count(); ++c) {
            const std::string& name = b->get_column(c).get_name();
            if (!name.empty()) v.push_back("  column " + std::to_string(c) + ": " + name);
        }
        add(b->meta, "  ");
    }
    return v;
}

}  // namespace korvan_import
