#include "refine/damped.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "crystal/cell.h"
#include "reflections/hklcode.h"
#include "reflections/table.h"
#include "refine/envelope.h"
#include "refine/lsq.h"
#include "refine/outcyc.h"
#include "refine/slots.h"
#include "refine/structured.h"
#include "refine/width.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The damping factor stays within these bounds; a step still rejected at
// the largest is not taken, and the refinement ends there.
constexpr float LAMBDA_MIN = 1.0E-7F;
constexpr float LAMBDA_MAX = 1.0E8F;
constexpr float LAMBDA_DOWN = 0.1F;
constexpr float LAMBDA_UP = 10.0F;

// The quantities a step changes: the global and phase parameters, the
// reflection intensities and the first wavelength.
struct Params {
    std::vector<float> glb, par, rint;
    float l1 = 0.0F;
};

int32_t reflections_of(const cycle_data& c) {
    int32_t n = 0;
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP) n += c.IC(IP);
    return std::min(n, c.IRS);
}

void save(const cycle_data& c, Params& p) {
    p.glb.assign(NGLOBAL, 0.0F);
    for (int32_t J = 1; J <= NGLOBAL; ++J) p.glb[J - 1] = c.GLB(J);
    p.par.assign(static_cast<size_t>(NPAR) * c.NPHASE, 0.0F);
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) p.par[(IP - 1) * NPAR + (J - 1)] = c.PAR(J, IP);
    const int32_t n = reflections_of(c);
    p.rint.assign(n, 0.0F);
    for (int32_t I = 1; I <= n; ++I) p.rint[I - 1] = c.RINT(I);
    p.l1 = c.RLAMDA(1);
}

void restore(cycle_data& c, const Params& p) {
    for (int32_t J = 1; J <= NGLOBAL; ++J) c.GLB(J) = p.glb[J - 1];
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) c.PAR(J, IP) = p.par[(IP - 1) * NPAR + (J - 1)];
    for (size_t I = 0; I < p.rint.size(); ++I) c.RINT(static_cast<int32_t>(I + 1)) = p.rint[I];
    c.RLAMDA(1) = p.l1;
}

// A parameter's shift for the variable shifts S, as the cycle close-out
// forms it: relaxation times the variable's shift times the multiplier.
float shift(int32_t K, float A, float RX, int32_t MAXS, const std::vector<float>& S) {
    if (K < 1 || K > MAXS) return 0.0F;
    const float v = RX * S[K] * A;
    return std::isfinite(v) ? v : 0.0F;
}

// The parameters moved by the variable shifts S (the trial of a step).
void apply(cycle_data& c, V1<const float> RELAX, const std::vector<float>& S) {
    for (int32_t J = 1; J <= NGLOBAL; ++J)
        c.GLB(J) = c.GLB(J) + shift(c.LGLB(J), c.AGLB(J), RELAX(relax_of_global(J)), c.MAXS, S);
    c.RLAMDA(1) = c.GLB(GLB_L1);
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J)
            c.PAR(J, IP) = c.PAR(J, IP) + shift(c.LPAR(J, IP), c.APAR(J, IP), RELAX(relax_of(J)), c.MAXS, S);
    const int32_t n = reflections_of(c);
    for (int32_t I = 1; I <= n; ++I)
        c.RINT(I) = c.RINT(I) + shift(c.LINT(I), c.AINT(I), RELAX(RELAX_INT), c.MAXS, S);
}

// Whether the shapes and cells of a trial can be evaluated: each reciprocal
// cell a cell, and a Pearson VII exponent above 0.5.
bool cells_and_shapes_possible(const cycle_data& c) {
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP)
        if (!reciprocal_forms_cell(c.PAR.from(PAR_ASTAR, IP))) return false;
    if (c.NPROF != 7) return true;
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP) {
        const float M = c.PAR(PAR_SHAPE1, IP);
        if (!(M > 0.5F && std::isfinite(M))) return false;
    }
    return true;
}

// The table, the assignment, the pattern and the agreement values for the
// parameters in c, without derivatives or equations: written into the
// arrays of c (THETA, HWB, CORINT, KRR, MIT, CALC, BAC, the agreement sums).
void evaluate(cycle_data& c) {
    const int32_t MAXS = c.MAXS;
    c.MAXS = 0;
    cycle_build(c);
    c.MAXS = MAXS;
}

// The undamped equations of a cycle in single precision: the whole matrix
// N (column K - 1 holding RJAC(., K)) where RJAC is whole, else, RJAC
// keeping its diagonal alone, the diagonal and the entries (i, j, value)
// of the envelope below it (variables from 0) as the cycle summed them
// beside the double sums.
struct undamped_equations {
    int32_t MAXS = 0;
    bool whole = true;
    std::vector<float> N, diag, ev, V;
    std::vector<int32_t> ei, ej;

    void take(const cycle_data& c) {
        MAXS = c.MAXS;
        whole = !diagonal_only_store(c.RJAC);
        V.assign(MAXS, 0.0F);
        for (int32_t K = 1; K <= MAXS; ++K) V[K - 1] = c.VX(K);
        if (whole) {
            N.resize(static_cast<size_t>(MAXS) * MAXS);
            for (int32_t K = 1; K <= MAXS; ++K)
                for (int32_t J = 1; J <= MAXS; ++J) N[static_cast<size_t>(K - 1) * MAXS + (J - 1)] = c.RJAC(J, K);
            return;
        }
        diag.assign(MAXS, 0.0F);
        for (int32_t K = 1; K <= MAXS; ++K) diag[K - 1] = c.RJAC(K, 1);
        const envelope_sums& S = c.WS.sums;
        ei.clear(), ej.clear(), ev.clear();
        if (S.lowf.empty()) return;
        for (int32_t p = 0; p < S.E.size(); ++p)
            for (int32_t q = S.E.first(p); q < p; ++q) {
                ei.push_back(S.E.variable(p));
                ej.push_back(S.E.variable(q));
                ev.push_back(S.lowf[S.E.row_start(p) + q]);
            }
    }
    // The diagonal entry of variable J (from 1).
    float d(int32_t J) const { return whole ? N[static_cast<size_t>(J - 1) * MAXS + (J - 1)] : diag[J - 1]; }
    // Entry (J, K), J != K (from 1), of the whole matrix.
    float at(int32_t J, int32_t K) const { return N[static_cast<size_t>(K - 1) * MAXS + (J - 1)]; }
};

// The damped step of more variables than the inversion is kept for, by
// the envelope factorisation (refine/structured.h), for the variables
// ACT(1 .. NA).  The envelope is that of the entries that are not 0, in
// the order of the variables' present keys.
bool damped_step_structured(const cycle_data& c, const undamped_equations& U, const int32_t* ACT, int32_t NA,
                            const float* SQD, float lambda, std::vector<float>& S) {
    const int32_t MAXS = c.MAXS;
    std::vector<char> held(MAXS, 1);
    for (int32_t a = 1; a <= NA; ++a) held[ACT[a] - 1] = 0;
    envelope_ldl E;
    const std::vector<int32_t> order = envelope_ldl::order_by(variable_keys(c));
    std::vector<float> value;  // the entries below the diagonal in E's slots
    if (U.whole) {
        E.analyse_dense(order, U.N.data(), MAXS);
    } else {
        std::vector<int32_t> pos(MAXS), first(MAXS);
        for (int32_t p = 0; p < MAXS; ++p) pos[order[p]] = p;
        std::iota(first.begin(), first.end(), 0);
        for (size_t t = 0; t < U.ev.size(); ++t) {
            if (U.ev[t] == 0.0F) continue;
            const int32_t a = pos[U.ei[t]], b = pos[U.ej[t]];
            const int32_t lo = std::min(a, b), hi = std::max(a, b);
            first[hi] = std::min(first[hi], lo);
        }
        E.analyse(order, first);
        value.assign(E.stored(), 0.0F);
        for (size_t t = 0; t < U.ev.size(); ++t) {
            const std::ptrdiff_t at = E.slot(U.ei[t], U.ej[t]);
            if (at >= 0) value[at] = U.ev[t];
        }
    }
    const auto entry = [&](int32_t i, int32_t j) {
        if (i == j) return 1.0 + static_cast<double>(lambda);
        const float v = U.whole ? U.at(i + 1, j + 1) : value[E.slot(i, j)];
        return static_cast<double>(v) / (static_cast<double>(SQD[i + 1]) * SQD[j + 1]);
    };
    if (E.factor(entry, &held) > 0) return false;
    std::vector<double> z(MAXS, 0.0), x(MAXS, 0.0);
    for (int32_t a = 1; a <= NA; ++a) z[ACT[a] - 1] = U.V[ACT[a] - 1] / SQD[ACT[a]];
    E.solve(z.data(), x.data());
    for (int32_t a = 1; a <= NA; ++a) {
        const float v = static_cast<float>(x[ACT[a] - 1]) / SQD[ACT[a]];
        S[ACT[a]] = std::isfinite(v) ? v : 0.0F;
    }
    return true;
}

// The damped step: (N + lambda diag N) S = V for the undamped equations N,
// V (scaled to unit diagonal, the diagonal raised to 1 + lambda).  A
// variable with a zero or non-finite diagonal is held, and so is one that
// the undamped solution held (HELD).  Returns false when the damped matrix
// is singular.
bool damped_step(cycle_data& c, const undamped_equations& U, const std::vector<bool>& HELD, float lambda,
                 std::vector<float>& S) {
    const int32_t MAXS = c.MAXS;
    c.WS.fit_vectors(MAXS);
    std::vector<int32_t>& ACT = c.WS.ACT;
    std::vector<float>& SQD = c.WS.SQD;
    int32_t NA = 0;
    for (int32_t J = 1; J <= MAXS; ++J) {
        const float d = U.d(J);
        SQD[J] = std::sqrt(d);
        if (c.IPAR(J) != 0 && !HELD[J] && d > 0.0F && std::isfinite(d)) ACT[++NA] = J;
    }
    S.assign(MAXS + 1, 0.0F);
    if (NA == 0) return true;
    if (!inverted_by_pivot(MAXS)) return damped_step_structured(c, U, ACT.data(), NA, SQD.data(), lambda, S);
    c.WS.fit_system(c.MSZ, NA, false);
    DynArray<float, 2>& A = c.WS.A;
    DynArray<float, 1>& Z = c.WS.Z;
    DynArray<float, 1>& X = c.WS.X;
    for (int32_t b = 1; b <= NA; ++b) {
        const int32_t K = ACT[b];
        Z(b) = U.V[K - 1] / SQD[K];
        for (int32_t a = 1; a <= NA; ++a) {
            const int32_t J = ACT[a];
            A(a, b) = a == b ? 1.0F + lambda : U.at(J, K) / (SQD[J] * SQD[K]);
        }
    }
    float S1 = 0, S2 = 0, WERT = 0;
    int32_t IFEHL = 1;
    c.WS.pivot.check_sums = false;  // not read
    PIVOT(A, c.MSZ, NA, c.BCL, X, Z, S1, S2, IFEHL, c.MXX, c.MYY, WERT, c.WS.pivot);
    if (IFEHL != 1) return false;
    for (int32_t a = 1; a <= NA; ++a) {
        const float v = X(a) / SQD[ACT[a]];
        S[ACT[a]] = std::isfinite(v) ? v : 0.0F;
    }
    return true;
}

}  // namespace

bool damped_steps_ended(int32_t MAXS, float EPS, float FELL, float CHISQ, int32_t NUM, const std::vector<float>& S,
                        V2<const float> RJAC) {
    return FELL <= EPS * EPS * CHISQ / static_cast<float>(NUM - MAXS) &&
           shifts_converged(MAXS, EPS, [&](int32_t K) { return S[K]; }, RJAC);
}

bool widths_positive(const cycle_data& c) {
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP) {
        const float AS = c.PAR(PAR_ASTAR, IP), BS = c.PAR(PAR_ASTAR + 1, IP), CS = c.PAR(PAR_CSTAR, IP);
        const float CA = c.PAR(PAR_CALPHA, IP), CB = c.PAR(PAR_CALPHA + 1, IP), CG = c.PAR(PAR_CGAMMA, IP);
        float AL[3][3];
        reciprocal_metric(AS, BS, CS, CA, CB, CG, AL);
        const float UU = c.PAR(PAR_U, IP), VV = c.PAR(PAR_V, IP), WW = c.PAR(PAR_W, IP);
        const int32_t IB = phase_first(c.IC, IP);
        const int32_t IE = std::min(IB + c.IC(IP) - 1, c.IRS);
        for (int32_t I = IB; I <= IE; ++I) {
            int32_t IH, IK, IL, IN, IQ;
            DCODHKL(c.IREF(I, 1), IH, IK, IL, IN, IQ);
            const float FN = static_cast<float>(IN);
            float H[3] = {static_cast<float>(IH) + FN * c.PAR(PAR_Q1, IP), static_cast<float>(IK) + FN * c.PAR(PAR_Q1 + 1, IP),
                          static_cast<float>(IL) + FN * c.PAR(PAR_Q3, IP)};
            const float RL = IQ == 2 ? c.RLAMDA(2) : c.RLAMDA(1);
            if (!(width_of(AL, H, RL, UU, VV, WW).F2 > 0.0F)) return false;
        }
    }
    return true;
}

void jmfit_damped(int32_t& IX, cycle_data& c, int32_t MCYCLE, float EPS, float DMP, V1<const float> RELAX,
                  V2<float> GITTER, V1<Text<7>> PARAM, V2<float> OUT, int32_t& IOUT, int32_t MAPA) {
    const int32_t MAXS = c.MAXS;
    c.keep_dense = true;  // the damped steps solve from the whole single-precision matrix
    float lambda = std::clamp(DMP, LAMBDA_MIN, LAMBDA_MAX);
    undamped_equations U;
    std::vector<float> S;
    Params start, trial_base;
    bool converged = false, stuck = false;
    IX = 0;
    for (int32_t cycle = 1; cycle <= MCYCLE; ++cycle) {
        IX = cycle;
        // The equations for the accepted parameters, kept undamped.
        cycle_build(c);
        save(c, start);
        U.take(c);
        const float CHISQ = c.CHISQ, RP = c.RP, RWP = c.RWP, SWOBS = c.SWOBS;
        const int32_t NUM = c.NUM;

        // Heading, warnings, covariance and the undamped shifts.
        const bool test = cycle_solve(c, IX);
        bool small = test && IX >= 3 && shifts_converged(MAXS, EPS, [&](int32_t K) { return c.VX(K); }, c.RJAC);

        // The variables the undamped solution held (no standard deviation:
        // they depend on the others) are held in the damped step too.
        std::vector<bool> held(MAXS + 1, false);
        if (test)
            for (int32_t K = 1; K <= MAXS; ++K) held[K] = c.IPAR(K) != 0 && variance_of(c.RJAC, K) == 0.0F;

        // The damped step, retried with more damping until chi-square
        // does not rise.
        float used = lambda;
        int32_t tries = 0;
        bool accepted = false;
        float fell = 0.0F;  // the fall of chi-square by the step taken
        while (!accepted) {
            ++tries;
            used = lambda;
            const bool solved = damped_step(c, U, held, lambda, S);
            if (solved) {
                apply(c, RELAX, S);
                if (widths_positive(c) && cells_and_shapes_possible(c)) {
                    evaluate(c);
                    accepted = std::isfinite(c.CHISQ) && c.CHISQ <= CHISQ;
                }
                restore(c, start);
            }
            if (accepted) {
                fell = CHISQ - c.CHISQ;
                lambda = std::max(lambda * LAMBDA_DOWN, LAMBDA_MIN);
            } else if (lambda >= LAMBDA_MAX) {
                stuck = true;
                S.assign(MAXS + 1, 0.0F);
                break;
            } else {
                lambda = std::min(lambda * LAMBDA_UP, LAMBDA_MAX);
            }
        }

        // Where the full step is never taken (a step of the undamped
        // equations that raises chi-square near the solution: reflections
        // whose windows move over points make chi-square step), the
        // refinement has also ended when the step taken is within EPS
        // standard deviations and lowered chi-square by less than a shift of
        // EPS standard deviations would.
        if (!small && test && IX >= 3 && !stuck) {
            small = damped_steps_ended(MAXS, EPS, fell, CHISQ, NUM, S, c.RJAC);
        }

        // The cycle's report with the step taken.
        for (int32_t K = 1; K <= MAXS; ++K) c.VX(K) = S[K];
        c.CHISQ = CHISQ;
        c.RP = RP;
        c.RWP = RWP;
        c.SWOBS = SWOBS;
        c.NUM = NUM;
        trial_base = start;
        OUTCYC(IX, outcyc_of(c, RELAX, GITTER, PARAM, OUT, IOUT, MAPA));
        WRITE(SCREEN, "2X, A, G11.4, A, I3, A",
              {"Damped cycle: damping factor ", used, " (", tries, tries == 1 ? " try)" : " tries)"});
        if (stuck) {
            WRITE(SCREEN, "2X, A",
                  {"Damped cycle: no step lowers chi-square at the largest damping factor; the refinement ends."});
            break;
        }
        if (small) {
            converged = true;
            break;
        }
    }

    // The trials leave the table, the assignment and the pattern of their
    // own parameters: those of the last cycle's start are made again.
    if (IX > 0) {
        Params after;
        save(c, after);
        restore(c, trial_base);
        const float CHISQ = c.CHISQ, RP = c.RP, RWP = c.RWP, SWOBS = c.SWOBS;
        const int32_t NUM = c.NUM;
        evaluate(c);
        restore(c, after);
        c.CHISQ = CHISQ;
        c.RP = RP;
        c.RWP = RWP;
        c.SWOBS = SWOBS;
        c.NUM = NUM;
    }
    WRITE(SCREEN, "/, 2X, A, G11.4", {"Refined with the damped (Marquardt) cycle; last damping factor ", lambda});
    if ((converged || stuck) && IX < MCYCLE)
        WRITE(SCREEN, "/, 2X, A, /, 2X, A", {"Forced termination", "=================="});
}

}  // namespace korvan
