/*
 * Turns the command line into a Request, and holds the help text that describes it. Arguments are
 * read once from left to right: options fill the request as they are met, while file names are
 * gathered and assigned to input and output only after the loop, so options may stand before,
 * between or after them. Anything malformed ends the parse with a UsageError whose message names
 * the program and, for a bad value, the option as it was typed. No file is opened here.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "run.h"

namespace korvan_import {

namespace {

// The number must fill the whole argument, so "20x" and "" are refused. A value out of double's
// range such as "1e400" is caught through errno, which has to be cleared beforehand, and d != d is
// true only for NaN.
double number_arg(const std::string& opt, const std::string& v) {
    const char* s = v.c_str();
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s, &end);
    if (end == s || *end != '\0' || errno == ERANGE || d != d)
        throw UsageError("korvan-import: " + opt + " wants a number, not \"" + v + "\"");
    return d;
}

// The limits are tested on the long before the cast, so the int cannot overflow. "2.5" is refused
// because strtol stops at the point and leaves ".5" unread.
int whole_arg(const std::string& opt, const std::string& v) {
    const char* s = v.c_str();
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || n < 1 || n > 1000000)
        throw UsageError("korvan-import: " + opt + " wants a whole number from 1, not \"" + v + "\"");
    return static_cast<int>(n);
}

// Empty parts are kept, which is what lets a range be open at one end: "20," gives "20" and "",
// and ",100" gives "" and "100". The result has one part more than there are commas, so an empty
// text gives one empty part.
std::vector<std::string> split_commas(const std::string& v) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : v) {
        if (c == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

}  // namespace

std::string help_text() {
    // The raw string is printed as it stands, line breaks and indentation included, and ends at
    // the first closing parenthesis directly followed by a double quote, so the text must not
    // contain that pair. An option added to or changed in parse_arguments needs its entry here
    // too.
    return R"(Usage: korvan-import [OPTIONS] INSTRUMENT-FILE [DAT-FILE]

Converts a measured powder pattern from a diffractometer's file (any format
that xylib reads: Bruker RAW and UXD, PANalytical XRDML, Philips RD and UDF,
Rigaku DAT, powder CIF, ILL/RIET7, DBWS, plain columns of numbers, ...; and
GSAS powder data: STD, ESD, ALT, FXY and FXYE banks of constant steps) into
a DAT data file for korvan: a title line, the header line and one record per
point with 2-theta, count, standard deviation and background 0.  The
standard deviation is the file's own when it has one (a third column of a
text file, the _err column of a powder CIF), else the square root of the
count, and 1 for a count of 0.  Counts that are not whole numbers (normalised
to a monitor, say) and come without standard deviations are weighted by
sqrt(count) as well, with a warning: for counts scaled by one factor that is
right in proportion, so the refined values are right, but Rexp, Gof and the
standard deviations of the fit are on an unknown scale; --counts-per-unit
gives the scale.  The DAT file is written to DAT-FILE (or the
file of --output), replacing it only once it is complete, or to standard
output when none is given or it is "-".  A summary of the file's measurement
(wavelengths and their ratio, anode, step, date, temperature, the points
written and WVL and THE lines for the INPUT file) goes to standard output, or
to standard error when the DAT file goes to standard output.

Options:
  -o, --output FILE     write the DAT file to FILE ("-": standard output)
  -b, --block N         take block N (from 1) of a file with several blocks
  -r, --range MIN,MAX   keep the points from 2-theta MIN to MAX (both kept);
                        either may be left empty: --range 20, or --range ,100
  -c, --columns X,Y[,S] take 2-theta, counts and standard deviations from
                        these columns (from 1); X,Y alone: no standard
                        deviations from the file
  -f, --format NAME     read the file as xylib's format NAME, or "gsas"
                        (default: found from the file)
  -I, --instrument FILE take the wavelengths from an instrument parameter
                        file: the ICONS record of a GSAS .prm file (of the
                        bank read), or Lam (Lam1, Lam2, I(L2)/I(L1)) of a
                        GSAS-II .instprm file; they replace the data file's
  -t, --title TEXT      the title line (default: the sample and the file name)
  -T, --temperature K   the temperature in the header line, in kelvin
                        (default: the file's, else 295)
  -k, --counts-per-unit K
                        counts without standard deviations stand for K
                        counted events per unit: sigma = sqrt(count / K)
                        (1 / K for 0); "auto" estimates K from the scatter
                        of neighbouring points (the warning for normalised
                        counts gives that estimate)
  -i, --info            print the file's blocks and all its metadata, and the
                        summary; write no DAT file
  -q, --quiet           no summary
  -h, --help            this text

Points at 2-theta 0 or below are left out (a note says how many), and so are
the zero counts at the ends of a GSAS bank, which lie beyond the scan.  A
standard deviation of the file at 0 or below is no weight: it is taken from
the count instead.  Warnings name the lines of a text file that are no row
of numbers and the counts below 0.  The file is refused when it is not a
regular file, its x axis is not 2-theta in degrees or not increasing, or no
point is left; the input file is never overwritten.

Exit status: 0 done, 1 a file could not be read, converted or written,
2 a wrong command line.
)";
}

// When help comes back true the request may be incomplete, with no input set, so the caller must
// look at help before using it. A bad option still throws even if --help is also given, because
// the loop runs to the end.
Request parse_arguments(const std::vector<std::string>& args, bool& help) {
    Request rq;
    help = false;
    std::vector<std::string> positional;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" counts as a file name, for standard output. After "--" everything does, so a
        // file whose name begins with a dash can be given.
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        std::string opt = a, val;
        bool has_val = false;
        // Only long options take "=value", split at the first "=": "--title=a=b" gives the title
        // "a=b". has_val keeps "--title=" as an empty value instead of taking the next argument.
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                opt = a.substr(0, eq);
                val = a.substr(eq + 1);
                has_val = true;
            }
        }
        // Moves i past the argument it takes, so each branch may call it only once and keeps the
        // result if it needs it again. The next argument is taken even if it starts with a dash,
        // which makes "-o -" and "-r -5,10" work.
        auto value = [&]() -> std::string {
            if (has_val) return val;
            if (i + 1 >= args.size()) throw UsageError("korvan-import: " + opt + " wants a value");
            return args[++i];
        };
        if (opt == "-h" || opt == "--help") {
            help = true;
        } else if (opt == "-o" || opt == "--output") {
            rq.output = value();
        } else if (opt == "-b" || opt == "--block") {
            rq.block = whole_arg(opt, value());
        } else if (opt == "-r" || opt == "--range") {
            const std::string v = value();
            auto parts = split_commas(v);
            if (parts.size() != 2 || (parts[0].empty() && parts[1].empty()))
                throw UsageError("korvan-import: " + opt + " wants MIN,MAX, not \"" + v + "\"");
            // An end left empty stays unset rather than becoming 0.
            if (!parts[0].empty()) rq.from = number_arg(opt, parts[0]);
            if (!parts[1].empty()) rq.to = number_arg(opt, parts[1]);
            // Equal ends pass: "20,20" is a valid range.
            if (rq.from && rq.to && *rq.from > *rq.to)
                throw UsageError("korvan-import: " + opt + " " + v + ": the minimum is above the maximum");
        } else if (opt == "-c" || opt == "--columns") {
            const std::string v = value();
            auto parts = split_commas(v);
            if (parts.size() < 2 || parts.size() > 3)
                throw UsageError("korvan-import: " + opt + " wants X,Y or X,Y,S, not \"" + v + "\"");
            // A repeated --columns replaces the earlier list instead of adding to it.
            rq.columns.clear();
            for (const auto& p : parts) rq.columns.push_back(whole_arg(opt, p));
        } else if (opt == "-f" || opt == "--format") {
            rq.format = value();
        } else if (opt == "-I" || opt == "--instrument") {
            rq.instrument = value();
            if (rq.instrument.empty()) throw UsageError("korvan-import: " + opt + " wants a file name");
        } else if (opt == "-t" || opt == "--title") {
            rq.title = value();
        } else if (opt == "-T" || opt == "--temperature") {
            const std::string v = value();
            double t = number_arg(opt, v);
            if (t < 0.0) throw UsageError("korvan-import: " + opt + " wants kelvin, 0 or more, not \"" + v + "\"");
            rq.temperature = t;
        } else if (opt == "-k" || opt == "--counts-per-unit") {
            const std::string v = value();
            if (v == "auto") {
                // A fixed K and "auto" exclude each other; each branch clears the other's setting,
                // so the last one given holds.
                rq.counts_per_unit_auto = true;
                rq.counts_per_unit.reset();
            } else {
                double k = number_arg(opt, v);
                // number_arg lets a written "inf" through, so it is refused here along with 0 and
                // negative numbers.
                if (!(k > 0.0) || !std::isfinite(k))
                    throw UsageError("korvan-import: " + opt + " wants a number above 0 or auto, not \"" + v + "\"");
                rq.counts_per_unit = k;
                rq.counts_per_unit_auto = false;
            }
        } else if (opt == "-i" || opt == "--info") {
            rq.info = true;
        } else if (opt == "-q" || opt == "--quiet") {
            rq.quiet = true;
        } else {
            throw UsageError("korvan-import: unknown option " + a + " (korvan-import --help lists them)");
        }
    }
    // Must come before the checks on file names, or --help alone would fail for want of an
    // instrument file.
    if (help) return rq;
    if (positional.empty()) throw UsageError("korvan-import: no instrument file given (korvan-import --help)");
    if (positional.size() > 2) throw UsageError("korvan-import: more than an instrument file and a DAT file given");
    rq.input = positional[0];
    if (positional.size() == 2) {
        // Output may come from --output or from the second file name, but not from both, even if
        // the two agree.
        if (!rq.output.empty()) throw UsageError("korvan-import: the DAT file is given twice");
        rq.output = positional[1];
    }
    if (rq.input == "-") throw UsageError("korvan-import: the instrument file must be a file, not standard input");
    return rq;
}

}  // namespace korvan_import
