// The close-out of a least-squares cycle.
//
// A parameter is refined when its variable number lies in 1 .. MAXS.  Its
// shift is relaxation x solution x multiplier, its standard deviation the
// root of the variance of its variable times the size of the multiplier.
// A shift or standard deviation that is not a finite number is not applied
// and is shown as 0, so that nothing undefined reaches the table, the
// parameters or the files written from them.
#include <cmath>
#include <string>

#include "crystal/cell.h"
#include "refine/outcyc.h"
#include "refine/slots.h"
#include "refine/variance.h"
#include "reflections/hklcode.h"
#include "textio/datum.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The cycle store of this call: row names and values of column ICYCLE.
struct CycleStore {
    V1<Text<7>> PARAM;
    V2<float> OUT;
    int32_t& IOUT;
    int32_t ICYCLE;
    int32_t MAPA;
    int32_t NCYC;

    // One row; a row beyond the store is not recorded (the driver keeps
    // the rows of all cycles within it before the first cycle).
    void row(std::string_view name, float value) {
        if (IOUT >= MAPA || ICYCLE < 1 || ICYCLE > NCYC) return;
        IOUT = IOUT + 1;
        PARAM(IOUT) = name;
        OUT(IOUT, ICYCLE) = value;
    }
    void rows(std::string_view name, float value, float shift, float stdd) {
        row(name, value);
        row("Delt   ", shift);
        row("Stdd   ", stdd);
    }
};

// Shift and standard deviation of a parameter with variable KM and
// multiplier A under relaxation RX; false when the parameter is fixed.
bool shift_of(int32_t KM, float A, float RX, int32_t MAXS, V2<const float> RJAC, V1<const float> VX,
              float& SHIFT, float& STDD) {
    if (KM < 1 || KM > MAXS) return false;
    STDD = std::sqrt(std::fabs(variance_of(RJAC, KM))) * std::fabs(A);
    SHIFT = RX * VX(KM) * A;
    if (!std::isfinite(STDD)) STDD = 0.0F;
    if (!std::isfinite(SHIFT)) SHIFT = 0.0F;
    return true;
}

void global_line(std::string_view name, float value, float shift, float stdd) {
    WRITE(SCREEN, "2X, A10, 16X, 3F10.5", {name, value, shift, stdd});
}

void phase_line(std::string_view name, int32_t IP, float value, float shift, float stdd) {
    WRITE(SCREEN, "2X, A10, 10X, I2, 4X, 3F10.5", {name, IP, value, shift, stdd});
}

// The long name in its 10 columns, the short one in its 7: both padded.
std::string padded(std::string_view s, size_t n) {
    std::string t(s.substr(0, n));
    t.resize(n, ' ');
    return t;
}

// A quotient that has no value when its divisor is not positive: 0.
float ratio_or_zero(float num, float den) {
    if (!(den > 0.0F)) return 0.0F;
    const float q = num / den;
    return std::isfinite(q) ? q : 0.0F;
}

}  // namespace

void OUTCYC(int32_t ICYCLE, const outcyc_data& ARGS) {
    auto& MAXS = ARGS.MAXS;
    auto& RELAX = ARGS.RELAX;
    auto& NPHASE = ARGS.NPHASE;
    auto& NPROF = ARGS.NPROF;
    auto& IMO = ARGS.IMO;
    auto& GITTER = ARGS.GITTER;
    auto& RLAMDA = ARGS.RLAMDA;
    auto& GLB = ARGS.GLB;
    auto& AGLB = ARGS.AGLB;
    auto& LGLB = ARGS.LGLB;
    auto& PAR = ARGS.PAR;
    auto& APAR = ARGS.APAR;
    auto& LPAR = ARGS.LPAR;
    auto& IREF = ARGS.IREF;
    auto& RINT = ARGS.RINT;
    auto& AINT = ARGS.AINT;
    auto& LINT = ARGS.LINT;
    auto& IC = ARGS.IC;
    auto& RJAC = ARGS.RJAC;
    auto& VX = ARGS.VX;
    auto& PARAM = ARGS.PARAM;
    auto& OUT = ARGS.OUT;
    auto& IOUT = ARGS.IOUT;
    auto& NUM = ARGS.NUM;
    auto& CHISQ = ARGS.CHISQ;
    auto& RP = ARGS.RP;
    auto& RWP = ARGS.RWP;
    auto& SWOBS = ARGS.SWOBS;
    auto& LPHASE = ARGS.LPHASE;
    auto& MAPA = ARGS.MAPA;
    auto& MSZ = ARGS.MSZ;
    auto& IRS = ARGS.IRS;
    const V2<float> GIT = GITTER.as(6, LPHASE);
    const V2<float> P = PAR.as(NPAR, LPHASE);
    const V2<const float> AP = APAR.as(NPAR, LPHASE);
    const V2<const int32_t> LP = LPAR.as(NPAR, LPHASE);
    const V2<const float> RJ = RJAC.as(MSZ, diagonal_only_store(RJAC) ? 1 : MSZ);
    // The store holds MAPA rows of as many cycles as it has columns.
    CycleStore store{PARAM, OUT.as(MAPA, OUT.avail() / (MAPA > 0 ? MAPA : 1)), IOUT, ICYCLE, MAPA,
                     OUT.avail() / (MAPA > 0 ? MAPA : 1)};

    // 1: names of the first shape parameter, the heading.
    std::string long_name[NPAR], short_name[NPAR];
    for (int32_t J = 1; J <= NPAR; ++J) {
        long_name[J - 1] = padded(J == PAR_SHAPE1 ? shape1_long_name(NPROF) : PAR_LONG_NAME[J - 1], 10);
        short_name[J - 1] = padded(J == PAR_SHAPE1 ? shape1_short_name(NPROF) : PAR_SHORT_NAME[J - 1], 7);
    }
    IOUT = 0;
    WRITE(SCREEN, "22X, 'phs    parameter     shift     stdd.'");

    float SHIFT = 0.0F, STDD = 0.0F;

    // 2: global parameters.
    for (int32_t J = 1; J <= NGLOBAL; ++J) {
        if (!shift_of(LGLB(J), AGLB(J), RELAX(relax_of_global(J)), MAXS, RJ, VX, SHIFT, STDD)) continue;
        GLB(J) = GLB(J) + SHIFT;
        global_line(padded(GLB_LONG_NAME[J - 1], 10), GLB(J), SHIFT, STDD);
        store.rows(padded(GLB_SHORT_NAME[J - 1], 7), GLB(J), SHIFT, STDD);
    }

    // 3: the first wavelength follows L1.
    RLAMDA(1) = GLB(GLB_L1);

    // 4: the phases, their reflections one after the other.
    const int32_t NP = NPHASE < LPHASE ? NPHASE : LPHASE;
    int32_t IEND = 0;
    for (int32_t IP = 1; IP <= NP; ++IP) {
        const int32_t IBEG = IEND + 1;
        IEND = IEND + IC(IP);
        if (IEND > IRS) IEND = IRS;

        // 4.1: profile, half-width and wave-vector parameters.
        for (int32_t J = 1; J <= PAR_Q3; ++J) {
            if (!shift_of(LP(J, IP), AP(J, IP), RELAX(relax_of(J)), MAXS, RJ, VX, SHIFT, STDD)) continue;
            P(J, IP) = P(J, IP) + SHIFT;
            phase_line(long_name[J - 1], IP, P(J, IP), SHIFT, STDD);
            store.rows(short_name[J - 1], P(J, IP), SHIFT, STDD);
        }
        // The Lorentzian widths and the axial divergence of profile 9.
        for (int32_t J = PAR_TCHX; J <= PAR_AXH; ++J) {
            if (!shift_of(LP(J, IP), AP(J, IP), RELAX(relax_of(J)), MAXS, RJ, VX, SHIFT, STDD)) continue;
            P(J, IP) = P(J, IP) + SHIFT;
            phase_line(long_name[J - 1], IP, P(J, IP), SHIFT, STDD);
            store.rows(short_name[J - 1], P(J, IP), SHIFT, STDD);
        }

        // 4.2: the reciprocal cell, refined quietly.
        Array<float, 6> SD, CELLD, DC;
        bool refined[6] = {false, false, false, false, false, false};
        for (int32_t J = PAR_ASTAR; J <= PAR_CGAMMA; ++J) {
            SD(J - 13) = 0.0F;
            if (!shift_of(LP(J, IP), AP(J, IP), RELAX(relax_of(J)), MAXS, RJ, VX, SHIFT, STDD)) continue;
            refined[J - PAR_ASTAR] = true;
            SD(J - 13) = STDD;
            P(J, IP) = P(J, IP) + SHIFT;
        }
        const bool angles = refined[3] || refined[4] || refined[5];
        if (!(angles || refined[0] || refined[1] || refined[2])) {
            // Nothing of the cell moved: the direct cell stays as it is.
        } else {
            // 4.3: the direct cell and its standard deviations.
            float VOL = 0.0F, DVOL = 0.0F;
            DIRECT(P.from(PAR_ASTAR, IP), SD, CELLD, DC, VOL, DVOL);

            // 4.4: each refined direct parameter with its change since the
            // previous cycle.  A length follows its own reciprocal length and
            // the three angles, so refined angles carry the lengths that are
            // not refined along with them, and the direct cell stays the one
            // of the reciprocal cell refined; such a length is not listed.
            for (int32_t I = 1; I <= 6; ++I) {
                const bool own = refined[I - 1];
                const bool carried = !own && I <= 3 && angles;
                if (!own && !carried) continue;
                const float D = CELLD(I);
                if (!std::isfinite(D)) continue;
                if (carried) {
                    GIT(I, IP) = D;
                    continue;
                }
                SHIFT = D - GIT(I, IP);
                STDD = std::isfinite(DC(I)) ? DC(I) : 0.0F;
                GIT(I, IP) = D;
                phase_line(long_name[12 + I], IP, D, SHIFT, STDD);
                store.rows(short_name[12 + I], D, SHIFT, STDD);
            }
        }

        // 4.5: the intensities of the phase, NN counting them from 1.
        for (int32_t N = IBEG; N <= IEND; ++N) {
            const int32_t NN = N - IBEG + 1;
            if (!shift_of(LINT(N), AINT(N), RELAX(RELAX_INT), MAXS, RJ, VX, SHIFT, STDD)) continue;
            int32_t H = 0, K = 0, L = 0, M = 0, IQ = 0;
            DCODHKL(IREF(N), H, K, L, M, IQ);
            RINT(N) = RINT(N) + SHIFT;
            if (IMO(IP) == 1)
                WRITE(SCREEN, "2X, 'I(', 4I4, ')', 1X, I2, 2X, 2X, 3F10.5", {H, K, L, M, IP, RINT(N), SHIFT, STDD});
            else
                WRITE(SCREEN, "2X, 'I(', 3I4, ')', 4X, 1X, I2, 2X, 2X, 3F10.5", {H, K, L, IP, RINT(N), SHIFT, STDD});
            Text<7> name;
            WRITE_TEXT(name, "'I', " + count_after(NN, 4, 2), {NN});
            store.rows(name.sv(), RINT(N), SHIFT, STDD);
        }
    }

    // 5: agreement factors.  Without more observations than variables, or
    // without observed intensity, the factors that divide by them are 0.
    const float RPF = std::isfinite(RP) ? RP : 0.0F;
    const float RWPF = std::isfinite(RWP) ? RWP : 0.0F;
    const int32_t NMP = NUM - MAXS;
    const float FNMP = static_cast<float>(NMP);
    const float REXP = NMP > 0 ? 100.0F * std::sqrt(ratio_or_zero(FNMP, SWOBS)) : 0.0F;
    const float GOF = NMP > 0 ? std::sqrt(ratio_or_zero(CHISQ, FNMP)) : 0.0F;
    const float SIG = NMP > 0 ? ratio_or_zero(CHISQ - FNMP, std::sqrt(2.0F * FNMP)) : 0.0F;
    for (int K = 0; K < 2; ++K) {
        store.row("Rp", RPF);
        store.row("Rwp", RWPF);
        store.row("Rexp", REXP);
        store.row("Gof", GOF);
        store.row("Nsig", SIG);
    }

    // 6: the summary.
    Text<9> DAT;
    Text<8> TIM;
    DATUM(DAT, TIM);
    WRITE(SCREEN, "/, 2X, 'Fit in cycle ', " + count_after(ICYCLE, 4, 27) + ", A9, 4X, A8", {ICYCLE, DAT, TIM});
    WRITE(SCREEN, "2X, A", {std::string(65, '-')});
    WRITE(SCREEN, "'  Rp    = ', F11.4, 2X, ' Rwp    = ', F11.4, 2X, ' Rexp   = ', F11.4, 2X", {RPF, RWPF, REXP});
    WRITE(SCREEN, "'  Gof   = ', F11.4, 2X, ' N-P    = ', " + count_after(NMP, 5, 8) + ", ' Nsig   = ', F11.4",
          {GOF, NMP, SIG});
}

}  // namespace korvan
