/*
 * Reads GSAS powder data from text into an xylib data set with one block per BANK line. A reader
 * walks the lines once: a BANK line closes the bank before it and opens the next, and the lines
 * after it add points until the announced number is reached. Angles come in as centidegrees and
 * are stored as degrees. Input that breaks the layout ends in an ImportError naming the file and,
 * where one applies, the line. The same parser serves xylib through a format description with its
 * own recogniser, and direct callers through load_gsas.
 */
#include "gsas.h"

#include <xylib/xylib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "pattern.h"

namespace korvan_import {

namespace {

// A column of values held in memory.
class ValueColumn : public xylib::Column {
public:
    ValueColumn(std::string name, std::vector<double> values) : name_(std::move(name)), v_(std::move(values)) {}
    const std::string& get_name() const override { return name_; }
    int get_point_count() const override { return static_cast<int>(v_.size()); }
    double get_value(int n) const override { return v_.at(static_cast<size_t>(n)); }
    // An empty column has no smallest element to dereference, so 0 stands in; the same holds for
    // the maximum.
    double get_min() const override { return v_.empty() ? 0.0 : *std::min_element(v_.begin(), v_.end()); }
    double get_max(int) const override { return v_.empty() ? 0.0 : *std::max_element(v_.begin(), v_.end()); }
    // In xylib a step of 0 means that the step is not fixed, so users take each value from
    // get_value.
    double get_step() const override { return 0.0; }

private:
    std::string name_;
    std::vector<double> v_;
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

std::string upper(std::string s) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 would be where char is signed. The length stays the same, so positions found in
    // the result also hold in the original text.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A number that is the whole of TEXT (blanks around it allowed); none for
// a blank text or one that is not a finite number.
std::optional<double> number_of(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return std::nullopt;
    size_t b = text.find_last_not_of(" \t");
    const std::string t = text.substr(a, b - a + 1);
    const char* s = t.c_str();
    char* end = nullptr;
    // strtod sets errno only on a range error and never clears it, so an old value would otherwise
    // reject a good number.
    errno = 0;
    const double v = std::strtod(s, &end);
    // The text must be used up: "12 34" stops at the inner blank and gives none. "inf", "nan" and
    // "1e999" are refused as well.
    if (end == s || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Takes a single word as a decimal integer. "12.0" gives none because the parse stops at the
// point, and so does a number too large for long.
std::optional<long> whole_of(const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE) return std::nullopt;
    return v;
}

// The word must end after its four letters, so "BANK" and "BANK 1" match while "BANKS" does not.
// Case matters, and the word must start in the first column.
bool is_bank_line(const std::string& line) { return line.rfind("BANK", 0) == 0 && (line.size() == 4 || line[4] == ' '); }

// The lines of a file without their line ends (LF or CR LF).
std::vector<std::string> lines_of(std::istream& in) {
    std::vector<std::string> v;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

// A wavelength given in a comment: a number after "wavelength" or "lambda"
// ("# Mean wavelength is:     0.413128", "# Wavelength = 1.54056 A").
std::optional<std::string> comment_wavelength(const std::string& line) {
    std::string l = line;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = std::string::npos;
    // "wavelength" is tried first; "lambda" counts only when the other word is absent from the
    // line.
    for (const char* key : {"wavelength", "lambda"}) {
        at = l.find(key);
        if (at != std::string::npos) {
            at += std::string(key).size();
            break;
        }
    }
    if (at == std::string::npos) return std::nullopt;
    // Words such as "is", "(A)", ":" or "=" may stand between.
    size_t i = at;
    while (i < l.size() && !(std::isdigit(static_cast<unsigned char>(l[i])) ||
                             (l[i] == '.' && i + 1 < l.size() && std::isdigit(static_cast<unsigned char>(l[i + 1])))))
        ++i;
    // A number more than 24 characters after the key word is taken to belong to something else.
    if (i >= l.size() || i - at > 24) return std::nullopt;
    size_t j = i;
    while (j < l.size() && (std::isdigit(static_cast<unsigned char>(l[j])) || l[j] == '.' || l[j] == 'e' ||
                            l[j] == 'E' || l[j] == '-' || l[j] == '+'))
        ++j;
    // Cut from the original line, which the lower-case copy matches position by position. The text
    // itself is returned, so the digits are kept as written: "# Wavelength = 1.54056 A" gives
    // "1.54056".
    const std::string text = line.substr(i, j - i);
    auto v = number_of(text);
    if (!v || !(*v > 0.0)) return std::nullopt;
    return text;
}

// What a BANK line announces. The points are checked against this while records are read and again
// when the bank is closed.
struct BankHead {
    long bank = 0, points = 0, records = 0;
    std::string binning, type;
    double start = 0.0, step = 0.0;  // centidegrees
    size_t line = 0;                 // 1-based
};

// Holds the bank being read. head_ is set from start to finish and empty otherwise; x_, y_ and s_
// grow together through add, so they have equal lengths. wavelength_ lasts for the whole file.
class GsasReader {
public:
    explicit GsasReader(std::string file) : file_(std::move(file)) {}

    void read(std::istream& in, xylib::DataSet& ds) {
        const auto lines = lines_of(in);
        if (lines.empty()) fail(1, "is empty");
        std::string title = lines[0];
        // For a title of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole title is erased.
        title.erase(title.find_last_not_of(' ') + 1);
        ds.meta.set("title", title);
        // Starts at the second line: the first is the title whatever it holds, even if it begins
        // with BANK or #.
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const size_t no = i + 1;
            if (!l.empty() && l[0] == '#') {
                // The first comment with a usable wavelength wins; later ones are not looked at.
                // Comments are skipped between records too, so they never count as data.
                if (!wavelength_ && (wavelength_ = comment_wavelength(l))) ds.meta.set("wavelength", *wavelength_);
                continue;
            }
            if (is_bank_line(l)) {
                finish(ds);
                start(l, no);
                continue;
            }
            if (!head_) {
                // Before the first bank: the name of the instrument parameter
                // file, in the files GSAS writes itself.
                std::string u = upper(l);
                const size_t at = u.find("INSTRUMENT PARAMETER");
                if (at != std::string::npos) {
                    // 20 is the length of "INSTRUMENT PARAMETER". The last word after it is taken
                    // as the name: "Instrument parameter file: a.prm" gives "a.prm".
                    auto w = words(l.substr(at + 20));
                    if (!w.empty()) {
                        std::string name = w.back();
                        if (name.rfind("file", 0) == 0 || name.rfind("FILE", 0) == 0) name = name.substr(4);
                        while (!name.empty() && (name.front() == ':' || name.front() == '='))
                            name.erase(name.begin());
                        // A line that ends at "file:" leaves nothing once the word and the colon
                        // are stripped, and then no entry is made.
                        if (!name.empty()) ds.meta.set("instrument parameter file", name);
                    }
                }
                continue;
            }
            record(l, no);
        }
        // The last bank has no BANK line after it to close it.
        finish(ds);
        if (ds.get_block_count() == 0) fail(0, "has no BANK line");
    }

private:
    [[noreturn]] void fail(size_t line, const std::string& what) const {
        throw ImportError(file_ + (line ? ": line " + std::to_string(line) : std::string()) + ": " + what);
    }

    // Checks the whole BANK line before any member changes. In "BANK 1 4941 495 CONST 1000.0 2.0 0
    // 0 FXYE" words 1 to 3 are the bank, points and records, word 4 the binning, words 5 and 6 the
    // first angle (10 degrees) and the step (0.02 degrees).
    void start(const std::string& l, size_t no) {
        const auto w = words(l);
        BankHead h;
        h.line = no;
        auto whole = [&](size_t k, const char* what) {
            std::optional<long> v = k < w.size() ? whole_of(w[k]) : std::nullopt;
            if (!v) fail(no, std::string("the BANK line has no ") + what);
            return *v;
        };
        h.bank = whole(1, "bank number");
        h.points = whole(2, "number of points");
        h.records = whole(3, "number of records");
        // At least one point is required, which record relies on when it works out how many fields
        // a line must hold.
        if (h.points < 1 || h.points > 100000000) fail(no, "the BANK line gives " + std::to_string(h.points) + " points");
        h.binning = w.size() > 4 ? upper(w[4]) : "";
        if (h.binning == "RALF" || h.binning == "SLOG")
            fail(no, "BANK " + std::to_string(h.bank) + " has " + h.binning +
                         " binning, of time-of-flight data; korvan-import reads constant-wavelength data (CONST)");
        if (h.binning != "CONST" && h.binning != "CONS")
            fail(no, "BANK " + std::to_string(h.bank) + " has the binning \"" + (w.size() > 4 ? w[4] : "") +
                         "\"; korvan-import reads CONST (or CONS)");
        auto coefficient = [&](size_t k, const char* what) {
            std::optional<double> v = k < w.size() ? number_of(w[k]) : std::nullopt;
            if (!v) fail(no, std::string("the BANK line has no ") + what);
            return *v;
        };
        h.start = coefficient(5, "first angle");
        h.step = coefficient(6, "step");
        // The TYPE is the first word after the coefficients that is no number.
        h.type = "STD";
        // Further numeric coefficients are passed over, so the two zeros in "1000.0 2.0 0 0 FXYE"
        // do not hide the type. With no such word the type stays STD.
        for (size_t k = 7; k < w.size(); ++k)
            if (!number_of(w[k])) {
                h.type = upper(w[k]);
                break;
            }
        if (h.type != "STD" && h.type != "ESD" && h.type != "ALT" && h.type != "FXY" && h.type != "FXYE")
            fail(no, "BANK " + std::to_string(h.bank) + " has the type \"" + h.type +
                         "\"; korvan-import reads STD, ESD, ALT, FXY and FXYE");
        const bool steps = h.type == "STD" || h.type == "ESD";
        // Only STD and ESD compute their angles from the step; the other types carry an angle in
        // each record.
        if (steps && !(h.step > 0.0)) fail(no, "the step of BANK " + std::to_string(h.bank) + " is not above 0");
        head_ = h;
        x_.clear();
        y_.clear();
        s_.clear();
        several_counters_ = false;
        // The number of points is only a claim of the file, so the memory set aside at once is
        // capped; a larger bank grows as its points arrive.
        x_.reserve(static_cast<size_t>(std::min<long>(h.points, 2000000)));
    }

    void add(double x, double y, double s) {
        x_.push_back(x / 100.0);
        y_.push_back(y);
        s_.push_back(s);
    }

    // A fixed field of a record; blanks beyond the end of a short record.
    static std::string field(const std::string& l, size_t at, size_t width) {
        if (at >= l.size()) return std::string(width, ' ');
        std::string f = l.substr(at, width);
        f.resize(width, ' ');
        return f;
    }

    void record(const std::string& l, size_t no) {
        const BankHead& h = *head_;
        // Fixed for the whole line, as is first below, although x_ grows while the fields are
        // read. It limits the last record to the points still due.
        const long left = h.points - static_cast<long>(x_.size());
        // Comes before the check for surplus points, so blank lines after the last point do no
        // harm.
        if (l.find_first_not_of(" \t") == std::string::npos) return;
        if (left <= 0)
            fail(no, "BANK " + std::to_string(h.bank) + " (line " + std::to_string(h.line) + ") has more points than the " +
                         std::to_string(h.points) + " its BANK line gives");
        auto need = [&](const std::string& text, const char* what, size_t k) {
            auto v = number_of(text);
            if (!v) fail(no, std::string("the ") + what + " of point " + std::to_string(k) + " is no number: \"" + text + "\"");
            return *v;
        };
        const size_t first = x_.size() + 1;
        // A fixed-field record must reach the last point it is to hold.
        auto reaches = [&](long per_record, size_t width) {
            const long here = std::min<long>(per_record, left);
            const size_t end = l.find_last_not_of(" \t") + 1;
            // The last point due must have at least one character in its field. With 13 STD points
            // the second record holds 3, so its text must go beyond column 16; otherwise the
            // record was cut short.
            if (end <= width * static_cast<size_t>(here - 1))
                fail(no, "the record ends before point " + std::to_string(first + here - 1) + "; BANK " +
                             std::to_string(h.bank) + " gives " + std::to_string(h.points) + " points, " +
                             std::to_string(per_record) + " a " + h.type + " record");
        };
        if (h.type == "STD") reaches(10, 8);
        if (h.type == "ESD") reaches(5, 16);
        if (h.type == "ALT") reaches(4, 20);
        if (h.type == "STD") {
            // Each STD field is 8 characters wide: 2 for the number of counters, blank meaning 1,
            // then 6 for the intensity.
            for (long f = 0; f < std::min<long>(10, left); ++f) {
                const std::string nctr = field(l, 8 * f, 2), value = field(l, 8 * f + 2, 6);
                const size_t k = first + f;
                double counters = 1.0;
                if (nctr.find_first_not_of(' ') != std::string::npos) {
                    counters = need(nctr, "number of counters", k);
                    if (!(counters >= 1.0)) fail(no, "point " + std::to_string(k) + " has " + nctr + " counters");
                }
                if (counters != 1.0) several_counters_ = true;
                const double y = need(value, "intensity", k);
                // The first point lies at the start angle itself, hence k - 1: from 1000 in steps
                // of 2, point 11 is at 1020, stored as 10.2 degrees. An intensity of 100 from 4
                // counters gets the deviation sqrt(100 / 4) = 5.
                add(h.start + h.step * static_cast<double>(k - 1), y, std::sqrt(std::fabs(y) / counters));
            }
        } else if (h.type == "ESD") {
            // Pairs of 8 characters each, the intensity and its standard deviation, with the angle
            // computed as for STD.
            for (long f = 0; f < std::min<long>(5, left); ++f) {
                const size_t k = first + f;
                const double y = need(field(l, 16 * f, 8), "intensity", k);
                const double s = need(field(l, 16 * f + 8, 8), "standard deviation", k);
                add(h.start + h.step * static_cast<double>(k - 1), y, s);
            }
        } else if (h.type == "ALT") {
            // Fields of 8, 7 and 5 characters. They may touch without a blank between them, so
            // they are cut by position and not split into words.
            for (long f = 0; f < std::min<long>(4, left); ++f) {
                const size_t k = first + f;
                add(need(field(l, 20 * f, 8), "angle", k), need(field(l, 20 * f + 8, 7), "intensity", k),
                    need(field(l, 20 * f + 15, 5), "standard deviation", k));
            }
        } else {
            // FXY and FXYE are free format with one point a line; words beyond those needed are
            // ignored.
            const auto w = words(l);
            const bool with_sigma = h.type == "FXYE";
            if (w.size() < (with_sigma ? 3U : 2U))
                fail(no, "a " + h.type + " record holds " + (with_sigma ? "an angle, an intensity and its standard deviation"
                                                                      : "an angle and an intensity"));
            const double x = need(w[0], "angle", first), y = need(w[1], "intensity", first);
            add(x, y, with_sigma ? need(w[2], "standard deviation", first) : std::sqrt(std::fabs(y)));
        }
    }

    void finish(xylib::DataSet& ds) {
        if (!head_) return;
        // A copy, because the reset on the next line destroys the original while its values are
        // still needed below.
        const BankHead h = *head_;
        head_.reset();
        // Only too few points can turn up here; record has already refused a surplus.
        if (static_cast<long>(x_.size()) < h.points)
            fail(h.line, "BANK " + std::to_string(h.bank) + " gives " + std::to_string(h.points) + " points, the file holds " +
                             std::to_string(x_.size()));
        // The block takes ownership of its columns and the data set that of the block, so nothing
        // is deleted here. Users find the angle in the first column, the counts in the second and,
        // if present, the deviations in the third.
        auto* b = new xylib::Block;
        b->set_name("BANK " + std::to_string(h.bank));
        b->meta.set("bank", std::to_string(h.bank));
        b->meta.set("binning", h.binning);
        b->meta.set("type", h.type);
        b->add_column(new ValueColumn("2theta", std::move(x_)));
        b->add_column(new ValueColumn("counts", std::move(y_)));
        // STD counts of single counters weigh as any counts: sqrt(count),
        // 1 for 0; their standard deviations are no column of the file.
        if (h.type != "STD" && h.type != "FXY") b->add_column(new ValueColumn("sigma", std::move(s_)));
        else if (several_counters_) b->add_column(new ValueColumn("sigma (counts / counters)", std::move(s_)));
        ds.add_block(b);
        // A moved-from vector has an unspecified content; clearing makes all three empty for the
        // next bank, also when s_ was not handed over.
        x_.clear();
        y_.clear();
        s_.clear();
    }

    std::string file_;
    std::optional<BankHead> head_;
    std::optional<std::string> wavelength_;
    std::vector<double> x_, y_, s_;
    bool several_counters_ = false;
};

// Declared ahead because the format description takes its address before the body appears.
bool check_gsas(std::istream& f, std::string*);

class GsasDataSet : public xylib::DataSet {
public:
    GsasDataSet() : DataSet(&fmt_info) {}
    static xylib::DataSet* ctor() { return new GsasDataSet; }
    static const xylib::FormatInfo fmt_info;
    void load_data(std::istream& f, const char* path) override { GsasReader(path ? path : "").read(f, *this); }
};

// The two flags tell xylib that the format is text, not binary, and that a file may hold several
// blocks.
const xylib::FormatInfo GsasDataSet::fmt_info(GSAS_FORMAT, "GSAS powder data", "gsa gss gsas fxye fxy std esd alt",
                                              false, true, &GsasDataSet::ctor, &check_gsas);

bool check_gsas(std::istream& f, std::string*) {
    std::string head(65536, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Drops the unread rest of the buffer when the file is shorter than 64 KiB, so its zero bytes
    // are not taken for text.
    head.resize(static_cast<size_t>(f.gcount()));
    return looks_like_gsas(head);
}

}  // namespace

bool looks_like_gsas(const std::string& text) {
    std::istringstream in(text);
    std::string l;
    // The first BANK line after the title decides, and it must come within the first 400 lines.
    for (int no = 1; no <= 400 && std::getline(in, l); ++no) {
        if (no == 1 || !is_bank_line(l)) continue;
        const auto w = words(l);
        if (w.size() < 7 || !whole_of(w[1]) || !whole_of(w[2]) || !whole_of(w[3])) return false;
        // Any word of letters passes as binning, not just CONST. A time-of-flight file is thus
        // recognised and gets the reader's own message about its binning.
        return std::all_of(w[4].begin(), w[4].end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    }
    return false;
}

std::unique_ptr<xylib::DataSet> load_gsas(const std::string& file) {
    // Binary mode leaves line ends untouched on every platform; lines_of removes the CR.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ImportError(file + ": cannot be read");
    auto ds = std::make_unique<GsasDataSet>();
    ds->load_data(in, file.c_str());
    return ds;
}

}  // namespace korvan_import
