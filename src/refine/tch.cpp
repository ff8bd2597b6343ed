#include "refine/tch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "refine/profil.h"
#include "refine/slots.h"
#include "refine/window.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// The coefficients of Thompson, Cox and Hastings (1987), eqs. 4 and 5.
constexpr float A1 = 2.69269F, A2 = 2.42843F, A3 = 4.47163F, A4 = 0.07842F;
constexpr float E1 = 1.36603F, E2 = -0.47719F, E3 = 0.11116F;

}  // namespace

tch_mix tch_combine(float GG, float GL) {
    tch_mix m;
    const float S = GG + GL;
    if (!(S > 0.0F)) return m;
    // The polynomial is homogeneous of degree 5: taken in the fractions g
    // and l of the sum, it neither underflows nor overflows.
    const float g = GG / S, l = GL / S;
    const float g2 = g * g, g3 = g2 * g, g4 = g3 * g, l2 = l * l, l3 = l2 * l, l4 = l3 * l;
    const float P = g4 * g + A1 * g4 * l + A2 * g3 * l2 + A3 * g2 * l3 + A4 * g * l4 + l4 * l;
    const float PG = 5.0F * g4 + 4.0F * A1 * g3 * l + 3.0F * A2 * g2 * l2 + 2.0F * A3 * g * l3 + A4 * l4;
    const float PL = A1 * g4 + 2.0F * A2 * g3 * l + 3.0F * A3 * g2 * l2 + 4.0F * A4 * g * l3 + 5.0F * l4;
    const float R = std::pow(P, 0.2F);  // FWHM / S
    m.FWHM = S * R;
    // dFWHM/dGG = (dP/dGG) / (5 FWHM^4), the partial derivatives of degree 4.
    const float R4 = R * R * R * R;
    m.FG = PG / (5.0F * R4);
    m.FL = PL / (5.0F * R4);
    const float q = l / R;
    m.ETA = q * (E1 + q * (E2 + q * E3));
    const float DQ = E1 + q * (2.0F * E2 + q * 3.0F * E3);  // dETA/dq
    // q = GL / FWHM.
    m.EG = DQ * (-q * m.FG / m.FWHM);
    m.EL = DQ * (1.0F - q * m.FL) / m.FWHM;
    return m;
}

float lorentz_fwhm(float X, float Y, float T) { return X * T + Y * std::sqrt(1.0F + T * T); }

float tch_fwhm(float GG, float X, float Y, float T) {
    const float GL = lorentz_fwhm(X, Y, T);
    return tch_combine(GG, GL > 0.0F ? GL : 0.0F).FWHM;
}

float lorentz_fwhm_dtheta(float X, float Y, float T) {
    const float SEC2 = 1.0F + T * T;
    return X * SEC2 + Y * T * std::sqrt(SEC2);
}

namespace {

constexpr double PI_D = std::numbers::pi;

// Gauss-Legendre nodes and weights on 0 .. 1 for N = 1 .. AXIAL_NODES points
// (Newton on the Legendre polynomial, double precision).
struct gauss_rule {
    double T[AXIAL_NODES + 1][AXIAL_NODES] = {}, G[AXIAL_NODES + 1][AXIAL_NODES] = {};
    gauss_rule() {
        for (int n = 1; n <= AXIAL_NODES; ++n)
            for (int i = 0; i < n; ++i) {
                double x = std::cos(PI_D * (i + 0.75) / (n + 0.5)), dp = 0;
                for (int it = 0; it < 100; ++it) {
                    double p0 = 1, p1 = x;
                    for (int k = 2; k <= n; ++k) {
                        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                        p0 = p1;
                        p1 = p2;
                    }
                    if (n == 1) p0 = 1;
                    dp = n * (x * p1 - p0) / (x * x - 1);
                    const double dx = p1 / dp;
                    x -= dx;
                    if (std::fabs(dx) < 1e-15) break;
                }
                T[n][i] = (1 - x) / 2;
                G[n][i] = 1 / ((1 - x * x) * dp * dp);  // 2 / ((1 - x^2) P'^2), halved for 0 .. 1
            }
    }
};
const gauss_rule& gauss() {
    static const gauss_rule rule;
    return rule;
}

// The shift 2phi - 2theta (degrees) of the rays at v for a reflection at
// 2theta (radians), with its derivatives by v and by 2theta.
struct axial_shift {
    double DELTA = 0, DDV = 0, DD2T = 0;
};
axial_shift shift_at(double TT, double v) {
    axial_shift a;
    const double k = std::sqrt(1 + v * v), c = std::cos(TT) * k;
    if (!(std::fabs(c) < 1)) {  // no such ray: the shift is held at the end
        a.DELTA = ((c > 0 ? 0.0 : PI_D) - TT) * 180 / PI_D;
        a.DD2T = -1;
        return a;
    }
    const double phi2 = std::acos(c), sp = std::sin(phi2);
    a.DELTA = (phi2 - TT) * 180 / PI_D;
    a.DDV = -std::cos(TT) * v / k / sp * 180 / PI_D;
    a.DD2T = k * std::sin(TT) / sp - 1;
    return a;
}

// The nodes of the axial divergence SL, HL of a reflection at 2theta TT
// (radians) with FWHM H.
void axial_nodes(peak_shape& s, double TT, float H, float SL, float HL) {
    s.NNODE = 0;
    s.LOW = s.HIGH = 0.0F;
    const double m = std::min(SL, HL), M = std::max(SL, HL), d = M - m;
    s.S_SMALLER = SL <= HL;
    if (!(M > 0)) return;
    const gauss_rule& R = gauss();
    const axial_shift mid = shift_at(TT, d), end = shift_at(TT, M + m);
    // As many nodes as the part's spread of shifts asks: two, and three
    // more for each FWHM of spread, AXIAL_NODES at most.
    auto nodes_for = [&](double spread) {
        const double n = 2 + 3 * std::fabs(spread) / H;
        return n >= AXIAL_NODES ? AXIAL_NODES : static_cast<int>(n);
    };
    auto put = [&](double v, double W, double WM, double Wm, double VM, double Vm) {
        const axial_shift a = shift_at(TT, v);
        axial_node& n = s.NODE[s.NNODE++];
        n.W = static_cast<float>(W);
        n.WM = static_cast<float>(WM);
        n.Wm = static_cast<float>(Wm);
        n.DELTA = static_cast<float>(a.DELTA);
        n.DDV = static_cast<float>(a.DDV);
        n.VM = static_cast<float>(VM);
        n.Vm = static_cast<float>(Vm);
        n.DD2T = static_cast<float>(a.DD2T);
    };
    if (d > 0) {
        const int n = nodes_for(mid.DELTA);
        for (int i = 0; i < n; ++i) {
            const double t = R.T[n][i], g = R.G[n][i], W = d * g / M;
            put(d * t, W, g / M - W / M, -g / M, t, -t);
        }
    }
    if (m > 0) {
        const int n = nodes_for(end.DELTA - mid.DELTA);
        for (int i = 0; i < n; ++i) {
            const double t = R.T[n][i], g = R.G[n][i], W = 2 * m * g * (1 - t) / M;
            put(d + 2 * m * t, W, -W / M, 2 * g * (1 - t) / M, 1, 2 * t - 1);
        }
    }
    if (end.DELTA < 0) s.LOW = static_cast<float>(-end.DELTA);
    else s.HIGH = static_cast<float>(end.DELTA);
}

}  // namespace

axial_value axial_profile(const peak_shape& S, float DELT, float H, bool derivatives) {
    axial_value a;
    float PM = 0.0F, Pm = 0.0F;
    float DP[3] = {0.0F, 0.0F, 0.0F};
    for (int32_t j = 0; j < S.NNODE; ++j) {
        const axial_node& n = S.NODE[j];
        float X = (DELT - n.DELTA) / H, P = 0.0F;
        PROFIL(6, X, S.ETA, 0.0F, P, V1<float>(DP, {3}, 3), 3);
        a.PROF = a.PROF + n.W * P;
        if (!derivatives) continue;
        const float D1 = DP[0] / H;  // by the distance, times the FWHM
        a.PD = a.PD + n.W * DP[0];
        a.PDD = a.PDD + n.W * DP[0] * n.DD2T;
        a.PW = a.PW - n.W * (DP[0] * X + P);
        a.PE = a.PE + n.W * DP[1];
        // By M and m: the weight, and the node's v through its shift.
        PM = PM + n.WM * P - n.W * D1 * n.DDV * n.VM;
        Pm = Pm + n.Wm * P - n.W * D1 * n.DDV * n.Vm;
    }
    const float H2 = H * H;
    a.PROF = a.PROF / H;
    a.PD = a.PD / H2;
    a.PDD = a.PDD / H2;
    a.PW = a.PW / H2;
    a.PE = a.PE / H;
    a.PS = (S.S_SMALLER ? Pm : PM) / H;
    a.PH = (S.S_SMALLER ? PM : Pm) / H;
    return a;
}

void tch_reflections(int32_t NHKL, int32_t MAXS, V2<float> DERSTO, V1<const float> TANN,
                     V1<float> HWB, V1<const float> CORINT, V1<peak_shape> SHAPE, float U, float V, float X,
                     float Y, V1<const float> APAR, V1<const int32_t> LPAR, V1<const int32_t> LGLB,
                     float SL, float HL) {
    // The rows of X and Y in the store: their variables, or their rows of
    // the reflections' windows (refine/window.h); 0: not refined.
    const bool by_window = windowed_store(MAXS);
    const derivative_window WIN = by_window ? derivative_window(MAXS, LGLB, LPAR) : derivative_window();
    auto row = [&](int32_t K) { return K < 1 || K > MAXS ? 0 : by_window ? WIN.row(K) : K; };
    const int32_t KX = row(LPAR(PAR_TCHX)), KY = row(LPAR(PAR_TCHY));
    const int32_t KS = row(LPAR(PAR_AXS)), KH = row(LPAR(PAR_AXH));
    for (int32_t I = 1; I <= NHKL; ++I) {
        const float T = TANN(I);
        const float GG = HWB(I);
        // A Lorentzian FWHM below 0 (shifts can take X or Y there) is none:
        // the reflection is a Gaussian, and X and Y do not change it.
        const float GL0 = lorentz_fwhm(X, Y, T);
        const bool none = !(GL0 > 0.0F);
        const float GL = none ? 0.0F : GL0;
        const tch_mix m = tch_combine(GG, GL);
        HWB(I) = m.FWHM;
        peak_shape& s = SHAPE(I);
        s.ETA = m.ETA;
        s.FG = m.FG;
        s.FL = m.FL;
        s.EG = m.EG;
        s.EL = m.EL;
        // The widths of a reflection that moves: by theta, then by 2-theta
        // in degrees.
        const float SEC2 = 1.0F + T * T;
        const float DG = (2.0F * U * T + V) * SEC2 / (2.0F * GG * TTH_DEG);
        const float DL = none ? 0.0F : lorentz_fwhm_dtheta(X, Y, T) / TTH_DEG;
        s.FMOVE = m.FG * DG + m.FL * DL;
        s.EMOVE = m.EG * DG + m.EL * DL;
        const float C = CORINT(I);
        axial_nodes(s, 2.0 * std::atan(static_cast<double>(T)), m.FWHM, SL, HL);
        if (KS > 0) DERSTO(KS, I) = DERSTO(KS, I) + APAR(PAR_AXS) * C;
        if (KH > 0) DERSTO(KH, I) = DERSTO(KH, I) + APAR(PAR_AXH) * C;
        if (none) continue;
        if (KX > 0) DERSTO(KX, I) = DERSTO(KX, I) + APAR(PAR_TCHX) * C * T;
        if (KY > 0) DERSTO(KY, I) = DERSTO(KY, I) + APAR(PAR_TCHY) * C * std::sqrt(SEC2);
    }
}

}  // namespace korvan
