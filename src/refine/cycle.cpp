#include "refine/cycle.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crystal/cell.h"
#include "refine/envelope.h"
#include "refine/lsq.h"
#include "refine/pattern.h"
#include "refine/pkshift.h"
#include "refine/refcalc.h"
#include "refine/slots.h"
#include "refine/structured.h"
#include "refine/varname.h"
#include "refine/window.h"
#include "reflections/table.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

bool in_use(const cycle_data& c, int32_t K) { return K > 0 && K <= c.MAXS && c.IPAR(K) != 0; }

// The variables whose derivative can be non-zero at point N, in increasing
// order: the background coefficients and, for each phase that reaches the
// point, the peak-shift terms, L1, the phase's parameters and the
// intensities of the reflections in its range.
int32_t point_variables(const cycle_data& c, int32_t N, std::vector<int32_t>& LIST, std::vector<int32_t>& STAMP) {
    int32_t M = 0;
    auto put = [&](int32_t K) {
        if (!in_use(c, K) || STAMP[K] == N) return;
        STAMP[K] = N;
        LIST[M++] = K;
    };
    if (c.IBAC == 0) {
        for (int32_t J = GLB_T0; J <= GLB_C5; ++J) put(c.LGLB(J));
        put(c.LGLB(GLB_DISP));
        put(c.LGLB(GLB_TRANSP));
    }
    if (c.MIT(N) > 0) {
        for (int32_t IP = 1; IP <= c.NPHASE; ++IP) {
            if (c.KRR(1, IP, N) <= 0) continue;
            put(c.LGLB(GLB_T0));
            put(c.LGLB(GLB_T1));
            put(c.LGLB(GLB_T2));
            put(c.LGLB(GLB_DISP));
            put(c.LGLB(GLB_TRANSP));
            put(c.LGLB(GLB_L1));
            for (int32_t J = 1; J <= NPAR; ++J) put(c.LPAR(J, IP));
            for (int32_t I = c.KRR(1, IP, N); I <= c.KRR(2, IP, N); ++I) put(c.LINT(I));
        }
    }
    std::sort(LIST.begin(), LIST.begin() + M);
    return M;
}

// The field of a variable number in a warning: I3, wider for more variables.
const char* number_field(int32_t K) { return K < 1000 ? "I3" : "I6"; }

std::string name_of(const cycle_data& c, int32_t K) {
    return variable_name(K, c.NPHASE, c.NPROF, c.IMO, c.LGLB, c.LPAR, c.LINT, c.IREF.from(1, 1), c.IC);
}

// The background is a polynomial in the reduced angle of the corrected
// point, so the peak-shift terms move it too: by the point alone when the
// range is fixed, and with the ends of the range when it follows the
// corrected first and last angles (then only a t2, a displacement or a
// transparency changes it).
void background_shift_terms(cycle_data& c, float THE, float THECOR) {
    const float D = c.XMAX - c.XMIN;
    if (D == 0.0F) return;
    auto refined = [&c](int32_t J) { return c.LGLB(J) > 0 && c.LGLB(J) <= c.MAXS; };
    bool any = refined(GLB_DISP) || refined(GLB_TRANSP);
    for (int32_t J = GLB_T0; J <= GLB_T2; ++J) any = any || refined(J);
    if (!any) return;
    const float ARG = 2.0F * (THECOR - (c.XMAX + c.XMIN) / 2.0F) / D;
    float DB = 0.0F, P = 1.0F;
    for (int32_t j = 1; j <= 5; ++j) {
        DB = DB + static_cast<float>(j) * c.GLB(GLB_C0 + j) * P;
        P = P * ARG;
    }
    const float X1 = c.THE(1), XN = c.THE(c.IZAHL);
    float xj = 1.0F, x1j = 1.0F, xnj = 1.0F;
    for (int32_t J = GLB_T0; J <= GLB_T2; ++J) {
        const int32_t K = c.LGLB(J);
        if (K > 0 && K <= c.MAXS) {
            const float DA = c.own_range ? (2.0F * xj - x1j - xnj) / D - ARG * (xnj - x1j) / D : 2.0F * xj / D;
            c.DERIV(K) = c.DERIV(K) + DB * DA * c.AGLB(J);
        }
        xj = xj * THE;
        x1j = x1j * X1;
        xnj = xnj * XN;
    }
    // The displacement and the transparency: their factors at the point
    // and at the ends of the range.
    for (int32_t J : {GLB_DISP, GLB_TRANSP}) {
        if (!refined(J)) continue;
        auto g = J == GLB_DISP ? displacement_factor : transparency_factor;
        const float gj = g(THE);
        const float DA = c.own_range ? (2.0F * gj - g(X1) - g(XN)) / D - ARG * (g(XN) - g(X1)) / D : 2.0F * gj / D;
        c.DERIV(c.LGLB(J)) = c.DERIV(c.LGLB(J)) + DB * DA * c.AGLB(J);
    }
}

// The derivative store as the cycle's MAXS variables keep it: by variable,
// or beyond the inversion's variables by reflection window.
V2<float> derivative_store(const cycle_data& c) {
    return windowed_store(c.MAXS) ? c.DERSTO.as(window_rows, c.IRS) : c.DERSTO;
}

}  // namespace

void check_pearson_m(int32_t NPROF, int32_t NPHASE, V2<const float> PAR) {
    if (NPROF != 7) return;
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        const float M = PAR(PAR_SHAPE1, IP);
        if (M > 0.5F && std::isfinite(M)) continue;
        std::string v = FMT_F(M, 14, 4);
        v.erase(0, v.find_first_not_of(' '));
        WRITE(SCREEN, "/, 2X, A, I1, A, A, A", {"ERROR: Pearson-M of phase ", IP, " is ", v, "; it must be above 0.5"});
        STOP();
    }
}

void check_reciprocal_cells(int32_t NPHASE, V2<const float> PAR) {
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        if (reciprocal_forms_cell(PAR.from(PAR_ASTAR, IP))) continue;
        WRITE(SCREEN, "/, 2X, A, I1, A",
              {"ERROR: The reciprocal cell of phase ", IP, " is no longer a cell after the shifts"});
        STOP();
    }
}

void fold_axial(int32_t NPROF, int32_t NPHASE, V2<float> PAR) {
    if (NPROF != 9) return;
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        PAR(PAR_AXS, IP) = std::fabs(PAR(PAR_AXS, IP));
        PAR(PAR_AXH, IP) = std::fabs(PAR(PAR_AXH, IP));
    }
}

void cycle_prepare(cycle_data& c) {
    check_pearson_m(c.NPROF, c.NPHASE, c.PAR);
    fold_axial(c.NPROF, c.NPHASE, c.PAR);
    // 2. The reflection table.
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP) {
        const int32_t IB = phase_first(c.IC, IP);
        const int32_t rest = c.IRS - IB + 1;
        const V2<float> store = derivative_store(c);
        REFCALC({.MAXS = c.MAXS, .DERSTO = store.from(1, IB).as(store.extent(0), rest), .DERIV = c.DERIV,
                 .TANN = c.TANN.from(IB), .RLAMDA = c.RLAMDA, .UU = c.PAR(PAR_U, IP), .VV = c.PAR(PAR_V, IP),
                 .WW = c.PAR(PAR_W, IP), .Q = c.PAR.from(PAR_Q1, IP), .A = c.PAR.from(PAR_ASTAR, IP),
                 .APAR = c.APAR.from(1, IP), .LPAR = c.LPAR.from(1, IP), .AGLB = c.AGLB, .LGLB = c.LGLB,
                 .AINT = c.AINT.from(IB), .LINT = c.LINT.from(IB), .IREF = c.IREF.from(IB, 1),
                 .MULT = c.MULT.from(IB), .THETA = c.THETA.from(IB), .HWB = c.HWB.from(IB),
                 .RLOPO = c.RLOPO.from(IB), .RINT = c.RINT.from(IB), .CORINT = c.CORINT.from(IB),
                 .NHKL = c.IC(IP), .IRS = c.IRS, .MSZ = c.MSZ});
        if (c.NPROF == 9)
            tch_reflections(c.IC(IP), c.MAXS, store.from(1, IB).as(store.extent(0), rest), c.TANN.from(IB), c.HWB.from(IB),
                            c.CORINT.from(IB), c.SHAPE.from(IB),
                            c.PAR(PAR_U, IP), c.PAR(PAR_V, IP), c.PAR(PAR_TCHX, IP), c.PAR(PAR_TCHY, IP),
                            c.APAR.from(1, IP), c.LPAR.from(1, IP), c.LGLB, c.PAR(PAR_AXS, IP), c.PAR(PAR_AXH, IP));
    }
    // 3. The range of the pattern.
    if (c.own_range && c.IZAHL > 0) {
        c.XMIN = c.THE(1) + peak_correction(c.THE(1), c.GLB);
        c.XMAX = c.THE(c.IZAHL) + peak_correction(c.THE(c.IZAHL), c.GLB);
    }
    // 4. Reflections to points.
    ASSIGN(c.THE, c.KRR, c.MIT, c.IZAHL, c.IDZ, c.LPHASE, c.GLB, c.WDT, c.NPHASE, c.XMIN, c.XMAX, c.EXCL, c.IEXCL,
           c.IEZ, c.THETA, c.HWB, c.IC, c.IRS, c.NPROF == 9 ? V1<const peak_shape>(c.SHAPE) : V1<const peak_shape>());
}

float cycle_point(cycle_data& c, int32_t N, bool reference) {
    const int32_t MAXS = c.MAXS;
    const float THECOR = c.THE(N) + peak_correction(c.THE(N), c.GLB);
    if (c.IBAC == 0) {
        BACKGR(c.BAC(N), THECOR, c.XMIN, c.XMAX, c.GLB, c.LGLB, c.AGLB, c.DERIV, MAXS, c.MSZ);
        background_shift_terms(c, c.THE(N), THECOR);
    }
    c.CALC(N) = c.BAC(N);
    float YCALC = 0.0F;
    if (c.MIT(N) > 0) {
        auto KRRN = c.KRR.from(1, 1, N).as(2, c.LPHASE);
        const calcxn_data args{.NPROF = c.NPROF,
                               .NPHASE = c.NPHASE,
                               .LPHASE = c.LPHASE,
                               .RLIM = c.RLIM,
                               .LGLB = c.LGLB,
                               .PAR = c.PAR,
                               .LPAR = c.LPAR,
                               .LINT = c.LINT,
                               .DERSTO = derivative_store(c),
                               .DERIV = c.DERIV,
                               .MAXS = MAXS,
                               .MSZ = c.MSZ,
                               .TANN = c.TANN,
                               .THETA = c.THETA,
                               .HWB = c.HWB,
                               .CORINT = c.CORINT,
                               .IRS = c.IRS,
                               .SHAPE = c.SHAPE};
        if (reference)
            calcxn_p_reference(YCALC, c.THE(N), THECOR, KRRN, args);
        else
            CALCXN_P(YCALC, c.THE(N), THECOR, KRRN, args);
    }
    return YCALC;
}

namespace {

// The plain loops over every variable at every point.
void reference_points(cycle_data& c, bool one_column) {
    const int32_t MAXS = c.MAXS;
    for (int32_t N = 1; N <= c.IZAHL; ++N) {
        for (int32_t K = 1; K <= MAXS; ++K) c.DERIV(K) = 0.0F;
        const float YCALC = cycle_point(c, N, true);
        if (!point_enters(c.MIT(N), c.IBAC)) continue;
        c.CALC(N) = c.CALC(N) + YCALC;
        const float DIFF = c.OBS(N) - c.CALC(N);
        const float G = point_variance(c.GEW(N));
        for (int32_t J = 1; J <= MAXS; ++J) {
            if (c.IPAR(J) == 0) continue;
            const float X = c.DERIV(J) / G;
            c.VX(J) = c.VX(J) + X * DIFF;
            for (int32_t K = J; K <= (one_column ? J : MAXS); ++K)
                if (c.IPAR(K) != 0) c.RJAC(J, one_column ? 1 : K) = c.RJAC(J, one_column ? 1 : K) + c.DERIV(K) * X;
        }
    }
}

// The points of a cycle are taken in blocks.  In each block the points are
// shared out among the threads, each of which forms its points' pattern
// and derivatives (cycle_point, with a DERIV of its own) and keeps them;
// then every entry of the equations is summed by one thread alone, which
// adds the terms of the block's points in the order of the points.  So
// each entry gets the same additions in the same order, the same bits, for
// any number of threads.  The entries are shared out by row: the variable
// of the higher position in the order of the factorisation (or of the
// higher number, for the whole matrix), the diagonal and the right-hand
// side by their variable; the rows of each thread are consecutive, chosen
// so that the threads have about as many terms each.  The sums by variable
// (VX, the diagonal alone, the double right-hand side and diagonal) stand
// in the order of the variables, not of the rows: the global and phase
// parameters, the last rows of the order and so shared among several
// threads, are the first variables, and those threads would write into the
// same cache lines at every point.  Each range of rows holds its own sums
// by variable while the points are summed, apart from the others'.
constexpr int32_t block_points = 16384, chunk_points = 512;

// The sums by variable of a range of rows (keys k0 .. k0 + n - 1), at
// index key - k0, with 64 bytes to spare at either end: no cache line is
// shared with another range's.
struct range_sums {
    static constexpr int32_t pad = 16;
    std::vector<float> vx_, rd_;     // VX; the diagonal of RJAC when it is summed alone
    std::vector<double> rhs_, dg_;   // the double right-hand side and diagonal

    explicit range_sums(int32_t n, bool structured)
        : vx_(n + 2 * pad, 0.0F), rd_(n + 2 * pad, 0.0F), rhs_(structured ? n + 2 * pad : 0, 0.0),
          dg_(structured ? n + 2 * pad : 0, 0.0) {}
    float* vx() { return vx_.data() + pad; }
    float* rd() { return rd_.data() + pad; }
    double* rhs() { return rhs_.empty() ? nullptr : rhs_.data() + pad; }
    double* dg() { return dg_.empty() ? nullptr : dg_.data() + pad; }
};

// The terms one thread formed for its points of a block.
struct formed_points {
    std::vector<int32_t> point, start, var, key;  // per point: N, where its variables start; per variable
    std::vector<float> d, x, g, diff;  // per variable: the derivative, and it over the variance

    void clear() {
        point.clear(), start.clear(), var.clear(), key.clear(), d.clear(), x.clear(), g.clear(), diff.clear();
    }
};

// Runs body(t) on threads t = 0 .. n - 1 (the caller's thread is t = 0)
// and waits for them; an exception in any of them is thrown again here.
// n is T, or fewer when the system cannot start as many threads (a limit
// of processes or of memory): the work is shared out as tasks that any
// number of threads can take, with the same sums.  start(n) comes first,
// before any body(t).
template <class S, class F>
void on_threads(int32_t T, const S& start, const F& body) {
    std::vector<std::exception_ptr> err(T);
    auto run = [&](int32_t t) {
        try {
            body(t);
        } catch (...) {
            err[t] = std::current_exception();
        }
    };
    std::mutex m;
    std::condition_variable known;
    int32_t n = 0;  // the threads that run, once they are all started
    bool go = false;
    auto worker = [&](int32_t t) {
        {
            std::unique_lock<std::mutex> lock(m);
            known.wait(lock, [&] { return n > 0; });
        }
        if (go) run(t);
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(T - 1));
    for (int32_t t = 1; t < T; ++t) {
        try {
            pool.emplace_back(worker, t);
        } catch (...) {
            break;  // no thread was started for t
        }
    }
    std::exception_ptr failed;
    try {
        start(static_cast<int32_t>(pool.size()) + 1);
        go = true;
    } catch (...) {
        failed = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        n = static_cast<int32_t>(pool.size()) + 1;
    }
    known.notify_all();
    if (go) run(0);
    for (std::thread& th : pool) th.join();
    if (failed) std::rethrow_exception(failed);
    for (const std::exception_ptr& e : err)
        if (e) std::rethrow_exception(e);
}

// Runs body(t) on T threads (or as many as can be started).
template <class F>
void on_threads(int32_t T, const F& body) {
    on_threads(T, [](int32_t) {}, body);
}

// The points [N0, N1) shared among T threads: those of thread t.
std::pair<int32_t, int32_t> share_of(int32_t N0, int32_t N1, int32_t T, int32_t t) {
    const int64_t n = N1 - N0;
    return {N0 + static_cast<int32_t>(n * t / T), N0 + static_cast<int32_t>(n * (t + 1) / T)};
}

// Splits keys 0 .. n - 1 with the work W[k] into T consecutive ranges of
// about equal work: the first key of range t is FIRST[t] (FIRST[T] = n).
std::vector<int32_t> balanced_ranges(const std::vector<int64_t>& W, int32_t T) {
    const int32_t n = static_cast<int32_t>(W.size());
    int64_t total = 0;
    for (int64_t w : W) total += w;
    std::vector<int32_t> FIRST(T + 1, n);
    FIRST[0] = 0;
    int64_t run = 0;
    int32_t t = 1;
    for (int32_t k = 0; k < n && t < T; ++k) {
        run += W[k];
        while (t < T && run * T >= total * t) FIRST[t++] = k + 1;
    }
    return FIRST;
}

// Steps 5 of a cycle: the pattern at every point and the sums of the
// points that enter the equations, on c.threads threads.  With
// `structured` the equations are also summed in double precision into
// their envelope (c.WS.sums), whose structure comes first from the
// variables each point depends on.  With KEPT the derivatives of the
// points that enter are kept there, point after point.
void sum_points(cycle_data& c, bool structured, bool one_column, point_derivatives* kept) {
    const int32_t MAXS = c.MAXS, NP = c.IZAHL;
    // At least 64 points a thread.
    const int32_t T = std::max<int32_t>(1, std::min<int32_t>(c.threads, NP / 64));
    envelope_sums& S = c.WS.sums;
    // The key of each variable: its position in the order of the
    // factorisation, or its own number less one.
    std::vector<int32_t> key(MAXS);
    std::iota(key.begin(), key.end(), 0);
    std::vector<int32_t> order;
    if (structured) {
        order = envelope_ldl::order_by(variable_keys(c));
        for (int32_t p = 0; p < MAXS; ++p) key[order[p]] = p;
    }
    std::vector<int32_t> variable_of(MAXS);  // the variable of key k is variable_of[k] + 1
    for (int32_t J = 0; J < MAXS; ++J) variable_of[key[J]] = J;
    // Each thread's scratch: its DERIV, the variables of a point.
    struct scratch {
        std::vector<float> deriv;
        std::vector<int32_t> LIST, STAMP;
        cycle_data c;
        std::vector<int64_t> P;  // key << 32 | index of a point's variables
    };
    std::vector<std::unique_ptr<scratch>> W(T);
    for (int32_t t = 0; t < T; ++t) {
        const int32_t n = std::max<int32_t>(MAXS, 1);
        W[t] = std::make_unique<scratch>(scratch{std::vector<float>(n, 0.0F), std::vector<int32_t>(n + 1, 0),
                                                 std::vector<int32_t>(n + 1, 0), c, {}});
        W[t]->c.DERIV = V1<float>(W[t]->deriv.data(), {n}, n);
    }
    // The structure of the envelope and the work of each row: a pass over
    // the points' variables (a first position is a minimum and a work a
    // count, whatever the order they are met in).
    std::vector<int64_t> work(MAXS, 0);
    if (structured || T > 1) {
        // T shares of the points, taken by the threads as they come free.
        std::vector<std::vector<int32_t>> first(T);
        std::vector<std::vector<int64_t>> count(T);
        std::atomic<int32_t> next_share{0};
        on_threads(T, [&](int32_t t) {
            scratch& w = *W[t];
            std::vector<int32_t> keys;
            for (int32_t share = next_share++; share < T; share = next_share++) {
                first[share].resize(MAXS);
                std::iota(first[share].begin(), first[share].end(), 0);
                count[share].assign(MAXS, 0);
                const auto [N0, N1] = share_of(1, NP + 1, T, share);
                for (int32_t N = N0; N < N1; ++N) {
                    if (!point_enters(c.MIT(N), c.IBAC)) continue;
                    const int32_t M = point_variables(w.c, N, w.LIST, w.STAMP);
                    keys.resize(M);
                    for (int32_t a = 0; a < M; ++a) keys[a] = key[w.LIST[a] - 1];
                    std::sort(keys.begin(), keys.end());
                    for (int32_t a = 0; a < M; ++a) {
                        first[share][keys[a]] = std::min(first[share][keys[a]], keys[0]);
                        count[share][keys[a]] += a + 1;
                    }
                }
            }
            std::fill(w.STAMP.begin(), w.STAMP.end(), 0);
        });
        for (int32_t t = 1; t < T; ++t)
            for (int32_t k = 0; k < MAXS; ++k) first[0][k] = std::min(first[0][k], first[t][k]);
        for (int32_t t = 0; t < T; ++t)
            for (int32_t k = 0; k < MAXS; ++k) work[k] += count[t][k];
        // The single-precision sums asked for whole and kept in the
        // envelope: beside the double ones.
        if (structured) S.start(order, first[0], one_column && c.keep_dense);
    }
    // With the double sums the single-precision matrix keeps its diagonal
    // alone, unless it is asked for whole (in RJAC, or beside the double
    // sums when RJAC has one column).
    const bool diagonal_only = one_column || (structured && !c.keep_dense);
    float* R = MAXS > 0 ? &c.RJAC(1, 1) : nullptr;
    const long LD = c.RJAC.extent(0);
    // A block's points in chunks, and its rows in ranges, which the
    // threads take one after the other as they come free: a thread held up
    // (by the other programs of a busy machine) takes fewer of them.
    const int32_t chunks = (block_points + chunk_points - 1) / chunk_points;
    const int32_t ranges = T;
    const std::vector<int32_t> FIRST = balanced_ranges(work, ranges);
    std::vector<formed_points> F(chunks);
    // The sums by variable of each range, from those of the equations
    // (cleared), and back when all points are summed.
    auto diagonal = [&](int32_t J) -> float& { return one_column ? R[J - 1] : R[(J - 1) + (J - 1) * LD]; };
    std::vector<std::unique_ptr<range_sums>> own(ranges);
    for (int32_t r = 0; r < ranges; ++r) {
        const int32_t k0 = FIRST[r], k1 = FIRST[r + 1];
        own[r] = std::make_unique<range_sums>(k1 - k0, structured);
        range_sums& o = *own[r];
        for (int32_t k = k0; k < k1; ++k) {
            const int32_t J = variable_of[k] + 1;
            o.vx()[k - k0] = c.VX(J);
            if (diagonal_only) o.rd()[k - k0] = diagonal(J);
            if (structured) o.rhs()[k - k0] = S.rhs[J - 1], o.dg()[k - k0] = S.dg[J - 1];
        }
    }
    auto sums_back = [&]() {
        for (int32_t r = 0; r < ranges; ++r) {
            const int32_t k0 = FIRST[r], k1 = FIRST[r + 1];
            range_sums& o = *own[r];
            for (int32_t k = k0; k < k1; ++k) {
                const int32_t J = variable_of[k] + 1;
                c.VX(J) = o.vx()[k - k0];
                if (diagonal_only) diagonal(J) = o.rd()[k - k0];
                if (structured) S.rhs[J - 1] = o.rhs()[k - k0], S.dg[J - 1] = o.dg()[k - k0];
            }
        }
    };

    // Thread t forms chunk ci of the block starting at point N0: the
    // pattern of its points, and for those that enter the equations their
    // terms by increasing key.
    auto form = [&](int32_t t, int32_t N0, int32_t ci) {
        scratch& w = *W[t];
        formed_points& f = F[ci];
        f.clear();
        const int32_t A0 = std::min(NP + 1, N0 + ci * chunk_points), A1 = std::min(NP + 1, A0 + chunk_points);
        for (int32_t N = A0; N < A1; ++N) {
            const float YCALC = cycle_point(w.c, N);
            // Only the variables the point depends on: the other terms are zeros.
            const int32_t M = point_variables(w.c, N, w.LIST, w.STAMP);
            if (point_enters(c.MIT(N), c.IBAC)) {
                c.CALC(N) = c.CALC(N) + YCALC;
                f.point.push_back(N);
                f.start.push_back(static_cast<int32_t>(f.var.size()));
                f.g.push_back(point_variance(c.GEW(N)));
                f.diff.push_back(c.OBS(N) - c.CALC(N));
                const size_t at = f.var.size();
                f.var.resize(at + M), f.key.resize(at + M), f.d.resize(at + M), f.x.resize(at + M);
                // By key: the variables come by number, which is the order
                // of the keys without the factorisation's order.
                std::vector<int64_t>& P = w.P;
                P.resize(M);
                for (int32_t a = 0; a < M; ++a) P[a] = (static_cast<int64_t>(key[w.LIST[a] - 1]) << 32) | a;
                if (structured) std::sort(P.begin(), P.end());
                const float G = f.g.back();
                for (int32_t i = 0; i < M; ++i) {
                    const int32_t J = w.LIST[P[i] & 0xffffffff];
                    f.var[at + i] = J;
                    f.key[at + i] = key[J - 1];
                    f.d[at + i] = w.deriv[J - 1];
                    f.x[at + i] = f.d[at + i] / G;
                }
            }
            for (int32_t a = 0; a < M; ++a) w.deriv[w.LIST[a] - 1] = 0.0F;
        }
        f.start.push_back(static_cast<int32_t>(f.var.size()));
    };

    // Thread t keeps the derivatives of the block's points.
    auto keep = [&](int32_t t) {
        std::vector<float>& D = W[t]->deriv;  // all 0 between points
        for (int32_t u = 0; u < chunks; ++u) {
            const formed_points& f = F[u];
            for (size_t i = 0; i < f.point.size(); ++i) {
                const int32_t e0 = f.start[i], e1 = f.start[i + 1];
                for (int32_t a = e0; a < e1; ++a) D[f.var[a] - 1] = f.d[a];
                kept->add(f.var.data() + e0, e1 - e0, D.data(), f.g[i]);
                for (int32_t a = e0; a < e1; ++a) D[f.var[a] - 1] = 0.0F;
            }
        }
    };
    // A range of the rows of the equations (keys FIRST[range] to
    // FIRST[range + 1] - 1): the terms of the block's points, point by point.
    auto accumulate = [&](int32_t range) {
        const int32_t k0 = FIRST[range], k1 = FIRST[range + 1];
        if (k0 >= k1) return;
        float* const vx = own[range]->vx();
        float* const rd = own[range]->rd();
        double* const rhs = own[range]->rhs();
        double* const dg = own[range]->dg();
        for (int32_t u = 0; u < chunks; ++u) {
            const formed_points& f = F[u];
            for (size_t i = 0; i < f.point.size(); ++i) {
                const int32_t e0 = f.start[i], e1 = f.start[i + 1];
                int32_t a0 = e0;
                while (a0 < e1 && f.key[a0] < k0) ++a0;
                int32_t a1 = a0;
                while (a1 < e1 && f.key[a1] < k1) ++a1;
                const float G = f.g[i], DIFF = f.diff[i];
                const float* x = f.x.data();
                for (int32_t a = a0; a < a1; ++a) {
                    const int32_t J = f.var[a];
                    const float V = f.d[a];
                    const float X = x[a];  // V / G
                    const int32_t at = f.key[a] - k0;
                    vx[at] = vx[at] + X * DIFF;
                    if (diagonal_only) {
                        rd[at] = rd[at] + V * X;
                    } else if (!structured) {
                        // By number: entry (K, J), K <= J, gets DERIV(J) x DERIV(K) / G.
                        float* RJ = R + (J - 1) * LD - 1;
                        for (int32_t b = e0; b <= a; ++b) RJ[f.var[b]] = RJ[f.var[b]] + V * x[b];
                    } else {
                        // Entry (J, K), J < K, gets DERIV(K) x DERIV(J) / G.
                        for (int32_t b = e0; b <= a; ++b) {
                            const int32_t K = f.var[b];
                            float* r = K <= J ? R + (K - 1) + (J - 1) * LD : R + (J - 1) + (K - 1) * LD;
                            *r = *r + (K <= J ? V * x[b] : f.d[b] * X);
                        }
                    }
                    if (!structured) continue;
                    const double XD = static_cast<double>(V) / G;
                    rhs[at] += XD * DIFF;
                    dg[at] += V * XD;
                    double* row = S.low.data() + S.E.row_start(f.key[a]);
                    for (int32_t b = e0; b < a; ++b) row[f.key[b]] += f.d[b] * XD;
                    if (S.lowf.empty()) continue;
                    float* rowf = S.lowf.data() + S.E.row_start(f.key[a]);
                    for (int32_t b = e0; b < a; ++b) rowf[f.key[b]] += J < f.var[b] ? f.d[b] * X : V * x[b];
                }
            }
        }
    };

    const int32_t blocks = (NP + block_points - 1) / block_points;
    // The tasks of a block's two steps: its chunks, then its ranges of rows
    // and the keeping of the derivatives.
    const int32_t second = ranges + (kept ? 1 : 0);
    auto step = [&](int32_t t, int32_t b, int32_t phase, int32_t task) {
        if (phase == 0)
            form(t, 1 + b * block_points, task);
        else if (task < ranges)
            accumulate(task);
        else
            keep(t);
    };
    if (T == 1) {
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t ci = 0; ci < chunks; ++ci) step(0, b, 0, ci);
            for (int32_t r = 0; r < second; ++r) step(0, b, 1, r);
        }
        sums_back();
        return;
    }
    // Every thread meets every barrier, also after a failure (then doing
    // nothing more), so that none waits for ever; the first failure is
    // thrown again when all are done.
    std::optional<std::barrier<>> sync;  // of the threads that run
    std::atomic<bool> failed{false};
    std::vector<std::atomic<int32_t>> next(2 * static_cast<size_t>(blocks));
    for (auto& n : next) n = 0;
    on_threads(T, [&](int32_t n) { sync.emplace(n); }, [&](int32_t t) {
        std::exception_ptr err;
        for (int32_t b = 0; b < blocks; ++b)
            for (int32_t phase = 0; phase < 2; ++phase) {
                const int32_t tasks = phase == 0 ? chunks : second;
                for (int32_t task = next[2 * b + phase]++; task < tasks; task = next[2 * b + phase]++) {
                    if (failed) continue;
                    try {
                        step(t, b, phase, task);
                    } catch (...) {
                        if (!err) err = std::current_exception();
                        failed = true;
                    }
                }
                sync->arrive_and_wait();
            }
        if (err) std::rethrow_exception(err);
    });
    sums_back();
}

}  // namespace

void cycle_build(cycle_data& c, bool reference) {
    const int32_t MAXS = c.MAXS;
    // RJAC may keep its diagonal alone (refine/variance.h): the matrix is
    // then summed in the envelope only.
    const bool one_column = diagonal_only_store(c.RJAC);
    // 1. Clear the equations.
    for (int32_t J = 1; J <= MAXS; ++J) {
        c.VX(J) = 0.0F;
        if (one_column)
            c.RJAC(J, 1) = 0.0F;
        else
            for (int32_t K = 1; K <= MAXS; ++K) c.RJAC(K, J) = 0.0F;
    }
    cycle_prepare(c);
    // 5. The points.
    c.WS.fit_vectors(MAXS);
    envelope_sums& S = c.WS.sums;
    S.ready = false;
    c.WS.look.ready = false;
    point_derivatives& kept = c.WS.points;
    kept.ready = false;
    if (reference) {
        reference_points(c, one_column);
    } else {
        // Beyond the inversion's 500 variables the equations are also
        // summed in double precision into the envelope of their matrix;
        // without those sums the points' derivatives are kept for a second
        // look.
        const bool structured = c.structured || !inverted_by_pivot(MAXS);
        const bool keep = !structured && MAXS > 0;
        if (keep) kept.clear();
        sum_points(c, structured, one_column, keep ? &kept : nullptr);
    }
    // 6. Agreement values for the parameters of this cycle.
    RWERT(c.IDZ, c.IZAHL, c.OBS, c.CALC, c.GEW, c.BAC, c.IBAC, c.MIT, c.CHISQ, c.RP, c.RWP, c.SWOBS, c.NUM);
    // 7. The lower triangle, in tiles (a copy: the order does not matter).
    if (MAXS <= 0 || one_column) return;
    constexpr int32_t TILE = 64;
    float* R = &c.RJAC(1, 1);
    const long LD = c.RJAC.extent(0);
    for (int32_t JB = 0; JB < MAXS; JB += TILE)
        for (int32_t KB = JB; KB < MAXS; KB += TILE) {
            const int32_t JE = std::min(JB + TILE, MAXS), KE = std::min(KB + TILE, MAXS);
            for (int32_t K = KB; K < KE; ++K)
                for (int32_t J = JB; J < std::min(JE, K); ++J) R[K + J * LD] = R[J + K * LD];
        }
}

void cycle_points_again(cycle_data& c, const std::function<void(const int32_t*, int32_t, float)>& point) {
    const int32_t MAXS = c.MAXS;
    std::vector<float> calc(c.IZAHL), bac(c.IZAHL);
    for (int32_t N = 1; N <= c.IZAHL; ++N) {
        calc[N - 1] = c.CALC(N);
        bac[N - 1] = c.BAC(N);
    }
    std::vector<int32_t> LIST(MAXS + 1), STAMP(MAXS + 1, 0);
    for (int32_t K = 1; K <= MAXS; ++K) c.DERIV(K) = 0.0F;
    for (int32_t N = 1; N <= c.IZAHL; ++N) {
        cycle_point(c, N);
        const int32_t M = point_variables(c, N, LIST, STAMP);
        if (point_enters(c.MIT(N), c.IBAC)) point(LIST.data(), M, point_variance(c.GEW(N)));
        for (int32_t a = 0; a < M; ++a) c.DERIV(LIST[a]) = 0.0F;
    }
    for (int32_t N = 1; N <= c.IZAHL; ++N) {
        c.CALC(N) = calc[N - 1];
        c.BAC(N) = bac[N - 1];
    }
}

// Sums that are no number (an observed or calculated intensity beyond the
// range of reals) would be shown as a perfect fit and turn every shift into
// no number: the run stops, naming the first point that overflows.
void check_finite_sums(const cycle_data& c, int32_t IX) {
    if (std::isfinite(c.CHISQ) && std::isfinite(c.SWOBS)) return;
    for (int32_t N = 1; N <= c.IZAHL; ++N) {
        if (!point_enters(c.MIT(N), c.IBAC)) continue;
        const float W = 1.0F / point_variance(c.GEW(N));
        const float YO = c.IBAC == 0 ? c.OBS(N) : c.OBS(N) - c.BAC(N);
        const float D = c.OBS(N) - c.CALC(N);
        const bool observed = !std::isfinite(W * YO * YO);
        if (!observed && std::isfinite(W * D * D)) continue;
        WRITE(SCREEN, "/, 2X, A, " + count_before(IX, 0, 3) + ", A, " + count_before(N, 0, 6) + ", A, F9.4, A",
              {"ERROR in cycle ", IX, ": point ", N, " at 2theta = ", c.THE(N),
               observed ? " degrees: the observed intensity is too large for the weighted sums."
                        : " degrees: the calculated intensity is too large; check the intensities."});
        STOP();
    }
    WRITE(SCREEN, "/, 2X, A, " + count_before(IX, 0, 3) + ", A",
          {"ERROR in cycle ", IX, ": the weighted sums are too large for real numbers."});
    STOP();
}

bool cycle_solve(cycle_data& c, int32_t IX) {
    const int32_t MAXS = c.MAXS;
    check_finite_sums(c, IX);
    // The variables solved for; the others are held.
    c.WS.fit_vectors(MAXS);
    std::vector<float>& DG = c.WS.DG;
    std::vector<float>& SQD = c.WS.SQD;
    std::vector<int32_t>& ACT = c.WS.ACT;
    std::vector<char>& WHY = c.WS.WHY;  // ' ' solved, 'z' no point depends on it, 'n' no number, 's' dependent
    const bool one_column = diagonal_only_store(c.RJAC);
    for (int32_t J = 1; J <= MAXS; ++J) {
        DG[J] = c.RJAC(J, one_column ? 1 : J);
        SQD[J] = std::sqrt(DG[J]);
        WHY[J] = c.IPAR(J) == 0 ? 'u' : DG[J] == 0.0F ? 'z' : !(DG[J] > 0.0F && std::isfinite(DG[J])) ? 'n' : ' ';
    }
    // 8. The equations scaled to unit diagonal (the factorisation scales
    // the matrix as it reads it).
    const bool structured = c.structured || !inverted_by_pivot(MAXS);
    auto scaled = [&](int32_t J, int32_t K) {
        if (WHY[J] != ' ' || WHY[K] != ' ') return 0.0F;
        float s = std::sqrt(DG[J] * DG[K]);
        if (!std::isfinite(s)) s = SQD[J] * SQD[K];  // a product beyond the range of reals
        return c.RJAC(J, K) / s;
    };
    for (int32_t J = 1; J <= MAXS; ++J) c.VXDU(J) = WHY[J] == ' ' ? c.VX(J) / SQD[J] : 0.0F;
    if (!structured) {
        // The scale of (K, J) is that of (J, K): an entry equal to its
        // mirror image (bit for bit) is scaled once.
        for (int32_t K = 1; K <= MAXS; ++K)
            for (int32_t J = 1; J <= K; ++J) {
                const float v = scaled(J, K);
                c.RJADU(J, K) = v;
                if (J == K) continue;
                const float a = c.RJAC(J, K), b = c.RJAC(K, J);
                c.RJADU(K, J) = std::memcmp(&a, &b, sizeof(float)) == 0 ? v : scaled(K, J);
            }
    }
    // 9. Solved, without the held variables; a singular matrix names the
    // variables that depend on the others and is solved without them.
    const envelope_ldl& E = c.WS.sums.E;
    for (;;) {
        if (structured) {
            // Sums in double precision need no second look.
            solve_structured(c, WHY.data(), DG.data());
            if (c.WS.sums.ready || second_look(c, WHY.data(), &E) == 0) break;
            continue;
        }
        int32_t NA = 0;
        for (int32_t J = 1; J <= MAXS; ++J)
            if (WHY[J] == ' ') ACT[++NA] = J;
        float S1 = 0, S2 = 0, WERT = 0;
        c.WS.pivot.check_sums = false;  // the cycle does not read them
        int32_t IFEHL = 1;
        if (NA == MAXS) {
            PIVOT(c.RJADU, c.MSZ, MAXS, c.BCL, c.XLOE, c.VXDU, S1, S2, IFEHL, c.MXX, c.MYY, WERT, c.WS.pivot);
        } else {
            // The same system without the held rows and columns.
            c.WS.fit_system(c.MSZ, NA, true);
            DynArray<float, 2>& A = c.WS.A;
            DynArray<float, 2>& B = c.WS.B;
            DynArray<float, 1>& Z = c.WS.Z;
            DynArray<float, 1>& X = c.WS.X;
            for (int32_t b = 1; b <= NA; ++b) {
                Z(b) = c.VXDU(ACT[b]);
                for (int32_t a = 1; a <= NA; ++a) A(a, b) = c.RJADU(ACT[a], ACT[b]);
            }
            PIVOT(A, c.MSZ, NA, B, X, Z, S1, S2, IFEHL, c.MXX, c.MYY, WERT, c.WS.pivot);
            for (int32_t J = 1; J <= MAXS; ++J) {
                c.XLOE(J) = 0.0F;
                for (int32_t K = 1; K <= MAXS; ++K) c.BCL(J, K) = 0.0F;
            }
            if (IFEHL == 1) {
                for (int32_t b = 1; b <= NA; ++b) {
                    c.XLOE(ACT[b]) = X(b);
                    for (int32_t a = 1; a <= NA; ++a) c.BCL(ACT[a], ACT[b]) = B(a, b);
                }
            }
        }
        // Pivots that single precision could not tell from 0 are looked at
        // again; the variables that depend on the others are then held.
        if (IFEHL == 1 && second_look(c, WHY.data()) == 0) break;
        if (IFEHL == 1) continue;
        // The rows never used as pivots are the dependent variables.
        for (int32_t a = 1; a <= NA; ++a)
            if (c.MXX(a) == 0) WHY[ACT[a]] = 's';
    }
    // 10. The heading.
    WRITE(SCREEN, "/, /, 2X, A, " + count_before(IX, 0, 3) + ", A", {"Fit in cycle", IX, ":"});
    WRITE(SCREEN, "2X, A, /", {"================"});
    for (int32_t J = 1; J <= MAXS; ++J) {
        if (WHY[J] == ' ' || WHY[J] == 'u') continue;
        const std::string name = name_of(c, J);
        const char* why = WHY[J] == 'z'   ? "no measured point depends on it"
                          : WHY[J] == 'n' ? "its derivatives are not finite"
                                          : "it depends on the other variables (singular matrix)";
        WRITE(SCREEN, std::string("2X, A, A, A, ") + number_field(J) + ", A, A, A",
              {"WARNING: ", name, " (variable ", J, "): ", why, "; not shifted in this cycle."});
    }
    for (const correlated_pair& r : correlated_pairs(c, WHY.data(), structured ? &E : nullptr)) {
        WRITE(SCREEN, std::string("2X, A, A, A, ") + number_field(r.J) + ", A, A, A, " + number_field(r.K) + ", A, F8.5, A",
              {"WARNING: ", name_of(c, r.J), " (variable ", r.J, ") and ", name_of(c, r.K), " (variable ", r.K,
               ") are correlated by ", r.R, "; the data hardly tell them apart."});
    }
    const int32_t NMP = c.NUM - MAXS;
    bool test = true;
    if (NMP <= 0) {
        WRITE(SCREEN, "2X, A, " + count_before(NMP, 0, 6) + ", A",
              {"WARNING: N-P = ", NMP, ": no more observations than variables; no standard deviations and no "
                                      "convergence test in this cycle."});
        test = false;
    }
    if (!(c.SWOBS > 0.0F)) {
        WRITE(SCREEN, "2X, A",
              {"WARNING: The weighted sum of the observed intensities is 0: no R values and no convergence test "
               "in this cycle."});
        test = false;
    }
    // 11. Shifts and covariance (from the diagonal of the normal matrix).
    if (structured) {
        for (int32_t J = 1; J <= MAXS; ++J) c.VX(J) = static_cast<float>(c.WS.sums.shift[J - 1]);
        structured_covariance(c, WHY.data(), NMP);
        return test;
    }
    for (int32_t J = 1; J <= MAXS; ++J) c.VX(J) = WHY[J] == ' ' ? c.XLOE(J) / SQD[J] : 0.0F;
    for (int32_t K = 1; K <= MAXS; ++K) {
        for (int32_t J = 1; J <= MAXS; ++J) {
            float v = 0.0F;
            if (WHY[J] == ' ' && WHY[K] == ' ' && NMP > 0) {
                float s = std::sqrt(DG[J] * DG[K]);
                if (!std::isfinite(s)) s = SQD[J] * SQD[K];
                v = c.BCL(J, K) / s * c.CHISQ / static_cast<float>(NMP);
            }
            c.RJAC(J, K) = v;
        }
    }
    return test;
}

void RWERT(int32_t IDZ, int32_t IZAHL, V1<const float> OBS, V1<const float> CALC, V1<const float> GEW,
           V1<const float> BAC, int32_t IBAC, V1<const int32_t> MIT, float& CHISQ, float& RP, float& RWP,
           float& SWOBS, int32_t& NUM) {
    (void)IDZ;
    NUM = 0;
    CHISQ = 0.0F;
    SWOBS = 0.0F;
    float SD = 0.0F, SO = 0.0F;
    for (int32_t N = 1; N <= IZAHL; ++N) {
        if (!point_enters(MIT(N), IBAC)) continue;
        const float W = 1.0F / point_variance(GEW(N));
        const float D = OBS(N) - CALC(N);
        const float YO = IBAC == 0 ? OBS(N) : OBS(N) - BAC(N);
        ++NUM;
        CHISQ = CHISQ + W * D * D;
        SD = SD + std::fabs(D);
        SO = SO + std::fabs(YO);
        SWOBS = SWOBS + W * YO * YO;
    }
    // Without observed intensity there is nothing to compare with: 0.
    RP = SO > 0.0F ? 100.0F * SD / SO : 0.0F;
    RWP = SWOBS > 0.0F ? 100.0F * std::sqrt(CHISQ / SWOBS) : 0.0F;
}

}  // namespace korvan
