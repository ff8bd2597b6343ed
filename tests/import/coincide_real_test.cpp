// The measured R-3 pattern of the shared real data (1517474.cif, neutrons,
// 5 to 90 degrees): reflections that always lie at the same angle, among
// them the pairs (h, k, l) and (h, k, -l) of the Laue class 3bar, are
// refined once; no cycle meets a singular matrix and no intensity is
// shared out between twins as +x and -x.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "import_testutil.h"
#include "testutil.h"

namespace {

struct Record {
    int h = 0, k = 0, l = 0, code = -1;
    double inten = 0, sigma = 0;
};

// 1/d^2 of (h, k, l) in a hexagonal cell a, c.
double inv_d2(double a, double c, int h, int k, int l) {
    return 4.0 / 3.0 * (h * h + h * k + k * k) / (a * a) + double(l * l) / (c * c);
}

}  // namespace

TEST(RealPatterns, TrigonalTwinsOfTheR3PatternAreRefinedOnce) {
    KORVAN_NEEDS_REALDATA();
    const auto d = import_test::scratch("r3_twins");
    const auto o = import_test::run_import(d, {"-q", "--range", "5,90", import_test::instrument("1517474.cif"), "r3.dat"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The published cell (Zn2(dobdc), R-3 on hexagonal axes); intensities,
    // zeropoint and background refined.
    korvan_test::write_file(d / "r3.inp",
                            "TIT> Zn2(dobdc), R-3, neutrons, 5 to 90 degrees\n"
                            "COD> 5 6 0 0 0 0 0 1 0\n"
                            "FIT> 3 0.1 1 1 1 1 1 1 1 1\n"
                            "DAT> r3.dat\n"
                            "BAC> 600 0 0 0 0 0\n"
                            "WVL> 2.0785 0 0\n"
                            "THE> 5 90 0 0 0\n"
                            "COR> 10 0 0 0\n"
                            "GLB> 1 0 0 1 1 1 0 0 0 0\n"
                            "PHS> Zn R 6 0 0 100\n"
                            "SPG> R,3B,,,H\n"
                            "INT> zn.int\n"
                            "MET> 25.9292 25.9292 6.7962 90 90 120\n"
                            "PRO> 0.3 0 0\n"
                            "HWB> 0.1 -0.1 0.1\n"
                            "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n");
    const auto r = korvan_test::run_korvan(d, {"r3.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("singular"), std::string::npos) << r.out;

    // Sets of reflections at the same angle in two unrelated hexagonal cells.
    std::map<std::pair<long, long>, std::vector<Record>> sets;
    const auto lines = korvan_test::lines_of(korvan_test::read_file(d / "zn.int"));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        Record rec;
        int no, comp, mult;
        double tth, lopo;
        if (!(in >> no >> comp >> rec.h >> rec.k >> rec.l >> mult >> tth >> lopo >> rec.inten >> rec.sigma >> rec.code))
            continue;
        const auto key = std::make_pair(std::lround(1e9 * inv_d2(25.9292, 6.7962, rec.h, rec.k, rec.l)),
                                        std::lround(1e9 * inv_d2(7.31, 19.7, rec.h, rec.k, rec.l)));
        sets[key].push_back(rec);
    }
    ASSERT_GT(sets.size(), 100U);
    int twins = 0;
    for (const auto& [key, recs] : sets) {
        int refined = 0;
        for (const Record& rec : recs) {
            if (rec.code == 1) {
                ++refined;
            } else {
                EXPECT_EQ(rec.inten, 0.0) << rec.h << " " << rec.k << " " << rec.l;
                EXPECT_EQ(rec.sigma, 0.0) << rec.h << " " << rec.k << " " << rec.l;
            }
        }
        EXPECT_EQ(refined, 1) << recs.front().h << " " << recs.front().k << " " << recs.front().l;
        twins += recs.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(twins, 90) << "the pattern has its always-coinciding pairs";
}
