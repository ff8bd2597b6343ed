// Before the first output file: the widths the next run will calculate.
// The updated INPUT file holds the refined U, V and W, cell, wave vector,
// wavelengths and range as their fields round them; a squared FWHM
// U tan^2 + V tan + W that is not positive at a reflection of the next run
// would stop that run at its start.  Such values come from the last
// cycle's shifts (applied after the cycle's last calculation), from a damped
// step checked on this run's reflections only, from a reflection the next
// run generates where this one had none (a moved cell, the ends of the
// range), or from the rounding of the written values.  The run stops
// naming the phase and the angle while every file is as it was.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "control/rewritten.h"
#include "crystal/cell.h"
#include "driver/steps.h"
#include "refine/pkshift.h"
#include "refine/slots.h"
#include "refine/width.h"
#include "reflections/fisgen.h"
#include "reflections/hklcode.h"
#include "reflections/table.h"
#include "textio/consts.h"
#include "textio/layout.h"
#include "textio/numread.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The value FROM(SLOT) of phase IP at the end of the run as the next run
// reads it back from its field of the updated INPUT file.
float read_back(const RunData& R, RewrittenSource FROM, int32_t SLOT, int32_t IP = 0) {
    const RewrittenValues values{R.RLAMDA, R.RATIO, R.THMIN, R.THMAX, R.GITTER, R.GLB, R.PAR, R.CGLB};
    const RewrittenValue f = rewritten_field(FROM, SLOT);
    const float v = values.of(f, IP);
    float r = v;
    if (f.W <= 0 || !read_real_field(rewritten_text(v, f), 0, r)) return v;
    return r;
}

// The values of phase IP and of the run as the next run starts from them.
struct next_start {
    float U = 0, V = 0, W = 0;
    float AL[3][3] = {};
    float Q[3] = {};
    float RL[2] = {};
};

next_start next_values(const RunData& R, int32_t IP) {
    next_start n;
    n.U = read_back(R, RewrittenSource::PAR, PAR_U, IP);
    n.V = read_back(R, RewrittenSource::PAR, PAR_V, IP);
    n.W = read_back(R, RewrittenSource::PAR, PAR_W, IP);
    Array<float, 6> CELLD;
    for (int32_t K = 1; K <= 6; ++K) CELLD(K) = read_back(R, RewrittenSource::GITTER, K, IP);
    Array<float, 13> CELLR;
    REZI(CELLD, CELLR);
    reciprocal_metric(CELLR(1), CELLR(2), CELLR(3), CELLR(4), CELLR(5), CELLR(6), n.AL);
    if (R.IMO(IP) == 1)
        for (int j = 0; j < 3; ++j) n.Q[j] = read_back(R, RewrittenSource::PAR, PAR_Q1 + j, IP);
    n.RL[0] = read_back(R, RewrittenSource::RLAMDA, 1);
    n.RL[1] = read_back(R, RewrittenSource::RLAMDA, 2);
    return n;
}

[[noreturn]] void refuse(int32_t IP, float TTH) {
    const std::string t = fmt_f_field(TTH, 12, 3);
    WRITE(SCREEN, "/, 2X, A, I2, A", {"Error: with the refined U, V and W of phase ", IP, " the FWHM would be"});
    WRITE(SCREEN, "2X, A", {"lower or equal zero at 2theta = " + t.substr(t.find_first_not_of(' ')) +
                                " degree, and the next run would stop there."});
    WRITE(SCREEN, "2X, A", {"Hold U (or narrow the 2theta range) and run again; no file was changed."});
    STOP();
}

// The reflections of the phase's table, which the next run reads back from
// the intensity file and calculates in its first cycle.
void check_table(const RunData& R, int32_t IP, const next_start& n) {
    const int32_t IBEG = phase_first(R.IC, IP);
    for (int32_t I = IBEG; I < IBEG + R.IC(IP) && I <= R.CAP.IRS; ++I) {
        int32_t IH, IK, IL, IN, IQ;
        DCODHKL(R.IREF(I, 1), IH, IK, IL, IN, IQ);
        const float FN = static_cast<float>(IN);
        const float H[3] = {static_cast<float>(IH) + FN * n.Q[0], static_cast<float>(IK) + FN * n.Q[1],
                            static_cast<float>(IL) + FN * n.Q[2]};
        const reflection_width w = width_of(n.AL, H, IQ == 2 ? n.RL[1] : n.RL[0], n.U, n.V, n.W);
        if (!(w.F2 > 0.0F)) refuse(IP, std::asin(w.SINT) * TTH_DEG);
    }
}

// The window in which the next run generates reflections (degrees
// 2-theta), as the start of the run forms it.
void next_window(const RunData& R, float& TMI, float& TMA) {
    float XMIN = R.XMIN, XMAX = R.XMAX;
    if (R.IEICH != 1) {
        Array<float, NGLOBAL> G;
        for (int32_t J = 1; J <= NGLOBAL; ++J) G(J) = R.GLB(J);
        G(GLB_T0) = read_back(R, RewrittenSource::GLB, GLB_T0);
        if (R.INPLINES.SHF.FIRST > 0) {
            G(GLB_DISP) = read_back(R, RewrittenSource::GLB, GLB_DISP);
            G(GLB_TRANSP) = read_back(R, RewrittenSource::GLB, GLB_TRANSP);
        }
        const float THMIN = read_back(R, RewrittenSource::THMIN, 0), THMAX = read_back(R, RewrittenSource::THMAX, 0);
        XMIN = THMIN + peak_correction(THMIN, G);
        XMAX = THMAX + peak_correction(THMAX, G);
    }
    const float L1 = read_back(R, RewrittenSource::RLAMDA, 1), L2 = read_back(R, RewrittenSource::RLAMDA, 2);
    TMA = XMAX;
    TMI = XMIN;
    if (L2 > L1) TMI = (L1 / L2) * (L1 / L2) * XMIN;
}

// Whether the centring of letter C lets reflection H K L be (the
// conditions the generation applies).
bool centring_allows(char C, int32_t H, int32_t K, int32_t L) {
    const auto even = [](int32_t v) { return v % 2 == 0; };
    switch (C) {
        case 'F': return even(H + K) && even(K + L);
        case 'I': return even(H + K + L);
        case 'C': return even(H + K);
        case 'B': return even(H + L);
        case 'A': return even(K + L);
        case 'R': return (-H + K + L) % 3 == 0;
        default: return true;
    }
}

// Whether the squared width at tangent T is not safely positive: the
// margin covers the single precision in which the next run forms it.
bool not_positive(const next_start& n, double T) {
    const double U = n.U, V = n.V, W = n.W;
    const double margin =
        4.0 * std::numeric_limits<float>::epsilon() * caglioti_square(std::fabs(U), std::fabs(V), std::fabs(W), T);
    return !(caglioti_square(U, V, W, T) > margin);
}

// The reflections the next run generates in the window TMI .. TMA (2-theta
// in degrees).  The least of U t^2 + V t + W over the tangents of the
// window (at an end or at the vertex) is positive for every run whose
// widths are sound; only where it is not is every point of the lattice
// (and its satellites) in the window looked at, without the absences of
// the centring and the space group, so that a run stops only when a
// reflection lands where its width is not positive.
void check_window(const RunData& R, int32_t IP, const next_start& n, float TMI, float TMA) {
    const double DEG = std::numbers::pi / 360.0;  // 2-theta in degrees to theta in radians
    const double lo = std::max(0.0, static_cast<double>(TMI)), hi = std::min(179.99, static_cast<double>(TMA));
    if (!(hi >= lo)) return;
    const double t1 = std::tan(lo * DEG), t2 = std::tan(hi * DEG);
    const double U = n.U, V = n.V, W = n.W;
    const auto f2 = [&](double t) { return caglioti_square(U, V, W, t); };
    double worst = f2(t1) <= f2(t2) ? t1 : t2;
    if (U > 0.0) {
        const double tv = -V / (2.0 * U);
        if (tv > t1 && tv < t2) worst = tv;
    }
    if (!not_positive(n, worst)) return;

    // The wavelength components the next run generates, and how far the
    // window reaches in reciprocal space.
    const int LXN = (n.RL[1] <= 0.001F || n.RL[1] == n.RL[0]) ? 1 : 2;
    double LMIN = n.RL[0];
    if (LXN == 2) LMIN = std::min(LMIN, static_cast<double>(n.RL[1]));
    if (!(LMIN > 0.0)) return;
    const double RAI = 2.0 * std::sin(hi * DEG) / LMIN;
    const int32_t ORD = R.IMO(IP) == 1 ? std::max(R.IORD(IP), 0) : 0;
    double qmax = 0.0;
    for (int j = 0; j < 3; ++j) qmax = std::max(qmax, std::fabs(static_cast<double>(n.Q[j])));
    int32_t HMAX[3];
    for (int j = 0; j < 3; ++j) {
        const double len = read_back(R, RewrittenSource::GITTER, j + 1, IP);
        HMAX[j] = static_cast<int32_t>(std::min(2000.0, std::ceil(RAI * len + ORD * qmax)));
    }
    const V3<const int32_t> ISM = R.ISM.from(1, 1, 1, IP).as(3, 3, 48);
    const V2<const float> TRAN = R.TRAN.from(1, 1, IP).as(3, 48);
    for (int32_t IH = -HMAX[0]; IH <= HMAX[0]; ++IH)
        for (int32_t IK = -HMAX[1]; IK <= HMAX[1]; ++IK)
            for (int32_t IL = -HMAX[2]; IL <= HMAX[2]; ++IL)
                for (int32_t M = -ORD; M <= ORD; ++M) {
                    if (IH == 0 && IK == 0 && IL == 0 && M == 0) continue;
                    if (!centring_allows(R.INTAUS(IP).at(1), IH, IK, IL)) continue;
                    if (LOESCH(IH, IK, IL, R.ICENT(IP), ISM, TRAN, R.NSYM(IP)) == 1) continue;
                    const double H[3] = {IH + M * static_cast<double>(n.Q[0]), IK + M * static_cast<double>(n.Q[1]),
                                         IL + M * static_cast<double>(n.Q[2])};
                    double HH = 0.0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) HH += n.AL[a][b] * H[a] * H[b];
                    if (!(HH > 0.0)) continue;
                    for (int IQ = 0; IQ < LXN; ++IQ) {
                        const double S = n.RL[IQ] * std::sqrt(HH) / 2.0;
                        if (!(S < 1.0)) continue;
                        const double TH = std::asin(S);
                        if (TH / DEG < lo || TH / DEG > hi) continue;
                        if (not_positive(n, std::tan(TH))) refuse(IP, static_cast<float>(TH / DEG));
                    }
                }
}

}  // namespace

void step_widths(const RunData& R) {
    // A run without cycles writes the values it started from.
    if (R.IX <= 0) return;
    float TMI = 0, TMA = 0;
    if (R.IFIS == 1) next_window(R, TMI, TMA);
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP) {
        const next_start n = next_values(R, IP);
        if (R.IFIS == 1) {
            check_window(R, IP, n, TMI, TMA);
        } else {
            check_table(R, IP, n);
        }
    }
}

}  // namespace korvan
