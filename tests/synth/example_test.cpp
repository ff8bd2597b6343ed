// The shipped example: its files are what the generator writes from the
// example's definition, its refined cells agree with the values the pattern
// was made from, and a second run, started from the rewritten INPUT file and
// the intensity files, begins near the solution and converges in fewer cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth/example_def.h"
#include "synth/runcase.h"

namespace {

namespace fs = std::filesystem;

// The direct cells of the final listing, phase after phase: (value, standard deviation).
std::vector<std::pair<double, double>> listed_cells(const std::string& screen) {
    std::vector<std::pair<double, double>> v;
    const char* keys[] = {"  A     = ", "  B     = ", "  C     = "};
    auto lines = korvan_test::lines_of(screen);
    bool in_listing = false;
    for (const auto& l : lines) {
        if (l.find("New parameters, shifts and standard deviations:") != std::string::npos) in_listing = true;
        if (!in_listing) continue;
        for (const char* k : keys)
            if (l.rfind(k, 0) == 0) {
                std::istringstream in(l.substr(10));
                double a, s;
                in >> a >> s;
                v.push_back({a, s});
            }
    }
    return v;
}

TEST(Example, ShippedFilesAreTheGeneratorsOwn) {
    for (const auto& [name, text] : synth_example::example_files())
        EXPECT_EQ(korvan_test::read_file(fs::path(KORVAN_EXAMPLES_DIR) / name), text)
            << name << " differs: rewrite the example with make_example";
}

TEST(Example, RefinesToTheTrueCellsAndRestartsNearThem) {
    fs::path dir = korvan_test::scratch_dir("example");
    for (const char* f : {"example.inp", "example.dat"})
        fs::copy_file(fs::path(KORVAN_EXAMPLES_DIR) / f, dir / f);
    auto first = korvan_test::run_korvan(dir, {"example.inp"});
    synth_run::Outcome o1;
    o1.run = first;
    synth_run::read_screen(o1);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_NE(first.out.find("Creating a new INPUT file."), std::string::npos) << first.out;

    auto x = synth_example::example();
    std::vector<double> truth;
    for (const auto& p : x.truth) truth.insert(truth.end(), {p.cell.a, p.cell.b, p.cell.c});
    auto cells = listed_cells(first.out);
    ASSERT_EQ(cells.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_GT(cells[i].second, 0) << "cell length " << i;
        // Within three standard deviations (the listing prints six decimals).
        EXPECT_NEAR(cells[i].first, truth[i], 3 * cells[i].second + 2e-6) << "cell length " << i;
    }

    // The second run reads the intensity files and the rewritten INPUT file.
    for (const char* f : {"quartz.int", "rutile.int", "example.bak"}) ASSERT_TRUE(fs::exists(dir / f)) << f;
    auto second = korvan_test::run_korvan(dir, {"example.inp"});
    ASSERT_EQ(second.status, 0) << second.out;
    synth_run::Outcome o2;
    o2.run = second;
    synth_run::read_screen(o2);
    EXPECT_NE(second.out.find("Reflection data:"), std::string::npos);
    EXPECT_TRUE(o2.forced) << "the second run did not converge";
    EXPECT_LT(o2.cycles, o1.cycles);
    auto cells2 = listed_cells(second.out);
    ASSERT_EQ(cells2.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i)
        EXPECT_NEAR(cells2[i].first, truth[i], 3 * cells2[i].second + 2e-6) << "cell length " << i;
    // Its first cycle already fits as well as the first run's last.
    EXPECT_LT(o2.first_rwp, 1.05 * o1.rwp);
}

}  // namespace
