// Writers of the program's input files: the DAT data file, the background
// file and the INPUT file.
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "synth/synth.h"

namespace synth {

namespace {

// Ten significant digits without trailing zeros: 90.0 gives "90" and 0.0004 gives "0.0004", so
// whole numbers passed as doubles come out without a decimal point.
std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// The blank goes in only once s holds something, so the list has no leading or trailing blank; an
// empty list gives an empty string.
std::string nums(std::initializer_list<double> v) {
    std::string s;
    for (double x : v) s += (s.empty() ? "" : " ") + num(x);
    return s;
}

}  // namespace

std::string dat_text(const std::string& title, const Experiment& e, const Pattern& p) {
    std::string s = title + "\n";
    char b[160];
    // The end angle is that of the last point, hence npoints - 1 steps: 15 + 6750 * 0.02 = 150 for
    // 6751 points. The rows below are counted by p.x instead, so the pattern must hold e.npoints
    // points for header and rows to agree.
    std::snprintf(b, sizeof b, "DAT 1 %.6f %.6f %.6f %.1f 0 0\n", e.start, e.step,
                  e.start + (e.npoints - 1) * e.step, e.temp);
    s += b;
    for (size_t i = 0; i < p.x.size(); ++i) {
        std::snprintf(b, sizeof b, "%.6f %.10g %.10g %.10g\n", p.x[i], p.y[i], p.sigma[i], p.back[i]);
        s += b;
    }
    return s;
}

std::string bac_text(const std::string& title, const std::vector<std::pair<double, double>>& points,
                     const std::vector<std::pair<double, double>>& excluded) {
    std::string s = title + "\n";
    for (const auto& [x, y] : points) s += nums({x, y}) + "\n";
    // The heading is written only when regions follow it.
    if (!excluded.empty()) {
        s += "EXCLUDED REGIONS\n";
        for (const auto& [a, b] : excluded) s += nums({a, b}) + "\n";
    }
    return s;
}

std::string input_text(const Input& in) {
    std::string s;
    auto line = [&s](const std::string& key, const std::string& rest) { s += key + "> " + rest + "\n"; };
    line("TIT", in.title);
    // The casts are needed because nums takes doubles and a braced list refuses to narrow an int.
    line("COD", nums({double(in.igeo), double(in.nprof), double(in.ihkl), double(in.lhkl), double(in.isp),
                      double(in.ibac), double(in.ieich), double(in.ifis), double(in.istru)}));
    std::string fit = nums({double(in.mcycle), in.eps});
    for (double r : in.relax) fit += " " + num(r);
    line("FIT", fit);
    line("DAT", in.datfile);
    // Excluded regions go into the INPUT file only beside the six background coefficients; with a
    // background file, bac_text writes them there.
    if (in.ibac == 0) {
        for (const auto& [a, b] : in.excluded) line("EXC", nums({a, b}));
        line("BAC", nums({in.bac[0], in.bac[1], in.bac[2], in.bac[3], in.bac[4], in.bac[5]}));
    } else {
        line("BAC", in.bacfile);
    }
    line("WVL", nums({in.lambda1, in.lambda2, in.ratio}));
    line("THE", nums({in.thmin, in.thmax, in.t0, in.t1, in.t2}));
    line("COR", nums({in.wdt, in.rlim, in.cthm, in.ctha}));
    line("GLB", in.glb_codes);
    // An empty string leaves an optional line out altogether, which is how a test runs the same
    // case with and without it.
    if (!in.lim.empty()) line("LIM", in.lim);
    if (!in.shf.empty()) line("SHF", in.shf);
    if (!in.dmp.empty()) line("DMP", in.dmp);
    for (const auto& p : in.phases) {
        line("PHS", p.name + " " + std::string(1, p.centring) + " " +
                        nums({double(p.laue), double(p.imo), double(p.iord), p.defint}));
        if (!p.spg.empty()) line("SPG", p.spg);
        line("INT", p.intfile);
        // tch_early picks one of two places for the TCH line, before MET or after HWB; it is
        // written at most once per phase.
        if (p.tch_early && !p.tch.empty()) line("TCH", p.tch);
        line("MET", nums({p.cell.a, p.cell.b, p.cell.c, p.cell.alpha, p.cell.beta, p.cell.gamma}));
        if (p.imo == 1) line("WAV", nums({p.q[0], p.q[1], p.q[2]}));
        line("PRO", nums({p.pro[0], p.pro[1], p.pro[2]}));
        line("HWB", nums({p.hwb[0], p.hwb[1], p.hwb[2]}));
        if (!p.tch_early && !p.tch.empty()) line("TCH", p.tch);
        if (!p.axd.empty()) line("AXD", p.axd);
        line("PAR", p.codes);
    }
    return s;
}

void write_text(const std::string& path, const std::string& text) {
    // Binary mode keeps "\n" as it is on every platform, so the file matches the text byte for
    // byte.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace synth
