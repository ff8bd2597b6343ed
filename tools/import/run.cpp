/*
 * Runs a whole conversion: parses the arguments, checks the files, loads the data set, takes one
 * block as a pattern and writes it as a DAT file with a summary and warnings. The pattern and the
 * measurement's metadata are gathered separately, and an instrument parameter file, when given,
 * then replaces the wavelengths found in the data. With --info the same steps run, but the results
 * are printed and no DAT file is written. Failures travel as exceptions and become a message and
 * an exit status in run_import.
 */
#include "run.h"

#include <xylib/xylib.h>

#include <filesystem>
#include <ostream>

#include "datout.h"
#include "gsas.h"
#include "instrument.h"
#include "meta.h"
#include "numtext.h"
#include "rows.h"
#include "source.h"
#include "weights.h"
#include "textio/limits.h"
#include "textio/units.h"

namespace korvan_import {

namespace {

namespace fs = std::filesystem;

constexpr int32_t OUT_UNIT = 3;

bool to_standard_output(const Request& rq) { return rq.output.empty() || rq.output == "-"; }

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

// The block number is added only when there was a choice: block 2 of scan.raw with the sample Si
// gives "Si (scan.raw block 2)", a single block without a sample just "scan.raw".
std::string default_title(const Request& rq, const Pattern& p, const Measurement& m) {
    std::string t = base_name(rq.input);
    if (p.blocks > 1) t += " block " + std::to_string(p.block);
    if (!m.sample.empty()) t = m.sample + " (" + t + ")";
    return t;
}

// The user's value wins over the file's, and the file's over the default; print_summary marks the
// default as not in the file by testing the same two sources.
double temperature_of(const Request& rq, const Measurement& m) {
    if (rq.temperature) return *rq.temperature;
    if (m.temperature) return *m.temperature;
    return ROOM_TEMPERATURE;
}

std::string or_none(const std::string& s) { return s.empty() ? "not in the file" : s; }

std::string sigma_source(const Pattern& p) {
    if (p.own_sigma) return p.sigma_label;
    // Tested before the normalised case because both can hold at once: normalised counts with a
    // scale are weighted by that scale, not by the plain counts.
    if (p.counts_per_unit) return "sqrt(count / " + number_text(*p.counts_per_unit) + ") (--counts-per-unit)";
    if (p.normalised) return "from the counts, which are normalised (see the warning)";
    return "from the counts";
}

// A list of line numbers, the first few of a long one.
std::string line_list(const std::vector<size_t>& lines) {
    std::string s;
    // Ten lines give the first eight and then "and 2 more".
    const size_t shown = std::min<size_t>(lines.size(), 8);
    for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > shown) s += " and " + std::to_string(lines.size() - shown) + " more";
    return s;
}

void warn(std::ostream& err, const Request& rq, const xylib::DataSet& ds, const Pattern& p) {
    // Once a scale has been applied the weights allow for the normalisation, so only unscaled
    // normalised counts are warned about.
    if (p.normalised && !p.counts_per_unit)
        err << "korvan-import: warning: " << normalised_warning(rq.input, p.counts_per_unit_estimate) << "\n";
    // The text reader passes over lines that are no row of numbers.
    TextRows rows;
    const bool text = format_name(ds) == "text" || format_name(ds) == "csv";
    if (text) rows = text_rows(rq.input);
    if (!rows.unread.empty())
        err << "korvan-import: warning: " << rq.input << ": " << rows.unread.size() << " line"
            << (rows.unread.size() == 1 ? " is" : "s are") << " no row of numbers and left out: line"
            << (rows.unread.size() == 1 ? " " : "s ") << line_list(rows.unread) << "\n";
    if (p.negative_counts > 0) {
        // Blocks are numbered from 1 in the pattern but from 0 in the data set.
        const xylib::Block& b = *ds.get_block(p.block - 1);
        const auto k = static_cast<size_t>(p.first_negative);
        // The index of the first negative count refers to the whole block, not to the points kept,
        // so its angle is read from the block; p.x may be shorter after the cut.
        err << "korvan-import: warning: " << rq.input << ": " << p.negative_counts << " count"
            << (p.negative_counts == 1 ? " is" : "s are") << " below 0, the first at 2-theta "
            << number_text(b.get_column(p.x_column).get_value(p.first_negative)) << " (point " << k + 1;
        // A point can be matched to a line only when the rows counted in the text are as many as
        // the points of the block; otherwise index k could name the wrong line, and the line is
        // left out of the message.
        if (text && rows.rows.size() == static_cast<size_t>(p.points_in_block)) err << ", line " << rows.rows[k];
        err << "), weighted by the square root of " << (p.negative_counts == 1 ? "its" : "their") << " size\n";
    }
}

// Needs a pattern with at least one point, since it reads the first and last angles; take_pattern
// throws rather than return an empty one.
void print_summary(std::ostream& o, const Request& rq, const xylib::DataSet& ds, const Pattern& p,
                   const Measurement& m) {
    o << "korvan-import: " << rq.input << ": " << format_description(ds) << " (" << format_name(ds) << "), block "
      << p.block << " of " << p.blocks << "\n";
    if (m.wavelength1.empty()) {
        o << "  wavelengths   not in the file";
        if (ds.meta.has_key("instrument parameter file"))
            o << " (--instrument " << ds.meta.get("instrument parameter file")
              << " reads them from the instrument parameter file it names)";
        o << "\n";
    } else {
        o << "  wavelengths   " << m.wavelength1;
        if (!m.wavelength2.empty()) o << " and " << m.wavelength2;
        if (!m.ratio.empty()) o << ", ratio " << m.ratio;
        if (!m.wavelength_source.empty()) o << " (from " << m.wavelength_source << ")";
        o << "\n";
    }
    o << "  anode         " << or_none(m.anode) << "\n";
    if (!m.radiation.empty()) o << "  radiation     " << m.radiation << "\n";
    o << "  step          " << float_text(static_cast<float>(mean_step(p))) << "\n";
    o << "  date          " << or_none(m.date) << "\n";
    o << "  temperature   " << number_text(temperature_of(rq, m)) << " K";
    if (!rq.temperature && !m.temperature) o << " (not in the file; --temperature sets it)";
    o << "\n";
    o << "  columns       2-theta: " << p.x_label << ", counts: " << p.y_label << ", standard deviations: "
      << sigma_source(p) << "\n";
    o << "  points        " << p.x.size() << " of " << p.points_in_block << ", 2-theta "
      << float_text(static_cast<float>(p.x.front())) << " to " << float_text(static_cast<float>(p.x.back()))
      << "\n";
    if (p.dropped_nonpositive > 0)
        o << "  note          " << p.dropped_nonpositive << " points at 2-theta 0 or below are left out\n";
    if (p.dropped_beyond_scan > 0)
        o << "  note          " << p.dropped_beyond_scan
          << " points of zero counts at the ends of the bank (beyond the scan) are left out\n";
    if (p.sigma_from_counts > 0)
        o << "  note          " << p.sigma_from_counts
          << (p.sigma_from_counts == 1 ? " standard deviation" : " standard deviations")
          << " of 0 or below in the file " << (p.sigma_from_counts == 1 ? "is" : "are") << " taken from the counts\n";
    if (static_cast<long>(p.x.size()) > korvan::limits::IDZ)
        o << "  note          more than " << korvan::limits::IDZ << " points: the INPUT file needs a line LIM> "
          << p.x.size() << " " << korvan::limits::IRS << " " << korvan::limits::MSZ
          << " (more if the run asks for more), or choose a range with --range\n";
    o << "  for the INPUT file:\n";
    // The metadata are texts, so each is turned into a number if it can be. Without a first
    // wavelength no WVL> line is offered; without a second one both the second and the ratio are
    // 0, even if a ratio was found.
    auto w1 = metadata_number(m.wavelength1), w2 = metadata_number(m.wavelength2), r = metadata_number(m.ratio);
    if (w1) {
        o << "  WVL> " << number_text(*w1) << " " << (w2 ? number_text(*w2) : "0") << " "
          << (w2 && r ? number_text(*r) : "0") << "\n";
    }
    // These are the ends of the points kept, which can lie inside the range asked for.
    o << "  THE> " << float_text(static_cast<float>(p.x.front())) << " " << float_text(static_cast<float>(p.x.back()))
      << " 0 0 0\n";
}

// Every file read must be a regular file (links followed): a pipe would
// hang the reader and a device such as /dev/zero never end.
void check_readable(const std::string& file) {
    // With an error code status() does not throw, so a missing file is reported by the message
    // below instead of a filesystem exception.
    std::error_code ec;
    const auto st = fs::status(file, ec);
    if (!fs::exists(st)) throw ImportError(file + ": no such file");
    if (fs::is_directory(st)) throw ImportError(file + ": is a folder, not a file");
    if (!fs::is_regular_file(st)) throw ImportError(file + ": is not a regular file");
}

// The DAT file replaces only a regular file, never the input.
void check_writable(const Request& rq) {
    std::error_code ec;
    const auto st = fs::status(rq.output, ec);
    // A missing output file is no error here: write_dat creates it.
    if (!fs::exists(st)) return;
    // equivalent() compares the files themselves, not their paths, so another spelling of the
    // input's path or a link to it is caught as well. The instrument name may be empty and is then
    // skipped.
    for (const std::string& in : {rq.input, rq.instrument})
        if (!in.empty() && fs::equivalent(in, rq.output, ec))
            throw ImportError(rq.output + ": is the " + (in == rq.input ? "instrument file" : "instrument parameter file") +
                              " itself; it is never overwritten");
    if (fs::is_directory(st)) throw ImportError(rq.output + ": is a folder, not a file");
    if (!fs::is_regular_file(st)) throw ImportError(rq.output + ": is not a regular file; it is not replaced");
}

// The wavelengths of the instrument parameter file, for the bank read.
void take_wavelengths(const Request& rq, const xylib::DataSet& ds, const Pattern& p, Measurement& m) {
    const xylib::Block& b = *ds.get_block(p.block - 1);
    int bank = p.block;
    // A block's place in the file need not be its bank number: the second block may be bank 5. The
    // block number serves only when the metadata name no bank.
    if (b.meta.has_key("bank")) bank = std::stoi(b.meta.get("bank"));
    const InstrumentWavelengths w = read_instrument_file(rq.instrument, bank);
    // The three values are replaced together, even by empty ones, so that a second wavelength or a
    // ratio from the data file is not left beside a first one from the parameter file.
    m.wavelength1 = w.wavelength1;
    m.wavelength2 = w.wavelength2;
    m.ratio = w.ratio;
    if (w.neutron) m.radiation = "neutron";
    m.wavelength_source = base_name(rq.instrument);
}

void write_dat(const Request& rq, const std::vector<std::string>& lines, std::ostream& out) {
    if (to_standard_output(rq)) {
        for (const auto& l : lines) out << l << '\n';
        // Buffered text may fail only when it is flushed, so the stream is tested after this and
        // not after the loop.
        out.flush();
        if (!out) throw ImportError("korvan-import: standard output cannot be written");
        return;
    }
    if (!korvan::OPEN_REPLACE(OUT_UNIT, rq.output)) throw ImportError(rq.output + ": cannot be written");
    for (const auto& l : lines) korvan::WRITE_LINE(OUT_UNIT, l);
    // The result of closing is checked too, so that a failure reported there ends the run before a
    // summary is printed.
    if (!korvan::CLOSE(OUT_UNIT)) throw ImportError(rq.output + ": cannot be written");
}

}  // namespace

int run_import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Declared outside both try blocks because the last handler still needs the input's name.
    Request rq;
    try {
        bool help = false;
        rq = parse_arguments(args, help);
        if (help) {
            out << help_text();
            return EXIT_DONE;
        }
    } catch (const UsageError& e) {
        err << e.what() << "\n";
        return EXIT_USAGE;
    }
    try {
        // The checks come before any reading, so an unsuitable file or output path ends the run
        // before the work of loading.
        check_readable(rq.input);
        if (!rq.instrument.empty()) check_readable(rq.instrument);
        if (!to_standard_output(rq)) check_writable(rq);
        auto ds = load_source(rq.input, rq.format);
        if (rq.info) {
            // Printed before the pattern is taken, so the list of blocks and metadata still
            // appears when the block is then refused, for example for an x axis that is not
            // 2-theta.
            out << "korvan-import: " << rq.input << ": " << format_description(*ds) << " ("
                << format_name(*ds) << "), " << ds->get_block_count() << " block"
                << (ds->get_block_count() == 1 ? "" : "s") << "\n";
            for (const auto& l : metadata_lines(*ds)) out << l << "\n";
        }
        Request take = rq;
        // take_pattern refuses block 0 when there are several blocks, but --info has to work
        // without a choice; it lists them all and summarises the first.
        if (rq.info && take.block == 0) take.block = 1;
        Pattern p = take_pattern(*ds, take);
        Measurement m = measurement_of(*ds, p.block, rq.input);
        // Has to follow measurement_of, whose wavelengths it overwrites.
        if (!rq.instrument.empty()) take_wavelengths(rq, *ds, p, m);
        if (rq.info) {
            print_summary(out, rq, *ds, p, m);
            warn(err, rq, *ds, p);
            return EXIT_DONE;
        }
        auto lines = dat_lines(p, rq.title ? *rq.title : default_title(rq, p, m), temperature_of(rq, m));
        write_dat(rq, lines, out);
        // When the DAT lines go to standard output the summary moves to the error stream, so that
        // the output holds nothing but the DAT file.
        if (!rq.quiet) print_summary(to_standard_output(rq) ? err : out, rq, *ds, p, m);
        warn(err, rq, *ds, p);
        return EXIT_DONE;
    } catch (const ImportError& e) {
        std::string msg = e.what();
        // Some messages already carry the program's name, such as the one for standard output in
        // write_dat; it is added only where it is absent.
        if (msg.rfind("korvan-import: ", 0) != 0) msg = "korvan-import: " + msg;
        err << msg << "\n";
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        // Exceptions of other types need not name a file, so the input's name is put in front.
        err << "korvan-import: " << rq.input << ": " << e.what() << "\n";
        return EXIT_FAILED;
    }
}

}  // namespace korvan_import
