#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/eich.h"
#include "data_testutil.h"
#include "textio/layout.h"

using namespace korvan;
using namespace data_test;

namespace {

struct Scale {
    Array<float, limits::NEZ + 1> TH_OBS, TH_CAL;  // one element beyond the capacity, watched
    int32_t NEICH = -1;
    Text<70> TITLE;
    Outcome out;
};

std::unique_ptr<Scale> read_scale(const std::string& path) {
    auto s = std::make_unique<Scale>();
    s->TH_OBS(limits::NEZ + 1) = -7.0F;
    s->TH_CAL(limits::NEZ + 1) = -7.0F;
    V1<float> obs(s->TH_OBS.data(), {limits::NEZ}, limits::NEZ);
    V1<float> cal(s->TH_CAL.data(), {limits::NEZ}, limits::NEZ);
    Text<80> name(path);
    s->out = capture([&] { EICHINP(2, name, s->TITLE, obs, cal, s->NEICH, limits::NEZ); });
    return s;
}

// Calibrates the angles X and the regions R with the pairs (reference, observed).
struct Calib {
    std::vector<float> the;
    std::vector<std::pair<float, float>> excl;
    Outcome out;
};

Calib calibrate(const std::vector<std::pair<float, float>>& pairs, std::vector<float> the,
                std::vector<std::pair<float, float>> excl = {}) {
    Array<float, limits::NEZ> TH_OBS, TH_CAL;
    int32_t NEICH = 0;
    for (auto [cal, obs] : pairs) {
        ++NEICH;
        TH_CAL(NEICH) = cal;
        TH_OBS(NEICH) = obs;
    }
    Array<float, 2, limits::IEZ> EXCL;
    int32_t IEXCL = 0;
    for (auto [a, b] : excl) {
        ++IEXCL;
        EXCL(1, IEXCL) = a;
        EXCL(2, IEXCL) = b;
    }
    auto THE = std::make_unique<Array<float, limits::IDZ>>();
    int32_t IZAHL = 0;
    for (float x : the) (*THE)(++IZAHL) = x;
    Calib c;
    c.out = capture([&] { EICH(TH_OBS, TH_CAL, NEICH, limits::NEZ, EXCL, IEXCL, limits::IEZ, *THE, IZAHL, limits::IDZ); });
    for (int32_t i = 1; i <= IZAHL; ++i) c.the.push_back((*THE)(i));
    for (int32_t i = 1; i <= IEXCL; ++i) c.excl.emplace_back(EXCL(1, i), EXCL(2, i));
    return c;
}

}  // namespace

TEST(ScaleFile, TitleAndPairs) {
    auto s = read_scale(file_with("s.scl", "Silicon standard\n28.44 28.40\n47.30, 47.25\n\n56.12 56.10\n"));
    ASSERT_FALSE(s->out.stopped) << s->out.message;
    EXPECT_EQ(s->NEICH, 3);
    EXPECT_EQ(s->TITLE, "Silicon standard");
    EXPECT_FLOAT_EQ(s->TH_CAL(1), 28.44F);
    EXPECT_FLOAT_EQ(s->TH_OBS(1), 28.40F);
    EXPECT_FLOAT_EQ(s->TH_OBS(3), 56.10F);
    EXPECT_EQ(s->out.lines, std::vector<std::string>{"  Number of reflections =    3"});
    auto e = read_scale(file_with("e.scl", "title only\n"));
    EXPECT_FALSE(e->out.stopped);
    EXPECT_EQ(e->NEICH, 0);
}

TEST(ScaleFile, Errors) {
    struct Case {
        const char* name;
        std::string text;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"not a number", "t\n28.44 x\n"}, Case{"cut short", "t\n28.44 28.40\n30\n"}}) {
        SCOPED_TRACE(c.name);
        auto s = read_scale(file_with("x.scl", c.text));
        EXPECT_TRUE(s->out.stopped);
        EXPECT_EQ(s->out.message, "Error reading SCALE file");
        EXPECT_FALSE(IS_OPEN(2));
    }
    auto m = read_scale("/nonexistent/korvan/x.scl");
    EXPECT_EQ(m->out.message, "Cannot open SCALE file");
}

TEST(ScaleFile, MoreThanCapacityStopsAndNeverStoresBeyond) {
    std::string t = "t\n";
    for (int i = 1; i <= limits::NEZ + 5; ++i) t += std::to_string(i) + " " + std::to_string(i) + ".01\n";
    std::string path = file_with("big.scl", t);
    auto s = read_scale(path);
    ASSERT_TRUE(s->out.stopped);
    EXPECT_EQ(s->out.message, "More than 200 reflections in SCALE file " + path);
    EXPECT_EQ(s->TH_OBS(limits::NEZ + 1), -7.0F);
    EXPECT_EQ(s->TH_CAL(limits::NEZ + 1), -7.0F);
    EXPECT_FLOAT_EQ(s->TH_CAL(limits::NEZ), 200.0F);
    // Exactly the capacity is fine.
    std::string ok = "t\n";
    for (int i = 1; i <= limits::NEZ; ++i) ok += std::to_string(i) + " " + std::to_string(i) + ".01\n";
    auto f = read_scale(file_with("full.scl", ok));
    EXPECT_FALSE(f->out.stopped) << f->out.message;
    EXPECT_EQ(f->NEICH, limits::NEZ);
}

TEST(ScaleFile, ObservedAnglesMustAscend) {
    for (const char* pairs : {"20 20.1\n40 39.9\n30 30.5\n", "20 20.1\n40 20.1\n"}) {
        SCOPED_TRACE(pairs);
        std::string path = file_with("o.scl", std::string("t\n") + pairs);
        auto s = read_scale(path);
        ASSERT_TRUE(s->out.stopped);
        EXPECT_EQ(s->out.message.substr(0, 28), "Observed angle of reflection");
        EXPECT_NE(s->out.message.find(" does not exceed the one before it in SCALE file " + path), std::string::npos);
    }
}

TEST(Calibration, NoPairsChangesNothing) {
    Calib c = calibrate({}, {10.0F, 20.0F}, {{12.0F, 13.0F}});
    std::vector<std::string> want = {"  WARNING: Number of scale data equal zero",
                                     "           Scaling on standards not possible"};
    EXPECT_EQ(c.out.lines, want);
    EXPECT_EQ(c.the, (std::vector<float>{10.0F, 20.0F}));
    EXPECT_EQ(c.excl[0].first, 12.0F);
}

TEST(Calibration, OnePairShiftsEverything) {
    Calib c = calibrate({{28.44F, 28.40F}}, {10.0F, 28.4F, 90.0F}, {{30.0F, 31.0F}, {50.0F, 52.5F}});
    const float D = 28.44F - 28.40F;
    EXPECT_EQ(c.the[0], 10.0F + D);
    EXPECT_EQ(c.the[1], 28.4F + D);
    EXPECT_EQ(c.the[2], 90.0F + D);
    EXPECT_EQ(c.excl[0].first, 30.0F + D);
    EXPECT_EQ(c.excl[1].second, 52.5F + D);
    EXPECT_NEAR(c.the[0], 10.04F, 1e-5);
    EXPECT_TRUE(c.out.lines.empty());
}

TEST(Calibration, TwoPairsExtendTheirLineBothWays) {
    Calib c = calibrate({{20.0F, 20.1F}, {40.0F, 39.9F}}, {10.0F, 20.1F, 30.0F, 39.9F, 50.0F}, {{10.0F, 50.0F}});
    std::vector<std::string> want = {"    9.7980", "   20.0000", "   30.0000", "   40.0000", "   50.2020"};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(FMT_F(c.the[i], 10, 4), want[i]) << i;
    EXPECT_EQ(FMT_F(c.excl[0].first, 10, 4), "    9.7980");
    EXPECT_EQ(FMT_F(c.excl[0].second, 10, 4), "   50.2020");
}

TEST(Calibration, EachAngleUsesItsSegmentOnce) {
    // Three pairs, angles from 10 to 45: up to 39.9 the line through the
    // first two pairs, above it the line through the last two.  The values
    // were worked out from the two lines by hand (to 5 decimals).
    std::vector<float> x;
    for (int i = 0; i <= 35; ++i) x.push_back(10.0F + static_cast<float>(i));
    x.push_back(39.9F);
    const double want[] = {9.79798,  10.80808, 11.81818, 12.82828, 13.83838, 14.84848, 15.85859, 16.86869,
                           17.87879, 18.88889, 19.89899, 20.90909, 21.91919, 22.92929, 23.93939, 24.94949,
                           25.95960, 26.96970, 27.97980, 28.98990, 30.00000, 31.01010, 32.02020, 33.03030,
                           34.04040, 35.05051, 36.06061, 37.07071, 38.08081, 39.09091, 40.09852, 41.08374,
                           42.06897, 43.05419, 44.03941, 45.02463, 40.00000};
    Calib c = calibrate({{20.0F, 20.1F}, {40.0F, 39.9F}, {60.0F, 60.2F}}, x, {{39.9F, 45.0F}, {5.0F, 70.0F}});
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(c.the[i], want[i], 2e-5) << x[i];
    // Excluded limits: 39.9 itself takes the segment above it; 5 and 70 the outer ones.
    EXPECT_NEAR(c.excl[0].first, 40.00000, 2e-5);
    EXPECT_NEAR(c.excl[0].second, 45.02463, 2e-5);
    EXPECT_NEAR(c.excl[1].first, 4.74747, 2e-5);
    EXPECT_NEAR(c.excl[1].second, 69.65517, 2e-5);
}

TEST(Silicon, LatticeConstant) {
    struct Case {
        float T;
        const char* a;  // F9.5
        bool message;
    };
    for (Case c : {Case{295.0F, "  5.43103", false}, Case{180.0F, "  5.42984", false}, Case{179.0F, "  5.42983", false},
                   Case{5.0F, "  5.42983", false}, Case{0.0F, "  5.42983", false}, Case{2000.0F, "  5.43090", true},
                   Case{-1.0F, "  5.43090", true}, Case{1500.0F, "  5.45741", false}, Case{1500.5F, "  5.43090", true}}) {
        SCOPED_TRACE(c.T);
        float a = 0.0F;
        Outcome o = capture([&] { a = SILAT(c.T); });
        EXPECT_EQ(FMT_F(a, 9, 5), c.a);
        if (c.message) {
            EXPECT_EQ(o.lines, (std::vector<std::string>{"", "  Temperature out of range"}));
        } else {
            EXPECT_TRUE(o.lines.empty());
        }
    }
    // Table points and the interpolation between them.
    EXPECT_FLOAT_EQ(SILAT(100.0F), 5.429699F);
    EXPECT_FLOAT_EQ(SILAT(175.0F), (0.5429785F + 0.5F * (0.54298383F - 0.5429785F)) * 10.0F);
    EXPECT_FLOAT_EQ(SILAT(5.0F), 5.429833F);
}

TEST(Silicon, ExpansionLawIntegratedNumerically) {
    // From 180 to 1500 K the lattice constant follows the expansion
    // coefficient 3.725 (1 - exp(-0.00588 (T - 124))) + 0.0005548 T, in 1e-6
    // per kelvin, from 5.430741 at 273.2 K; these values come from a
    // numerical integration of the coefficient (Simpson's rule), not from
    // the integrated form the routine uses.
    struct Point {
        float T;
        double a;
    };
    for (Point p : {Point{180.0F, 5.4298363}, Point{250.0F, 5.4304625}, Point{273.2F, 5.4307410},
                    Point{295.0F, 5.4310285}, Point{400.0F, 5.4326827}, Point{600.0F, 5.4365605},
                    Point{900.0F, 5.4431337}, Point{1200.0F, 5.4501219}, Point{1500.0F, 5.4574059}})
        EXPECT_NEAR(SILAT(p.T), p.a, 2e-6) << p.T;
}

TEST(Silicon, Yskal) {
    EXPECT_FLOAT_EQ(YSKAL(100.0F, 300.0F, 20.0F, 40.0F, 30.0F), 200.0F);
    EXPECT_FLOAT_EQ(YSKAL(1.0F, 2.0F, 0.0F, 1.0F, 3.0F), 4.0F);
}

TEST(Silicon, EveryNodeOfTheTableToItsOwnPrecision) {
    // The table as printed, in nanometres, with the number of decimals each
    // entry carries; below 180 K the value at a node is the node's own.
    struct Node {
        float T;
        const char* a;
    };
    const Node nodes[] = {
        {10, "0.5429833"}, {20, "0.5429833"}, {30, "0.5429832"},  {40, "0.5429826"},  {50, "0.5429813"},
        {60, "0.5429794"}, {70, "0.5429771"}, {80, "0.5429745"},  {90, "0.542972"},   {100, "0.5429699"},
        {110, "0.5429684"}, {120, "0.5429675"}, {130, "0.5429678"}, {140, "0.5429689"}, {150, "0.5429711"},
        {160, "0.5429743"}, {170, "0.5429785"},
    };
    for (const Node& n : nodes) {
        SCOPED_TRACE(n.T);
        const std::string a = n.a;
        const int decimals = static_cast<int>(a.size() - a.find('.') - 1);
        const double want = std::stod(a) * 10.0;
        // Half a unit of the last decimal given, in angstrom.
        const double tol = 0.5 * std::pow(10.0, -decimals) * 10.0;
        EXPECT_NEAR(SILAT(n.T), want, tol);
    }
    // Just above each node the line to the next node starts: a slip in
    // which interval is used shows here, away from the nodes themselves.
    for (size_t i = 0; i + 1 < std::size(nodes); ++i) {
        const double a0 = std::stod(nodes[i].a) * 10.0, a1 = std::stod(nodes[i + 1].a) * 10.0;
        const float T = nodes[i].T + 2.5F;
        EXPECT_NEAR(SILAT(T), a0 + 0.25 * (a1 - a0), 2e-6) << T;
    }
    // The last two entries (180 and 190 K) lie in the range of the
    // expansion law, which agrees with them to five decimals.
    EXPECT_NEAR(SILAT(180.0F), 5.4298383, 5e-6);
    EXPECT_NEAR(SILAT(179.0F), 5.429785 + 0.9 * (5.4298383 - 5.429785), 2e-6);
}

TEST(ScaleFile, ReferenceAnglesMustAscend) {
    // Descending reference angles would turn the measured angles round.
    for (const char* pairs : {"40 20.1\n20 39.9\n", "20 20.1\n40 30.0\n40 39.9\n"}) {
        SCOPED_TRACE(pairs);
        std::string path = file_with("r.scl", std::string("t\n") + pairs);
        auto s = read_scale(path);
        ASSERT_TRUE(s->out.stopped);
        EXPECT_EQ(s->out.message.substr(0, 29), "Reference angle of reflection");
        EXPECT_NE(s->out.message.find(" does not exceed the one before it in SCALE file " + path), std::string::npos);
    }
}
