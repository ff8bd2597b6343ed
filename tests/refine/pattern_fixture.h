// A small measured pattern with its reflection table and parameter coding,
// set up directly (no INPUT file, no reflection generator), for the tests of
// the calculated pattern, its derivatives and the least-squares cycle.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "refine/cycle.h"
#include "refine/lsq.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "textio/farray.h"
#include "textio/limits.h"

namespace korvan::testing {

struct Pattern {
    // Every array sized for the capacities CAP (the classic ones unless
    // given).
    explicit Pattern(const Capacities& cap = Capacities{})
        : CAP(cap),
          RLAMDA(2),
          IREF(cap.IRS, 2),
          MULT(cap.IRS),
          LINT(cap.IRS),
          THETA(cap.IRS),
          RLOPO(cap.IRS),
          HWB(cap.IRS),
          CORINT(cap.IRS),
          RINT(cap.IRS),
          AINT(cap.IRS),
          TANN(cap.IRS),
          IC(cap.LPHASE),
          IMO(cap.LPHASE),
          THE(cap.IDZ),
          OBS(cap.IDZ),
          CALC(cap.IDZ),
          GEW(cap.IDZ),
          BAC(cap.IDZ),
          MIT(cap.IDZ),
          KRR(2, cap.LPHASE, cap.IDZ),
          EXCL(2, limits::IEZ),
          GLB(NGLOBAL),
          AGLB(NGLOBAL),
          LGLB(NGLOBAL),
          PAR(NPAR, cap.LPHASE),
          APAR(NPAR, cap.LPHASE),
          LPAR(NPAR, cap.LPHASE),
          IPAR(cap.MSZ),
          RJAC(cap.MSZ, cap.MSZ),
          RJADU(cap.MSZ, cap.MSZ),
          BCL(cap.MSZ, cap.MSZ),
          VX(cap.MSZ),
          VXDU(cap.MSZ),
          DERIV(cap.MSZ),
          XLOE(cap.MSZ),
          MXX(cap.MSZ),
          MYY(cap.MSZ),
          DERSTO(cap.MSZ, cap.IRS),
          SHAPE(cap.IRS) {}

    Capacities CAP;
    int32_t MAXS = 0, NPHASE = 0, NPROF = 6, IBAC = 0, IEICH = 0;
    float XMIN = 0, XMAX = 0, WDT = 10.0F, RLIM = 0.0F;
    bool own_range = true;
    DynArray<float, 1> RLAMDA;
    DynArray<int32_t, 2> IREF;
    DynArray<int32_t, 1> MULT, LINT;
    DynArray<float, 1> THETA, RLOPO, HWB, CORINT, RINT, AINT, TANN;
    DynArray<int32_t, 1> IC, IMO;
    DynArray<float, 1> THE, OBS, CALC, GEW, BAC;
    DynArray<int32_t, 1> MIT;
    DynArray<int32_t, 3> KRR;
    int32_t IZAHL = 0;
    DynArray<float, 2> EXCL;
    int32_t IEXCL = 0;
    DynArray<float, 1> GLB, AGLB;
    DynArray<int32_t, 1> LGLB;
    DynArray<float, 2> PAR, APAR;
    DynArray<int32_t, 2> LPAR;
    DynArray<int32_t, 1> IPAR;
    DynArray<float, 2> RJAC, RJADU, BCL;
    DynArray<float, 1> VX, VXDU, DERIV, XLOE;
    DynArray<int32_t, 1> MXX, MYY;
    DynArray<float, 2> DERSTO;
    DynArray<peak_shape, 1> SHAPE;
    float CHISQ = 0, RP = 0, RWP = 0, SWOBS = 0;
    int32_t NUM = 0;
    lsq_workspace WS;

    cycle_data data() {
        cycle_data c{MAXS,  NPHASE, NPROF, IBAC, IEICH, XMIN,  XMAX,  own_range, WDT,   RLIM, RLAMDA,
                          IREF,  MULT,   THETA, RLOPO, HWB,  CORINT, IC,   IMO,       THE,   OBS,  CALC,
                          GEW,   BAC,    MIT,   KRR,  IZAHL, EXCL,  IEXCL, GLB,       AGLB,  LGLB, PAR,
                          APAR,  LPAR,   RINT,  AINT, LINT,  IPAR,  RJAC,  VX,        CHISQ, RP,   RWP,
                          SWOBS, NUM,    DERSTO, TANN, DERIV, MXX,  MYY,   RJADU,     VXDU,  BCL,  XLOE,
                          CAP.MSZ,   limits::IEZ,    CAP.IDZ,   CAP.IRS,  CAP.LPHASE, WS};
        c.SHAPE = SHAPE;
        return c;
    }

    // Points from T1 to T2 degrees in steps of DT, observed values 0, variance 1.
    void points(float T1, float T2, float DT) {
        IZAHL = 0;
        for (int32_t i = 0;; ++i) {
            const float t = T1 + DT * static_cast<float>(i);
            if (t > T2 + 1e-4F) break;
            ++IZAHL;
            THE(IZAHL) = t;
            OBS(IZAHL) = 0.0F;
            GEW(IZAHL) = 1.0F;
        }
    }

    // A phase with the direct cell (a, b, c, alpha, beta, gamma) as
    // reciprocal parameters 14 to 19, widths U, V, W, shape P1, P2.
    int32_t phase(const double cell[6], float U, float V, float W, float P1 = 0.5F, float P2 = 0.0F,
                  float P3 = 0.0F) {
        const int32_t IP = ++NPHASE;
        const double d2r = M_PI / 180.0;
        const double ca = std::cos(cell[3] * d2r), cb = std::cos(cell[4] * d2r), cg = std::cos(cell[5] * d2r);
        const double sa = std::sin(cell[3] * d2r), sb = std::sin(cell[4] * d2r), sg = std::sin(cell[5] * d2r);
        const double vol = cell[0] * cell[1] * cell[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
        PAR(PAR_ASTAR, IP) = static_cast<float>(cell[1] * cell[2] * sa / vol);
        PAR(PAR_ASTAR + 1, IP) = static_cast<float>(cell[0] * cell[2] * sb / vol);
        PAR(PAR_CSTAR, IP) = static_cast<float>(cell[0] * cell[1] * sg / vol);
        PAR(PAR_CALPHA, IP) = static_cast<float>((cb * cg - ca) / (sb * sg));
        PAR(PAR_CALPHA + 1, IP) = static_cast<float>((ca * cg - cb) / (sa * sg));
        PAR(PAR_CGAMMA, IP) = static_cast<float>((ca * cb - cg) / (sa * sb));
        PAR(PAR_U, IP) = U;
        PAR(PAR_V, IP) = V;
        PAR(PAR_W, IP) = W;
        PAR(PAR_SHAPE1, IP) = P1;
        PAR(PAR_SHAPE2, IP) = P2;
        PAR(PAR_ASYM, IP) = P3;
        IC(IP) = 0;
        return IP;
    }

    // 2-theta in degrees of (h k l n) at component IQ for phase IP, in double precision.
    double two_theta(int32_t IP, int h, int k, int l, int n, int IQ) const {
        const double H[3] = {h + n * double(PAR(PAR_Q1, IP)), k + n * double(PAR(PAR_Q1 + 1, IP)),
                             l + n * double(PAR(PAR_Q1 + 2, IP))};
        const double A[6] = {PAR(14, IP), PAR(15, IP), PAR(16, IP), PAR(17, IP), PAR(18, IP), PAR(19, IP)};
        const double hh = A[0] * A[0] * H[0] * H[0] + A[1] * A[1] * H[1] * H[1] + A[2] * A[2] * H[2] * H[2] +
                          2 * A[0] * A[1] * A[5] * H[0] * H[1] + 2 * A[0] * A[2] * A[4] * H[0] * H[2] +
                          2 * A[1] * A[2] * A[3] * H[1] * H[2];
        const double s = std::sqrt(hh) * RLAMDA(IQ) / 2;
        return s < 1 ? 2 * std::asin(s) * 180 / M_PI : 1e9;
    }

    // The reflections of phase IP (the last one set up) with |h|, |k|, |l| <= HM
    // and satellite orders up to NM inside [T1, T2], at most NMAX of them in
    // 2-theta order, each at both components when TWO.  Intensities vary.
    void reflections(int32_t IP, int HM, int NM, float T1, float T2, int NMAX, bool TWO) {
        struct R {
            double tt;
            int h, k, l, n, iq;
        };
        std::vector<R> all;
        for (int h = 0; h <= HM; ++h)
            for (int k = -HM; k <= HM; ++k)
                for (int l = -HM; l <= HM; ++l)
                    for (int n = -NM; n <= NM; ++n) {
                        if (h == 0 && (k < 0 || (k == 0 && l <= 0)) && n == 0) continue;
                        const double tt = two_theta(IP, h, k, l, n, 1);
                        if (tt < T1 || tt > T2) continue;
                        bool dup = false;
                        for (const R& r : all) dup = dup || std::fabs(r.tt - tt) < 1e-6;
                        if (!dup) all.push_back({tt, h, k, l, n, 1});
                    }
        std::sort(all.begin(), all.end(), [](const R& a, const R& b) { return a.tt < b.tt; });
        if (static_cast<int>(all.size()) > NMAX) all.resize(NMAX);
        const int nfirst = static_cast<int>(all.size());
        if (TWO)
            for (int i = 0; i < nfirst; ++i) {
                R r = all[i];
                r.iq = 2;
                r.tt = two_theta(IP, r.h, r.k, r.l, r.n, 2);
                if (r.tt <= T2) all.push_back(r);
            }
        std::stable_sort(all.begin(), all.end(), [](const R& a, const R& b) { return a.tt < b.tt; });
        const int32_t IB = phase_first_pos(IP);
        int i = 0;
        for (const R& r : all) {
            const int32_t I = IB + i++;
            IREF(I, 1) = ICODHKL(r.h, r.k, r.l, r.n, r.iq);
            IREF(I, 2) = IP;
            MULT(I) = 1 + (r.h + 2 * std::abs(r.k) + 3 * std::abs(r.l)) % 4;
            RLOPO(I) = 1.0F + 0.1F * static_cast<float>(i % 3);
            RINT(I) = 100.0F + 37.0F * static_cast<float>((r.h * 7 + r.k * 5 + r.l * 3 + r.n + 20) % 11);
            LINT(I) = 0;
            AINT(I) = 0.0F;
        }
        IC(IP) = i;
    }

    int32_t phase_first_pos(int32_t IP) const {
        int32_t first = 1;
        for (int32_t J = 1; J < IP; ++J) first += IC(J);
        return first;
    }

    // Codes: parameter to variable K with multiplier A.
    void use(int32_t K) {
        IPAR(K) = K;
        MAXS = std::max(MAXS, K);
    }
    void glb(int32_t J, int32_t K, float A = 1.0F) {
        LGLB(J) = K;
        AGLB(J) = A;
        use(K);
    }
    void par(int32_t J, int32_t IP, int32_t K, float A = 1.0F) {
        LPAR(J, IP) = K;
        APAR(J, IP) = A;
        use(K);
    }
    void inten(int32_t I, int32_t K, float A = 1.0F) {
        LINT(I) = K;
        AINT(I) = A;
        use(K);
    }
    // Every reflection of the phase with an intensity variable of its own,
    // second components tied to their first-component twin with RATIO2.
    int32_t intensities(int32_t IP, int32_t K, float RATIO2) {
        const int32_t IB = phase_first_pos(IP);
        for (int32_t I = IB; I < IB + IC(IP); ++I) {
            int32_t h, k, l, n, iq;
            DCODHKL(IREF(I, 1), h, k, l, n, iq);
            int32_t twin = 0;
            for (int32_t J = IB; J < I; ++J)
                if (IREF(J, 1) == ICODHKL(h, k, l, n, 1)) twin = J;
            if (iq == 2 && twin > 0)
                inten(I, LINT(twin), RATIO2);
            else
                inten(I, ++K);
        }
        return K;
    }

    // Parameter shift by multiplier x H for every parameter on variable K.
    void shift(int32_t K, float H) {
        for (int32_t J = 1; J <= NGLOBAL; ++J)
            if (LGLB(J) == K) GLB(J) = GLB(J) + AGLB(J) * H;
        for (int32_t IP = 1; IP <= NPHASE; ++IP)
            for (int32_t J = 1; J <= NPAR; ++J)
                if (LPAR(J, IP) == K) PAR(J, IP) = PAR(J, IP) + APAR(J, IP) * H;
        for (int32_t I = 1; I <= phase_first_pos(NPHASE + 1) - 1; ++I)
            if (LINT(I) == K) RINT(I) = RINT(I) + AINT(I) * H;
        if (LGLB(GLB_L1) == K) RLAMDA(1) = GLB(GLB_L1);
    }

    // Observed values: the pattern calculated after change(*this) (the
    // parameters are then as before), with the variance max(1, value).
    template <class F>
    void observe(F change) {
        const DynArray<float, 2> par = PAR;
        const DynArray<float, 1> glb = GLB, rint = RINT;
        change(*this);
        std::vector<float> Y;
        evaluate(Y);
        PAR = par;
        GLB = glb;
        RINT = rint;
        for (int32_t N = 1; N <= IZAHL; ++N) {
            OBS(N) = Y[N - 1];
            GEW(N) = std::max(1.0F, Y[N - 1]);
        }
    }

    // The calculated pattern at every point, and (when D is given) its
    // derivatives D[(N - 1) * MAXS + K - 1] by every variable.
    void evaluate(std::vector<float>& Y, std::vector<float>* D = nullptr, bool reference = false) {
        cycle_data c = data();
        cycle_prepare(c);
        Y.assign(IZAHL, 0.0F);
        if (D) D->assign(static_cast<size_t>(IZAHL) * MAXS, 0.0F);
        for (int32_t N = 1; N <= IZAHL; ++N) {
            for (int32_t K = 1; K <= MAXS; ++K) DERIV(K) = 0.0F;
            const float YC = cycle_point(c, N, reference);
            Y[N - 1] = CALC(N) + YC;
            if (D)
                for (int32_t K = 1; K <= MAXS; ++K) (*D)[static_cast<size_t>(N - 1) * MAXS + K - 1] = DERIV(K);
        }
    }
};

// A fresh pattern on the heap (its arrays are large).
inline std::unique_ptr<Pattern> new_pattern(const Capacities& cap = Capacities{}) {
    auto p = std::make_unique<Pattern>(cap);
    p->RLAMDA(1) = 1.5406F;
    p->RLAMDA(2) = 1.5444F;
    p->GLB(GLB_L1) = 1.5406F;
    return p;
}

}  // namespace korvan::testing
