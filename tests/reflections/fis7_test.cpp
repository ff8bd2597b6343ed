// The reflection list of a phase: reach and window for a doublet, the
// stable order by angle, the geometry defaults, the Lorentz-polarisation
// factors and half-widths, the stops, and phases sharing one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reflections/fis7.h"
#include "reflections/lorpol.h"
#include "refl_testutil.h"
#include "textio/consts.h"

using namespace korvan;
using namespace korvan::refltest;

namespace {

// Inputs of one FIS7 call, by default a primitive cubic cell of edge 4 with a single wavelength.
// build takes it by non-const reference because FIS7 writes the geometry defaults back into CTHM
// and CTHA, which the geometry test then reads.
struct Phase {
    int32_t IMO = 0, LAUE = 11, ICENT = 0, NSYM = 0, IGEO = 3, IORD = 0;
    char letter = 'P';
    // With t = tan(theta), 0.01 t^2 - 0.005 t + 0.002 is smallest at t = 0.25, where it is
    // 0.001375. The squared half-width therefore stays positive at every angle, and a default
    // phase cannot run into the half-width stop.
    float UU = 0.01F, VV = -0.005F, WW = 0.002F;
    std::array<float, 3> q{0, 0, 0};
    std::array<float, 6> cell{4.0F, 4.0F, 4.0F, 90, 90, 90};
    // An l2 of 0 means that there is no second component.
    float l1 = 1.54056F, l2 = 0.0F;
    float CTHM = 0.0F, CTHA = 0.0F;
    float XMIN = 10.0F, XMAX = 100.0F;
};

constexpr int32_t CAP = 1000;
using Tab = Table<CAP>;

// Copies of what one build left in the table, so an Out stays valid after fresh() has reset that
// table. The vectors hold at most ROOM entries, in table order, while nhkl is the count exactly as
// FIS7 left it.
struct Out {
    std::vector<Entry> e;
    std::vector<float> hwb, rlopo;
    int32_t nhkl = 0;
    std::string screen;
    bool stopped = false;
};

// Builds a phase into T from position IBEG with the room ROOM, as the driver
// does for each phase.
Out build(Phase& p, Tab& T, int32_t IBEG = 1, int32_t ROOM = CAP) {
    // Both arrays are shared by all calls and nothing in build fills them; the phases of these
    // tests leave NSYM at 0.
    static Array<int32_t, 3, 3, 48> ISM;
    static Array<float, 3, 48> TRAN;
    Array<float, 3> Q;
    // Array counts from 1 and std::array from 0, hence the shift by one here and for the cell.
    for (int i = 1; i <= 3; ++i) Q(i) = p.q[static_cast<size_t>(i - 1)];
    Array<float, 6> CELLD;
    for (int i = 1; i <= 6; ++i) CELLD(i) = p.cell[static_cast<size_t>(i - 1)];
    Array<float, 2> RLAMDA;
    RLAMDA(1) = p.l1;
    RLAMDA(2) = p.l2;
    Out o;
    // The lambda captures by reference, so the count and the CTHM and CTHA written by FIS7 reach
    // the caller even when the run ends in a stop, which run_captured reports through o.stopped.
    o.screen = run_captured([&] {
        const Text<1> letter(std::string(1, p.letter));
        // Each per-reflection array is passed as a view that starts at IBEG, so FIS7 counts from 1
        // within its own phase and IRS is the room left from there. The scratch arrays ITEMP,
        // LTEMP and RTEMP are passed whole, since they carry nothing from one phase to the next.
        FIS7({.IMO = p.IMO, .INTAUS = letter, .LAUE = p.LAUE, .ICENT = p.ICENT, .ISM = ISM.from(1, 1, 1),
              .TRAN = TRAN.from(1, 1), .NSYM = p.NSYM, .IGEO = p.IGEO, .IORD = p.IORD, .UU = p.UU, .VV = p.VV,
              .WW = p.WW, .Q = Q, .CELLD = CELLD, .RLAMDA = RLAMDA, .CTHM = p.CTHM, .CTHA = p.CTHA, .XMIN = p.XMIN,
              .XMAX = p.XMAX, .THETA = T.THETA.from(IBEG), .IREF = T.IREF.from(IBEG), .REF = T.REF.from(1, IBEG),
              .MULT = T.MULT.from(IBEG), .HWB = T.HWB.from(IBEG), .RLOPO = T.RLOPO.from(IBEG), .NHKL = o.nhkl,
              .IRS = ROOM, .ITEMP = T.ITEMP.view(), .LTEMP = T.LTEMP.view(), .RTEMP = T.RTEMP.view()});
    }, o.stopped);
    // A stopped run may leave a count that does not fit; the minimum keeps the copies below inside
    // the room that was given.
    const int32_t n = std::min(o.nhkl, ROOM);
    o.e = entries(T.IREF.from(IBEG), T.MULT.from(IBEG), T.THETA.from(IBEG), n);
    // T.HWB and T.RLOPO are indexed from the start of the table here, not through a shifted view,
    // so IBEG has to be added.
    for (int32_t i = 0; i < n; ++i) {
        o.hwb.push_back(T.HWB(IBEG + i));
        o.rlopo.push_back(T.RLOPO(IBEG + i));
    }
    return o;
}

// Returns the same static table on each call, reset to its initial state. A second call wipes the
// phases built before it, so a test that stacks phases must call this once and keep the reference.
Tab& fresh() {
    static Tab T;
    T = Tab();
    return T;
}

// 2-theta of (h, k, l) in a cubic cell, in double.
double tt_cubic(double a, int h, int k, int l, double lambda) {
    // Bragg's law with d = a / sqrt(h^2 + k^2 + l^2). For a = 4, (0, 0, 1) and 1.54056 the sine is
    // 0.19257 and the result 22.206 degrees. Indices out of reach give a sine above 1 and so a
    // NaN, for which every ordered comparison is false.
    return 2.0 * std::asin(lambda * std::sqrt(h * h + k * k + l * l) / (2.0 * a)) * 180.0 / M_PI;
}

// The cubic cell that puts (0, 0, 1) at 2-theta TT.
float cell_for(double tt, double lambda) { return static_cast<float>(lambda / (2.0 * std::sin(tt * M_PI / 360.0))); }

}  // namespace

TEST(Fis7, PrintsTheLaueSymmetryTheWaveVectorAndTheCount) {
    Phase p;
    p.XMAX = 60.0F;
    Out o = build(p, fresh());
    ASSERT_FALSE(o.stopped);
    const auto lines = lines_of(o.screen);
    ASSERT_GE(lines.size(), 6U);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "  Laue symmetry m3m        will be used to generate indices.");
    EXPECT_EQ(lines[2], "  No extinction");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "  Number of reflections :      " + std::to_string(o.nhkl));

    // A modulated phase prints its wave vector as an extra line, which moves the extinction line
    // from index 2 to index 3.
    Phase m;
    m.IMO = 1;
    m.IORD = 1;
    m.q = {0.1234F, 0.2345F, 0.3456F};
    m.XMAX = 60.0F;
    m.letter = 'I';
    Out om = build(m, fresh());
    ASSERT_FALSE(om.stopped);
    const auto ml = lines_of(om.screen);
    ASSERT_GE(ml.size(), 4U);
    EXPECT_EQ(ml[2], "  Wave vector =    .12340   .23450   .34560");
    EXPECT_EQ(ml[3], "  h, k and l only with h + k + l = 2n");
}

TEST(Fis7, UnknownLaueGroupStops) {
    for (int32_t laue : {0, 16, -3}) {
        Phase p;
        p.LAUE = laue;
        Out o = build(p, fresh());
        EXPECT_TRUE(o.stopped);
        const auto lines = lines_of(o.screen);
        // Exactly four lines: the stop comes before anything about extinctions or the count is
        // printed.
        ASSERT_EQ(lines.size(), 4U);
        // The number stands in a field two characters wide: 16 and -3 fill it, 0 gets a leading
        // blank.
        EXPECT_EQ(lines[1], "  Unknown Laue group : " + std::string(laue == 0 ? " 0" : std::to_string(laue)));
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], "Stop - Program terminated.");
    }
}

TEST(Fis7, LongerSecondWavelengthLowersTheWindowStart) {
    // TMI = (1.54056 / 1.54439)^2 * 10 = 9.9504: (0, 0, 1) at 9.9515 is in,
    // at 9.9490 it is not; with a single wavelength neither is.
    for (double tt : {9.9515, 9.9490}) {
        Phase p;
        const float a = cell_for(tt, 1.54056);
        p.cell = {a, a, a, 90, 90, 90};
        p.l2 = 1.54439F;
        p.XMAX = 20.0F;
        Out o = build(p, fresh());
        ASSERT_FALSE(o.stopped);
        bool has = false;
        // The list has one entry per wavelength component, told apart by iq. Only the first
        // component is asked for, because cell_for placed the reflection at tt for that
        // wavelength.
        for (const Entry& e : o.e) has |= (e.h == 0 && e.k == 0 && e.l == 1 && e.iq == 1);
        EXPECT_EQ(has, tt > 9.9504) << tt;
        Phase s = p;
        s.l2 = 0.0F;
        Out os = build(s, fresh());
        for (const Entry& e : os.e) EXPECT_FALSE(e.h == 0 && e.k == 0 && e.l == 1) << tt;
    }
}

TEST(Fis7, ShorterSecondWavelengthReachesFurther) {
    // Every reflection whose angle for either component lies in the window
    // is there for that component.
    for (const auto& [l1, l2] : {std::pair{1.54056F, 1.54439F}, std::pair{1.54439F, 1.54056F}}) {
        Phase p;
        p.cell = {9.7F, 9.7F, 9.7F, 90, 90, 90};
        p.l1 = l1;
        p.l2 = l2;
        Out o = build(p, fresh());
        ASSERT_FALSE(o.stopped);
        // Only a longer second wavelength lowers the start, here to about 9.9505; in the swapped
        // pair it stays at 10.
        const double tmi = l2 > l1 ? (l1 / l2) * (l1 / l2) * 10.0 : 10.0;
        int want = 0, edge = 0;
        // In m3m one reflection stands for all permutations and signs, so h <= k <= l covers each
        // once. At 100 degrees sqrt(h^2 + k^2 + l^2) reaches about 9.65, so indices up to 12 are
        // more than enough.
        for (int h = 0; h <= 12; ++h)
            for (int k = h; k <= 12; ++k)
                for (int l = k; l <= 12; ++l) {
                    const double t1 = tt_cubic(9.7, h, k, l, l1), t2 = tt_cubic(9.7, h, k, l, l2);
                    // Reflections within 0.001 degree of a limit are not demanded, as single
                    // precision in FIS7 and double precision here may place them on different
                    // sides.
                    const bool in1 = t1 >= tmi + 1E-3 && t1 <= 100.0 - 1E-3;
                    const bool in2 = t2 >= tmi + 1E-3 && t2 <= 100.0 - 1E-3;
                    if (in1) ++want;
                    if (in2) ++want;
                    // Written as a negation so that a NaN t1, a reflection the first wavelength
                    // cannot reach at all, counts as well as an angle above 100.
                    if (in2 && !(t1 <= 100.0)) ++edge;
                    auto has = [&](int iq) {
                        for (const Entry& e : o.e)
                            if (e.h == h && e.k == k && e.l == l && e.iq == iq) return true;
                        return false;
                    };
                    if (in1) {
                        EXPECT_TRUE(has(1)) << h << k << l;
                    }
                    if (in2) {
                        EXPECT_TRUE(has(2)) << h << k << l;
                    }
                }
        // At least, not exactly: the list may also hold reflections from the margins left out of
        // want.
        EXPECT_GE(static_cast<int>(o.e.size()), want);
        if (l2 < l1) {
            EXPECT_GT(edge, 0) << "the cell must put a reflection where only the second reaches";
        }
    }
}

TEST(Fis7, SortedByAngleWithEqualAnglesInGenerationOrder) {
    Phase p;  // a = 4: (0,0,3) and (1,2,2) have exactly the same angle
    Out o = build(p, fresh());
    ASSERT_FALSE(o.stopped);
    for (size_t i = 1; i < o.e.size(); ++i) EXPECT_LE(o.e[i - 1].theta, o.e[i].theta);
    // -1 stands for not found. The two assertions after the loop cover both indices: once a is at
    // least 0, b = a + 1 cannot be -1.
    int a = -1, b = -1;
    for (size_t i = 0; i < o.e.size(); ++i) {
        if (o.e[i].h == 0 && o.e[i].k == 0 && o.e[i].l == 3) a = static_cast<int>(i);
        if (o.e[i].h == 1 && o.e[i].k == 2 && o.e[i].l == 2) b = static_cast<int>(i);
    }
    ASSERT_GE(a, 0);
    ASSERT_EQ(b, a + 1);
    // The order of the pair says something about ties only if the stored angles are equal to the
    // last bit, so this is an exact comparison.
    EXPECT_EQ(o.e[static_cast<size_t>(a)].theta, o.e[static_cast<size_t>(b)].theta);
}

TEST(Sort, StableOverEqualAngles) {
    Array<float, 12> TH, TEMP;
    Array<int32_t, 12> IREF, MULT, ITEMP, L;
    const float th[9] = {0.5F, 0.2F, 0.5F, 0.1F, 0.2F, 0.5F, 0.9F, 0.2F, 0.0F};
    for (int i = 1; i <= 9; ++i) {
        TH(i) = th[i - 1];
        // IREF and MULT carry the original position, so after the sort they show where each entry
        // came from and that all three arrays moved together.
        IREF(i) = 100 + i;
        MULT(i) = i;
    }
    TH(10) = -1.0F;  // beyond NHKL: left alone
    IREF(10) = 7;
    SORT(TH, IREF, MULT, ITEMP, L, TEMP, 9, 12);
    // Original positions by rising angle: 0.0 at 9, 0.1 at 4, 0.2 at 2, 5, 8, 0.5 at 1, 3, 6 and
    // 0.9 at 7. Within each group of equal angles the positions rise, which is what stability
    // means here.
    const int want[9] = {9, 4, 2, 5, 8, 1, 3, 6, 7};
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(IREF(i), 100 + want[i - 1]) << i;
        EXPECT_EQ(MULT(i), want[i - 1]) << i;
        EXPECT_EQ(TH(i), th[want[i - 1] - 1]) << i;
    }
    EXPECT_EQ(TH(10), -1.0F);
    EXPECT_EQ(IREF(10), 7);
    // Reversed input of the longest kind is put right too.
    Array<float, 1000> T2, TEMP2;
    Array<int32_t, 1000> R2, M2, I2, L2;
    for (int i = 1; i <= 1000; ++i) {
        T2(i) = static_cast<float>(1000 - i);
        R2(i) = i;
    }
    SORT(T2, R2, M2, I2, L2, TEMP2, 1000, 1000);
    for (int i = 1; i <= 1000; ++i) EXPECT_EQ(R2(i), 1001 - i);
}

TEST(Fis7, GeometryDefaultsAndTheFactorsThatUseThem) {
    // Where want_cthm differs from cthm, FIS7 must replace the input. Geometry 3 keeps 26.6 but
    // turns 0 into 28.06, while geometry 1 replaces even a given 10. In geometry 4 a CTHA of 0 is
    // filled in and a given 30 is kept.
    struct Case { int32_t geo; float cthm, ctha, l1, want_cthm, want_ctha; };
    const Case cases[] = {
        {3, 0.0F, 0.0F, 1.54056F, 28.06F, 0.0F},   {3, 26.6F, 0.0F, 1.54056F, 26.6F, 0.0F},
        {1, 10.0F, 0.0F, 1.54056F, 27.2F, 0.0F},   {2, 0.0F, 0.0F, 1.54056F, 27.2F, 0.0F},
        {6, 10.5F, 0.0F, 1.54056F, 10.5F, 0.0F},   {4, 0.9F, 0.0F, 1.0F, 0.9F, 17.686F},
        {4, 0.9F, 30.0F, 1.0F, 0.9F, 30.0F},       {5, 0.0F, 0.0F, 1.54056F, 0.0F, 0.0F},
    };
    for (const Case& c : cases) {
        Phase p;
        p.IGEO = c.geo;
        p.CTHM = c.cthm;
        p.CTHA = c.ctha;
        p.l1 = c.l1;
        p.XMAX = 80.0F;
        Out o = build(p, fresh());
        ASSERT_FALSE(o.stopped);
        EXPECT_NEAR(p.CTHM, c.want_cthm, 1E-5) << "geometry " << c.geo;
        EXPECT_NEAR(p.CTHA, c.want_ctha, 2E-3) << "geometry " << c.geo;
        ASSERT_FALSE(o.e.empty());
        for (size_t i = 0; i < o.e.size(); ++i) {
            // Exact equality holds because LORPOL is called with the values FIS7 wrote back and
            // the very angle it stored; the input CTHM would give other factors wherever a default
            // was set.
            EXPECT_EQ(o.rlopo[i], LORPOL(c.geo, p.CTHM, p.CTHA, o.e[i].theta));
            // theta is the Bragg angle in radians, half of 2-theta, and the half-width is the root
            // of U tan^2 + V tan + W with the default U, V, W of Phase.
            const double t = std::tan(static_cast<double>(o.e[i].theta));
            EXPECT_NEAR(o.hwb[i], std::sqrt(0.01 * t * t - 0.005 * t + 0.002), 1E-5);
        }
    }
}

TEST(Fis7, NonPositiveHalfWidthStopsAtTheFirstEntry) {
    Phase p;
    // Every reflection now has zero width, so the angle in the message shows which entry is
    // checked first.
    p.UU = p.VV = p.WW = 0.0F;
    Out o = build(p, fresh());
    EXPECT_TRUE(o.stopped);
    const auto lines = lines_of(o.screen);
    ASSERT_GE(lines.size(), 3U);
    // The first entry after sorting is (0, 0, 1) at 22.2 degrees.
    char want[80];
    std::snprintf(want, sizeof want, "  ERROR: Fwhm at 2theta = %7.3f degree lower or equal zero.",
                  tt_cubic(4.0, 0, 0, 1, 1.54056));
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], want);
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
}

TEST(Fis7, AnEmptyWindowStopsBeforeSorting) {
    Phase p;
    p.XMIN = 10.0F;
    // The lowest reflection of the default cell lies at 22.2 degrees, well above this window.
    p.XMAX = 11.0F;
    Out o = build(p, fresh());
    EXPECT_TRUE(o.stopped);
    const auto lines = lines_of(o.screen);
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[lines.size() - 4], "");
    EXPECT_EQ(lines[lines.size() - 3], "  No reflections in the region  10.000 -   11.000");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
    EXPECT_EQ(o.screen.find("Number of reflections"), std::string::npos);
}

TEST(Fis7, AThirdPhaseOfFourHundredFindsRoomForTwoHundredAndStops) {
    for (int32_t imo : {0, 1}) {
        Phase p;
        p.IMO = imo;
        p.LAUE = 1;
        p.IORD = imo;
        p.q = {0.1234F, 0.2345F, 0.3456F};
        p.cell = {5.1F, 6.3F, 7.2F, 78, 85, 101};
        // XMAX between the 400th and 401st angle.
        Phase wide = p;
        // The wide run only serves to find the cut. Satellites add entries, so the modulated phase
        // passes 400 at a smaller angle, and the lower limit keeps the whole list within CAP.
        wide.XMAX = imo ? 62.0F : 100.0F;
        Out all = build(wide, fresh());
        ASSERT_FALSE(all.stopped);
        ASSERT_GT(all.nhkl, 400);
        // e[399] is the 400th entry. A limit halfway to the next angle admits exactly 400; the
        // assertion below checks that rounding it to float did not bring it down to the 400th.
        p.XMAX = static_cast<float>((all.e[399].two_theta() + all.e[400].two_theta()) / 2.0);
        ASSERT_LT(all.e[399].two_theta(), p.XMAX);

        Tab& T = fresh();
        int32_t IEND = 0;
        for (int ip = 1; ip <= 3; ++ip) {
            const int32_t IBEG = IEND + 1;
            // Taken before each build but compared only in the third pass, when the first 800
            // places hold the two finished phases.
            const std::vector<float> before(T.THETA.data(), T.THETA.data() + 800);
            // IBEG runs 1, 401, 801, so the room shrinks from 1000 to 600 to 200, and the third
            // phase of 400 cannot fit.
            Out o = build(p, T, IBEG, CAP - IBEG + 1);
            if (ip < 3) {
                ASSERT_FALSE(o.stopped) << ip;
                ASSERT_EQ(o.nhkl, 400) << ip;
                IEND += o.nhkl;
            } else {
                EXPECT_TRUE(o.stopped);
                EXPECT_NE(o.screen.find("  Too many reflections!!!"), std::string::npos);
                // The stop must come before any write past the end of the table, and the next
                // check asks the same for the angles of the earlier phases.
                EXPECT_TRUE(T.guards_intact(CAP));
                EXPECT_EQ(std::vector<float>(T.THETA.data(), T.THETA.data() + 800), before);
            }
        }
    }
}

TEST(Fis7, ShortWavelengthsKeepTheHighAngleReflections) {
    // Mo K-alpha and a synchrotron wavelength reach indices far beyond those
    // of Cu: every reflection of an orthorhombic P cell inside the window is
    // generated, the highest angles included, and none outside it.
    struct Case {
        float lambda, xmin, xmax;
    };
    const Case cases[] = {{0.70930F, 10.0F, 60.0F}, {0.4F, 5.0F, 38.0F}, {0.9F, 20.0F, 90.0F}};
    const double a = 5.1, b = 6.3, c = 7.7;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.lambda);
        Phase p;
        p.LAUE = 3;
        p.cell = {5.1F, 6.3F, 7.7F, 90, 90, 90};
        p.l1 = cs.lambda;
        p.XMIN = cs.xmin;
        p.XMAX = cs.xmax;
        Out o = build(p, fresh());
        ASSERT_FALSE(o.stopped) << o.screen;
        int want = 0;
        double highest = 0.0;
        // One octant is enough for this Laue group. The largest index in reach is 12, for l at 0.4
        // and 38 degrees: 2 x 7.7 x sin(19) / 0.4 = 12.5.
        for (int h = 0; h <= 40; ++h)
            for (int k = 0; k <= 40; ++k)
                for (int l = 0; l <= 40; ++l) {
                    const double s = std::sqrt(h * h / (a * a) + k * k / (b * b) + l * l / (c * c)) * cs.lambda / 2.0;
                    // A sine of 1 or more has no angle within reach; leaving here keeps asin from
                    // returning a NaN that would pass both window tests below.
                    if (s >= 1.0) continue;
                    const double t = 2.0 * std::asin(s) * 180.0 / M_PI;
                    if (t < cs.xmin + 1E-3 || t > cs.xmax - 1E-3) continue;
                    ++want;
                    highest = std::max(highest, t);
                    bool has = false;
                    for (const Entry& e : o.e) has = has || (e.h == h && e.k == k && e.l == l && e.iq == 1);
                    EXPECT_TRUE(has) << h << " " << k << " " << l << " at " << t;
                }
        EXPECT_GT(want, 150);
        // Equality also rules out surplus entries, outside the window or listed twice. It relies
        // on no reflection of these cells falling in the 0.001 degree margins.
        EXPECT_EQ(static_cast<int>(o.e.size()), want);
        ASSERT_FALSE(o.e.empty());
        // The list is sorted, so its last entry must be the highest angle found by the direct
        // search.
        EXPECT_NEAR(o.e.back().theta * TTH_DEG, highest, 1E-3);
    }
}

TEST(Fis7, TheOriginIsNeverAReflection) {
    // A window that starts at 2-theta 0 (a second wavelength of 1E30 takes
    // the start to (l1 / l2)^2 x XMIN = 0; so does a pattern from 0): the
    // origin of reciprocal space has no Bragg angle, in the main list and
    // among the satellites, while the first satellites (0 0 0 +-1), which
    // lie at the wave vector, stay.
    struct Case {
        int32_t IMO;
        float l2, xmin;
    };
    for (const Case& c : {Case{0, 1.0E30F, 10.0F}, Case{0, 0.0F, 0.0F}, Case{1, 1.0E30F, 10.0F}, Case{1, 0.0F, 0.0F}}) {
        SCOPED_TRACE(std::to_string(c.IMO) + " " + std::to_string(c.l2) + " " + std::to_string(c.xmin));
        Phase p;
        p.IMO = c.IMO;
        // Order 0 for the plain phase and 1 for the modulated one, so the satellites looked for
        // below are the first-order ones.
        p.IORD = c.IMO;
        p.q = {0.1234F, 0.2345F, 0.3456F};
        p.l2 = c.l2;
        p.XMIN = c.xmin;
        p.XMAX = 40.0F;
        Out o = build(p, fresh());
        ASSERT_FALSE(o.stopped) << o.screen;
        ASSERT_FALSE(o.e.empty());
        int first_satellites = 0;
        for (const Entry& e : o.e) {
            // m tells the origin from its satellites: both have h = k = l = 0, but only the entry
            // with m = 0 is forbidden.
            EXPECT_FALSE(e.h == 0 && e.k == 0 && e.l == 0 && e.m == 0) << "at 2-theta " << e.two_theta();
            EXPECT_GT(e.theta, 0.0F) << e.h << " " << e.k << " " << e.l << " " << e.m;
            if (e.h == 0 && e.k == 0 && e.l == 0 && e.m != 0) ++first_satellites;
        }
        if (c.IMO == 1) {
            // Guards against dropping everything at h = k = l = 0 along with the origin.
            EXPECT_GT(first_satellites, 0);
        }
    }
}
