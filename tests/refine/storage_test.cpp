// Beyond the 500 variables of the inversion a cycle keeps RJAC's diagonal
// alone (refine/variance.h) and sums the rest of its equations in their
// envelope, the damped cycle its single-precision equations too.  The same
// refinement with RJAC whole and with RJAC of one column gives the same
// screen, the same parameters, pattern and shifts, and the same variances,
// bit for bit, in the plain and in the damped cycles.  The points and their
// sums shared out among threads give the same bits as one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "../testutil.h"
#include "pattern_fixture.h"

using namespace korvan;
using korvan::testing::Pattern;

namespace {

// Two triclinic phases over 10 to 90 degrees, some 600 reflections, each
// with its intensity refined beside the widths, shapes, cells, zeropoint
// and background (up to MOST variables in all: the other intensities
// fixed); observed: cells 1e-4 larger, widths 5 % larger.  Points in
// steps of STEP degrees.
std::unique_ptr<Pattern> busy_beyond_500(int32_t MOST = 700, float STEP = 0.02F) {
    Capacities cap;
    cap.IDZ = static_cast<int32_t>(80.0F / STEP) + 2;
    cap.IRS = 700;
    cap.MSZ = 700;
    auto P = korvan::testing::new_pattern(cap);
    Pattern& p = *P;
    p.NPROF = 6;
    p.RLIM = 40.0F;
    p.WDT = 8.0F;
    p.points(10.0F, 90.0F, STEP);
    const double cells[2][6] = {{7.02, 7.53, 7.31, 85.0, 95.0, 100.0}, {7.47, 6.93, 7.21, 92.0, 87.0, 104.0}};
    for (int ip = 0; ip < 2; ++ip) {
        const int32_t IP = p.phase(cells[ip], 0.012F, -0.006F, 0.006F, 0.4F, 0.0F, 0.01F);
        p.reflections(IP, 7, 0, 11.0F, 89.0F, 300, false);
    }
    int32_t K = 0;
    p.glb(GLB_T0, ++K);
    for (int32_t J = GLB_C0; J <= GLB_C0 + 2; ++J) p.glb(J, ++K);
    p.GLB(GLB_C0) = 50.0F;
    for (int32_t IP = 1; IP <= 2; ++IP) {
        p.par(PAR_SHAPE1, IP, ++K);
        for (int32_t J = PAR_U; J <= PAR_W; ++J) p.par(J, IP, ++K);
        for (int32_t J = PAR_ASTAR; J <= PAR_CGAMMA; ++J) p.par(J, IP, ++K);
    }
    for (int32_t I = 1; I < p.phase_first_pos(3) && K < MOST; ++I) p.inten(I, ++K);
    p.observe([](Pattern& q) {
        for (int32_t IP = 1; IP <= 2; ++IP) {
            for (int32_t J = PAR_ASTAR; J <= PAR_CSTAR; ++J) q.PAR(J, IP) /= 1.0001F;
            q.PAR(PAR_W, IP) *= 1.05F;
        }
    });
    for (int32_t N = 1; N <= p.IZAHL; ++N) p.OBS(N) += static_cast<float>((N % 5) - 2);
    return P;
}

struct Refined {
    std::string screen;
    std::vector<float> values, variances;
};

Refined refine(Pattern& p, float DMP, int32_t threads = 1) {
    const int32_t MCYCLE = 2;
    DynArray<float, 2> OUT(cycle_rows(p.MAXS), MCYCLE), GITTER(6, p.CAP.LPHASE);
    DynArray<Text<7>, 1> PARAM(cycle_rows(p.MAXS));
    DynArray<float, 1> RELAX(NRELAX);
    for (int32_t J = 1; J <= NRELAX; ++J) RELAX(J) = 1.0F;
    int32_t IX = 0, IOUT = 0;
    Refined r;
    korvan_test::Outcome o = korvan_test::capture([&] {
        cycle_data c = p.data();
        c.threads = threads;
        JMFIT_P(c, {.IX = IX, .MCYCLE = MCYCLE, .EPS = 0.01F, .RELAX = RELAX, .GITTER = GITTER, .PARAM = PARAM,
                    .OUT = OUT, .IOUT = IOUT, .MAPA = OUT.extent(0), .DMP = DMP});
    });
    EXPECT_FALSE(o.stopped) << o.screen;
    // The date and time of the cycle summaries aside.
    r.screen = std::regex_replace(o.screen, std::regex("[0-9]{2}-[A-Z][a-z]{2}-[0-9]{2} +[0-9:]{8}"), "");
    auto put = [&](float v) { r.values.push_back(v); };
    for (int32_t J = 1; J <= NGLB; ++J) put(p.GLB(J));
    for (int32_t IP = 1; IP <= p.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J) put(p.PAR(J, IP));
    for (int32_t I = 1; I < p.phase_first_pos(p.NPHASE + 1); ++I) put(p.RINT(I));
    for (int32_t N = 1; N <= p.IZAHL; ++N) put(p.CALC(N));
    for (int32_t K = 1; K <= p.MAXS; ++K) {
        put(p.VX(K));
        r.variances.push_back(variance_of(p.RJAC, K));
    }
    for (int32_t K = 1; K <= IOUT; ++K) put(OUT(K, IX));
    return r;
}

// The first line where two screens differ, or "" when they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
    const std::vector<std::string> la = korvan_test::lines_of(a), lb = korvan_test::lines_of(b);
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const std::string x = i < la.size() ? la[i] : "(none)", y = i < lb.size() ? lb[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 1) + ": " + x + " | " + y;
    }
    return "";
}

int32_t differing(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return -1;
    int32_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    return n;
}

// The equations of a cycle built on THREADS threads (the whole matrix, or
// the envelope's double and single sums), the pattern, the derivatives kept
// for a second look: their floats and doubles.
struct Sums {
    std::vector<float> f;
    std::vector<double> d;
};

Sums sums_of(Pattern& p, int32_t threads, bool keep_dense, bool structured = false) {
    cycle_data c = p.data();
    c.threads = threads;
    c.keep_dense = keep_dense;
    c.structured = structured;
    cycle_build(c);
    Sums s;
    s.f.assign(p.RJAC.data(), p.RJAC.data() + p.RJAC.size());
    for (int32_t K = 1; K <= p.MAXS; ++K) s.f.push_back(p.VX(K));
    for (int32_t N = 1; N <= p.IZAHL; ++N) s.f.push_back(p.CALC(N)), s.f.push_back(p.BAC(N));
    s.f.push_back(p.CHISQ);
    const envelope_sums& S = p.WS.sums;
    if (S.ready) {
        s.d = S.low;
        s.d.insert(s.d.end(), S.dg.begin(), S.dg.end());
        s.d.insert(s.d.end(), S.rhs.begin(), S.rhs.end());
        s.f.insert(s.f.end(), S.lowf.begin(), S.lowf.end());
    }
    const point_derivatives& kept = p.WS.points;
    if (kept.ready) {
        s.f.insert(s.f.end(), kept.D.begin(), kept.D.end());
        s.f.insert(s.f.end(), kept.G.begin(), kept.G.end());
        for (int32_t K : kept.LIST) s.d.push_back(K);
    }
    return s;
}

}  // namespace

TEST(Storage, RjacOfOneColumnRefinesAsTheWholeMatrix) {
    for (float DMP : {0.0F, 0.001F}) {
        auto whole = busy_beyond_500();
        auto diagonal = busy_beyond_500();
        ASSERT_GT(whole->MAXS, 500);
        diagonal->RJAC.resize(diagonal->CAP.MSZ, 1);
        const Refined a = refine(*whole, DMP), b = refine(*diagonal, DMP);
        const char* what = DMP > 0.0F ? "damped" : "plain";
        EXPECT_EQ(first_difference(a.screen, b.screen), "") << what;
        EXPECT_EQ(differing(b.values, a.values), 0) << what;
        EXPECT_EQ(differing(b.variances, a.variances), 0) << what;
        int32_t positive = 0;
        for (float v : a.variances) positive += v > 0.0F;
        EXPECT_GT(positive, 500) << what;
        EXPECT_NE(a.screen.find(DMP > 0.0F ? "Damped cycle: damping factor" : "Fit in cycle  2"), std::string::npos)
            << a.screen.substr(0, 2000);
    }
}

// Each entry of the sums gets the same additions in the same order on any
// number of threads: the equations of a cycle, and whole refinements, plain
// and damped, within and beyond 500 variables, bit for bit those of one
// thread.
TEST(Storage, AnyNumberOfThreadsSumsAsOne) {
    for (int32_t MOST : {700, 480}) {
        auto p = busy_beyond_500(MOST);
        const bool beyond = p->MAXS > 500;
        if (beyond) p->RJAC.resize(p->CAP.MSZ, 1);
        for (bool keep_dense : {false, true}) {
            const Sums one = sums_of(*p, 1, keep_dense);
            EXPECT_EQ(one.d.empty(), false) << MOST;
            for (int32_t T : {3, 8}) {
                const Sums many = sums_of(*p, T, keep_dense);
                ASSERT_EQ(many.f.size(), one.f.size());
                ASSERT_EQ(many.d.size(), one.d.size());
                EXPECT_EQ(std::memcmp(many.f.data(), one.f.data(), one.f.size() * sizeof(float)), 0)
                    << MOST << " variables, " << T << " threads";
                EXPECT_EQ(std::memcmp(many.d.data(), one.d.data(), one.d.size() * sizeof(double)), 0)
                    << MOST << " variables, " << T << " threads";
            }
        }
    }
    // A damped refinement beyond 500 variables (its cycles solve the plain
    // equations too); within 500 the example's runs on several threads
    // (tests/synth/approved_test.cpp) are the whole refinement.
    for (const auto& [MOST, DMP] : {std::pair{700, 0.001F}}) {
        Refined r[2];
        for (int32_t i = 0; i < 2; ++i) {
            auto p = busy_beyond_500(MOST);
            if (p->MAXS > 500) p->RJAC.resize(p->CAP.MSZ, 1);
            r[i] = refine(*p, DMP, i == 0 ? 1 : 8);
        }
        EXPECT_EQ(first_difference(r[0].screen, r[1].screen), "") << MOST << " " << DMP;
        EXPECT_EQ(differing(r[1].values, r[0].values), 0) << MOST << " " << DMP;
        EXPECT_EQ(differing(r[1].variances, r[0].variances), 0) << MOST << " " << DMP;
    }
}

// A pattern of two blocks of points (the sums go on from block to block),
// on a number of threads that shares neither the points nor the rows evenly:
// the plain sums within 500 variables, the envelope's sums with RJAC whole
// (its diagonal alone summed) and with RJAC of one column, with and without
// the single-precision envelope.
TEST(Storage, ThreadsSumAsOneOverSeveralBlocksOfPoints) {
    struct Case {
        int32_t MOST;
        bool one_column, structured, keep_dense;
    };
    const Case cases[] = {{480, false, false, false}, {480, false, true, false}, {700, true, false, false},
                          {700, true, false, true}};
    for (const Case& k : cases) {
        auto p = busy_beyond_500(k.MOST, 0.0048F);
        ASSERT_GT(p->IZAHL, 16384);
        if (k.one_column) p->RJAC.resize(p->CAP.MSZ, 1);
        const Sums one = sums_of(*p, 1, k.keep_dense, k.structured);
        for (int32_t T : {5}) {
            const Sums many = sums_of(*p, T, k.keep_dense, k.structured);
            ASSERT_EQ(many.f.size(), one.f.size());
            ASSERT_EQ(many.d.size(), one.d.size());
            EXPECT_EQ(std::memcmp(many.f.data(), one.f.data(), one.f.size() * sizeof(float)), 0)
                << k.MOST << " variables, " << T << " threads";
            EXPECT_EQ(std::memcmp(many.d.data(), one.d.data(), one.d.size() * sizeof(double)), 0)
                << k.MOST << " variables, " << T << " threads";
        }
    }
}
