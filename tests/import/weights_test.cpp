// korvan-import: normalised counts (not whole numbers, no standard
// deviations of their own) are found, warned about and, when asked, weighted
// with the scale the user gives or the one the data's scatter suggests.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "import_testutil.h"
#include "weights.h"

using namespace import_test;
using namespace korvan_import;

namespace {

// Poisson counts of a pattern (a slowly varying background with a sharp
// peak every 200 points) divided by K: what a monitor normalisation gives.
std::vector<double> normalised_pattern(double K, size_t n, unsigned stream) {
    std::mt19937 gen(stream);
    std::vector<double> y;
    for (size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        const double off = static_cast<double>(i % 200) - 100.0;
        const double mu = 200.0 + 300.0 * std::pow(std::sin(x / 700.0), 2) + 3000.0 * std::exp(-off * off / 16.0);
        std::poisson_distribution<long> counts(mu * K);
        y.push_back(static_cast<double>(counts(gen)) / K);
    }
    return y;
}

std::string xy_text(const std::vector<double>& y) {
    std::ostringstream o;
    o.precision(10);
    for (size_t i = 0; i < y.size(); ++i) o << 10.0 + 0.02 * static_cast<double>(i) << " " << y[i] << "\n";
    return o.str();
}

}  // namespace

TEST(NormalisedCounts, FoundByAValueThatIsNoWholeNumber) {
    EXPECT_FALSE(normalised_counts({100, 0, 3, -4, 1e7}));
    EXPECT_TRUE(normalised_counts({100, 2.25, 3}));
    EXPECT_TRUE(normalised_counts({-0.5}));
    EXPECT_FALSE(normalised_counts({}));
}

TEST(NormalisedCounts, ScaledSigmaIsThatOfTheCountedEvents) {
    // 100 at 4 events a unit: 400 events, sigma 20 events = 5 units.
    EXPECT_DOUBLE_EQ(scaled_sigma(100, 4), 5.0);
    EXPECT_DOUBLE_EQ(scaled_sigma(0, 4), 0.25);
    EXPECT_DOUBLE_EQ(scaled_sigma(2.25, 1), 1.5);
    EXPECT_DOUBLE_EQ(scaled_sigma(-9, 0.25), 6.0);
}

TEST(NormalisedCounts, ScatterGivesTheCountsPerUnit) {
    struct Case {
        double K;
        unsigned stream;
    };
    for (const Case c : {Case{7.3, 1}, Case{0.5, 2}, Case{40, 3}, Case{1000, 4}}) {
        auto e = counts_per_unit(normalised_pattern(c.K, 4000, c.stream));
        ASSERT_TRUE(e.has_value()) << c.K;
        EXPECT_NEAR(*e / c.K, 1.0, 0.12) << c.K;
    }
    EXPECT_FALSE(counts_per_unit(std::vector<double>(15, 3.5)).has_value());
    EXPECT_FALSE(counts_per_unit(std::vector<double>(100, 0.0)).has_value());
}

TEST(NormalisedCounts, WarnedAboutAndWeightedAsAsked) {
    fs::path d = scratch("normalised");
    const double K = 7.3;
    const auto y = normalised_pattern(K, 1000, 5);
    put(d / "n.xy", xy_text(y));
    // Default: sqrt(count), a warning with the estimate, the DAT file as
    // korvan reads it.
    Outcome r = run_import(d, {"n.xy", "n.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("korvan-import: warning: n.xy: the counts are not whole numbers", 0), 0U) << r.err;
    EXPECT_NE(r.err.find("counted events per unit (--counts-per-unit "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("standard deviations: from the counts, which are normalised"), std::string::npos) << r.out;
    DatRead a = read_dat((d / "n.dat").string());
    ASSERT_EQ(a.IZAHL, 1000);
    for (int32_t k : {1, 100, 500}) EXPECT_FLOAT_EQ((*a.GEW)(k), static_cast<float>(y[k - 1])) << k;
    // --quiet keeps the warning.
    r = run_import(d, {"-q", "n.xy", "n.dat"});
    EXPECT_NE(r.err.find("warning"), std::string::npos);
    // A scale given: variance = count / K, no warning.
    r = run_import(d, {"--counts-per-unit", "4", "n.xy", "n4.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("standard deviations: sqrt(count / 4) (--counts-per-unit)"), std::string::npos) << r.out;
    DatRead b = read_dat((d / "n4.dat").string());
    for (int32_t k : {1, 100, 500}) EXPECT_NEAR((*b.GEW)(k), y[k - 1] / 4.0, 1e-5 * y[k - 1]) << k;
    // auto: the estimate, near the true K.
    r = run_import(d, {"-k", "auto", "n.xy", "na.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    DatRead c = read_dat((d / "na.dat").string());
    EXPECT_NEAR(y[99] / (*c.GEW)(100) / K, 1.0, 0.2);
    // Raw counts: no warning.
    put(d / "raw.xy", "10 100\n10.02 0\n10.04 7\n");
    r = run_import(d, {"raw.xy", "raw.dat"});
    EXPECT_EQ(r.err, "");
    // The file's own standard deviations are not replaced.
    put(d / "own.xy", "10 100.5 7\n10.02 0.5 0.5\n10.04 2.25 3\n");
    r = run_import(d, {"own.xy", "own.dat"});
    EXPECT_EQ(r.err, "");
    r = run_import(d, {"-k", "4", "own.xy", "own4.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--counts-per-unit is for counts without standard deviations"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "own4.dat"));
    // Too few points to estimate.
    put(d / "few.xy", "10 1.5\n11 2.5\n");
    r = run_import(d, {"-k", "auto", "few.xy", "few.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("too few points"), std::string::npos) << r.err;
    for (const std::string bad : {"0", "-2", "x", "inf"}) {
        r = run_import(d, {"-k", bad, "n.xy", "bad.dat"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("-k wants a number"), std::string::npos) << r.err;
    }
}
