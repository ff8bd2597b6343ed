/*
 * Turns an instrument file into a data set and one of its blocks into a checked pattern. Loading
 * tries the GSAS reader when that format is named or recognised from the start of the file, and
 * xylib otherwise. Taking the pattern then settles the block and the columns, checks the points of
 * the whole block, and only afterwards cuts them to the range and gives each a standard deviation.
 * Weighting by a scale comes last, because it works on the points kept. Refusals are thrown as
 * ImportError with the file's name.
 */
#include "source.h"

#include <xylib/xylib.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "gsas.h"
#include "numtext.h"
#include "weights.h"

namespace korvan_import {

namespace {

// Lets labels be compared whatever their case and punctuation: "2-Theta (deg)" becomes
// "2thetadeg". The loop takes unsigned char because isalnum is undefined for negative values.
std::string lower_alnum(const std::string& s) {
    std::string r;
    for (unsigned char c : s)
        if (std::isalnum(c)) r += static_cast<char>(std::tolower(c));
    return r;
}

bool is_two_theta_label(const std::string& label) {
    // The long spellings may stand anywhere in the label, but "2th" and "tth" must be the whole of
    // it, as such short strings could turn up inside unrelated names.
    const std::string l = lower_alnum(label);
    return l.find("2theta") != std::string::npos || l.find("twotheta") != std::string::npos || l == "2th" ||
           l == "tth";
}

// Formats whose x axis is an energy, a channel or a wave number, never a
// diffraction angle.
bool spectroscopy_format(const std::string& name) {
    static const std::set<std::string> s = {"bruker_spc", "vamas", "spe", "canberra_mca", "canberra_cnf",
                                            "spectra", "specsxy", "xsyg"};
    return s.count(name) > 0;
}

bool text_format(const std::string& name) { return name == "text" || name == "csv"; }

std::string column_label(const xylib::Block& b, int c) {
    const std::string& n = b.get_column(c).get_name();
    return n.empty() ? "column " + std::to_string(c) : n;
}

// Returns the first column that fits, or 0 for none, which is free because columns count from 1.
// The test is given the name already reduced by lower_alnum.
int find_column(const xylib::Block& b, bool (*fits)(const std::string&)) {
    for (int c = 1; c <= b.get_column_count(); ++c)
        if (fits(lower_alnum(b.get_column(c).get_name()))) return c;
    return 0;
}

// Powder CIF: the columns by their data names.
void cif_columns(const xylib::Block& b, int& xc, int& yc, int& sc) {
    // A measured 2-theta is preferred to any other 2-theta column, wherever the two stand in the
    // block.
    xc = find_column(b, [](const std::string& n) { return n.rfind("meas", 0) == 0 && is_two_theta_label(n); });
    if (xc == 0) xc = find_column(b, [](const std::string& n) { return is_two_theta_label(n); });
    // In order of preference: the outer loop goes over these names, so total measured counts win
    // over net intensities even if their column comes later.
    static const char* const ys[] = {"meascountstotal", "measintensitytotal", "proccountstotal",
                                     "procintensitytotal", "procintensitynet", "meascountsnet",
                                     "measintensitynet"};
    yc = 0;
    for (const char* want : ys) {
        for (int c = 1; c <= b.get_column_count() && yc == 0; ++c)
            if (lower_alnum(b.get_column(c).get_name()) == want) yc = c;
        if (yc) break;
    }
    sc = 0;
    if (yc) {
        // The standard deviations must belong to the counts chosen: "meascountstotal" is paired
        // only with "meascountstotalerr". Without that column sc stays 0.
        const std::string want = lower_alnum(b.get_column(yc).get_name()) + "err";
        for (int c = 1; c <= b.get_column_count(); ++c)
            if (lower_alnum(b.get_column(c).get_name()) == want) sc = c;
    }
}

// The number of points of a block: its columns with a fixed length (a
// column of steps is as long as the others).
int block_points(const xylib::Block& b, const std::vector<int>& cols) {
    // A negative count marks a column without a fixed length and is ignored; of the others the
    // shortest decides, so that no column is read past its end. Lengths of -1, 500 and 480 give
    // 480; if no length is fixed the result is -1, which take_pattern refuses.
    int n = -1;
    for (int c : cols) {
        int k = b.get_column(c).get_point_count();
        if (k >= 0 && (n < 0 || k < n)) n = k;
    }
    return n;
}

}  // namespace

std::unique_ptr<xylib::DataSet> load_source(const std::string& file, const std::string& format) {
    // Keeps the point as the decimal sign in the C library's number conversions; the setting is
    // process-wide and stays after the return.
    std::setlocale(LC_NUMERIC, "C");
    try {
        if (format == GSAS_FORMAT) return load_gsas(file);
        if (format.empty()) {
            std::ifstream in(file, std::ios::binary);
            std::string head(65536, '\0');
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            // A file shorter than the buffer makes the read stop early, so the text is cut to what
            // really arrived before it is examined.
            head.resize(static_cast<size_t>(in.gcount()));
            if (looks_like_gsas(head)) return load_gsas(file);
        }
        std::unique_ptr<xylib::DataSet> ds(xylib::load_file(file, format));
        if (!ds) throw ImportError(file + ": cannot be read");
        return ds;
    } catch (const ImportError&) {
        // ImportError is itself a std::exception; without this handler its finished message would
        // be wrapped a second time by the next one.
        throw;
    } catch (const std::exception& e) {
        throw ImportError(file + ": cannot be read: " + e.what());
    }
}

std::string format_name(const xylib::DataSet& ds) { return ds.fi && ds.fi->name ? ds.fi->name : "unknown"; }
std::string format_description(const xylib::DataSet& ds) {
    return ds.fi && ds.fi->desc ? ds.fi->desc : "unknown format";
}

double counting_sigma(double count) {
    // A count of 0 would otherwise give a deviation of 0, which is no usable weight. Negative
    // counts go by their size: -9 gives 3.
    if (count == 0.0) return 1.0;
    return std::sqrt(std::fabs(count));
}

namespace {

// Counts without standard deviations of their own: normalised ones are
// noted (and warned about by the caller); with a scale, asked for or
// estimated, sigma = sqrt(count / K).
void weigh(Pattern& p, const Request& rq) {
    const bool scale_asked = rq.counts_per_unit || rq.counts_per_unit_auto;
    if (p.own_sigma) {
        // A scale asked for beside the file's own deviations is refused rather than silently
        // ignored.
        if (scale_asked)
            throw ImportError(rq.input + ": --counts-per-unit is for counts without standard deviations; the file"
                              " gives its own (" + p.sigma_label + ")");
        return;
    }
    p.normalised = normalised_counts(p.y);
    // Normalised counts get an estimate even when none was asked for, since the warning quotes it;
    // it is not used for the weights unless requested.
    if (p.normalised || scale_asked) p.counts_per_unit_estimate = counts_per_unit(p.y);
    if (rq.counts_per_unit_auto) {
        if (!p.counts_per_unit_estimate)
            throw ImportError(rq.input + ": too few points with counts above 0 to estimate the counts per unit;"
                              " give --counts-per-unit K");
        p.counts_per_unit = p.counts_per_unit_estimate;
    } else if (rq.counts_per_unit) {
        p.counts_per_unit = rq.counts_per_unit;
    }
    // Replaces the square roots take_pattern has already stored. With K = 4 a count of 100 gets
    // sqrt(400) / 4 = 5 instead of 10.
    if (p.counts_per_unit)
        for (size_t i = 0; i < p.y.size(); ++i) p.sigma[i] = scaled_sigma(p.y[i], *p.counts_per_unit);
}

}  // namespace

Pattern take_pattern(const xylib::DataSet& ds, const Request& rq) {
    const std::string& F = rq.input;
    const std::string fmt = format_name(ds);
    Pattern p;
    p.blocks = ds.get_block_count();
    if (p.blocks < 1) throw ImportError(F + ": holds no data");
    // Block 0 means no choice was made, which is accepted only when there is nothing to choose
    // from.
    if (rq.block == 0 && p.blocks > 1) {
        std::ostringstream m;
        m << F << ": holds " << p.blocks << " blocks; choose one with --block N (korvan-import --info " << F
          << " lists them)";
        throw ImportError(m.str());
    }
    p.block = rq.block == 0 ? 1 : rq.block;
    if (p.block < 1 || p.block > p.blocks)
        throw ImportError(F + ": has no block " + std::to_string(p.block) + " (it holds " +
                          std::to_string(p.blocks) + (p.blocks == 1 ? " block)" : " blocks)"));
    const xylib::Block& b = *ds.get_block(p.block - 1);
    const int ncol = b.get_column_count();

    if (spectroscopy_format(fmt))
        throw ImportError(F + ": is a " + format_description(ds) +
                          " file, whose x axis is not 2-theta in degrees");

    int xc = 1, yc = 2, sc = 0;
    // Columns given by the user override the choice by format, for powder CIF too. With x alone, y
    // stays column 2 and no deviations are taken.
    if (!rq.columns.empty()) {
        xc = rq.columns[0];
        yc = rq.columns.size() > 1 ? rq.columns[1] : 2;
        sc = rq.columns.size() > 2 ? rq.columns[2] : 0;
    } else if (fmt == "pdcif") {
        cif_columns(b, xc, yc, sc);
        if (xc == 0) {
            std::string first = ncol > 0 ? column_label(b, 1) : "nothing";
            throw ImportError(F + ": block " + std::to_string(p.block) + " has no 2-theta column (its x axis is " +
                              first + "), so its x axis is not 2-theta in degrees");
        }
        if (yc == 0) throw ImportError(F + ": block " + std::to_string(p.block) + " has no column of counts");
    } else if ((text_format(fmt) || fmt == GSAS_FORMAT) && ncol >= 3) {
        // In these formats a third column, if present, is taken as the standard deviations.
        sc = 3;
    }
    auto check_column = [&](int c) {
        if (c < 1 || c > ncol)
            throw ImportError(F + ": block " + std::to_string(p.block) + " has no column " + std::to_string(c) +
                              " (it has " + std::to_string(ncol) + ")");
    };
    check_column(xc);
    check_column(yc);
    if (sc != 0) check_column(sc);  // 0: no column of standard deviations
    p.x_column = xc;
    p.y_column = yc;
    p.sigma_column = sc;
    p.own_sigma = sc > 0;
    p.x_label = column_label(b, xc);
    p.y_label = column_label(b, yc);
    if (sc) p.sigma_label = column_label(b, sc);

    const std::string xname = b.get_column(xc).get_name();
    // A column without a name cannot be judged here and passes; the checks of its values below
    // still apply.
    if (!xname.empty() && !is_two_theta_label(xname))
        throw ImportError(F + ": the x axis is " + xname + ", not 2-theta in degrees");

    std::vector<int> cols = {xc, yc};
    if (sc) cols.push_back(sc);
    const int n = block_points(b, cols);
    if (n <= 0) throw ImportError(F + ": block " + std::to_string(p.block) + " holds no points");
    p.points_in_block = n;

    const xylib::Column& X = b.get_column(xc);
    const xylib::Column& Y = b.get_column(yc);
    double prev = 0.0;
    // The whole block is checked, including points outside the requested range, so a bad value
    // there also ends the conversion.
    for (int i = 0; i < n; ++i) {
        const double x = X.get_value(i), y = Y.get_value(i);
        const double s = sc ? b.get_column(sc).get_value(i) : 0.0;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s))
            throw ImportError(F + ": point " + std::to_string(i + 1) + " is not a number");
        // The first point has no predecessor; comparing it with the initial 0 would refuse a scan
        // that starts at -5. Equal angles are refused as well as falling ones.
        if (i > 0 && !(x > prev))
            throw ImportError(F + ": the x axis is not increasing (point " + std::to_string(i + 1) + " at " +
                              number_text(x) + " after " + number_text(prev) + ")");
        if (x < -180.0 || x > 180.0)
            throw ImportError(F + ": the x axis reaches " + number_text(x) + ", so it is not 2-theta in degrees");
        prev = x;
    }

    // A GSAS bank covers the detector's whole range: zero counts at its
    // ends lie beyond the scan and are no measurement.
    int first = 0, last = n - 1;
    if (fmt == GSAS_FORMAT) {
        while (first < n && Y.get_value(first) == 0.0) ++first;
        while (last >= first && Y.get_value(last) == 0.0) --last;
    }
    for (int i = 0; i < n; ++i) {
        const double x = X.get_value(i);
        if (rq.from && x < *rq.from) continue;
        // The axis is known to be increasing, so nothing after this point can be in range. The
        // range is applied first, and the counts of dropped points therefore cover only points
        // inside it.
        if (rq.to && x > *rq.to) break;
        if (x <= 0.0) {
            ++p.dropped_nonpositive;
            continue;
        }
        if (i < first || i > last) {
            ++p.dropped_beyond_scan;
            continue;
        }
        const double y = Y.get_value(i);
        double s = sc ? b.get_column(sc).get_value(i) : counting_sigma(y);
        // A standard deviation of 0 (or below) is no weight.
        if (!(s > 0.0)) {
            s = counting_sigma(y);
            // counting_sigma gives a value above 0 for a finite count, so only deviations read
            // from the file can come here and be counted.
            ++p.sigma_from_counts;
        }
        // The old value of the counter is tested, so the index is stored once, for the first
        // negative count; it is the place in the block, as warn expects.
        if (y < 0.0 && p.negative_counts++ == 0) p.first_negative = i;
        p.x.push_back(x);
        p.y.push_back(y);
        p.sigma.push_back(s);
    }
    if (p.x.empty()) {
        std::string m = F + ": no points";
        if (rq.from || rq.to) {
            m += " in the 2-theta range ";
            m += rq.from ? number_text(*rq.from) : std::string("start");
            m += " to ";
            m += rq.to ? number_text(*rq.to) : std::string("end");
        }
        // Added to the message only if such points were dropped, to tell an empty range from one
        // whose points were left out.
        if (p.dropped_nonpositive > 0) m += " at 2-theta above 0";
        if (p.dropped_beyond_scan > 0) m += " with counts above 0";
        throw ImportError(m);
    }
    weigh(p, rq);
    return p;
}

}  // namespace korvan_import
