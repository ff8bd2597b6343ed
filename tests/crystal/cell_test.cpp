// Cell geometry against an independent oracle (gemmi, double precision;
// fixtures/cell_oracle.txt from make_cell_oracle.py) and the worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/cell.h"

using namespace korvan;

namespace {

struct OracleCell {
    std::string name;
    // The layout of cellr is that of CELLR: 1 to 3 the reciprocal lengths, 4 to 6 the cosines of
    // the reciprocal angles, 7 to 12 the metric coefficients, 13 the reciprocal volume. stdd holds
    // deviations of the reciprocal constants, delta and dvol the resulting ones of the direct
    // cell.
    double cell[6], stdd[6], cellr[13], d2[7], delta[6], vol, dvol;
};

struct Oracle {
    // The indices lie flat, three to a reflection. The 21 numbers are the seven reflections to
    // which d2 belongs, the same for all cells.
    std::vector<int> hkl;
    std::vector<OracleCell> cells;
};

// Reading ends at the first item that is not a number, without an error. The caller has to check
// the count.
std::vector<double> numbers(const std::string& line) {
    std::istringstream s(line);
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    return v;
}

const Oracle& oracle() {
    // The file is read once, at the first call, and the tests share the result.
    static Oracle o = [] {
        Oracle r;
        std::ifstream f(std::string(KORVAN_TEST_DIR) + "/fixtures/cell_oracle.txt");
        std::string line;
        std::getline(f, line);  // heading
        std::getline(f, line);
        std::istringstream h(line.substr(4));
        int i;
        while (h >> i) r.hkl.push_back(i);
        while (std::getline(f, line)) {
            OracleCell c;
            c.name = line;
            // Takes one line for each call, so the calls below must keep the order of the file. A
            // wrong count is reported under the name of the cell, and the copy stops at the
            // shorter of the two lengths so that dst is not overrun.
            auto get = [&](double* dst, size_t n) {
                std::getline(f, line);
                auto v = numbers(line);
                EXPECT_EQ(v.size(), n) << c.name;
                for (size_t k = 0; k < n && k < v.size(); ++k) dst[k] = v[k];
            };
            get(c.cell, 6);
            get(c.stdd, 6);
            get(c.cellr, 13);
            get(c.d2, 7);
            get(c.delta, 6);
            double vv[2];
            get(vv, 2);
            c.vol = vv[0];
            c.dvol = vv[1];
            r.cells.push_back(c);
        }
        return r;
    }();
    return o;
}

void near_rel(double got, double want, double rel, double abs, const std::string& what) {
    // The absolute part keeps the tolerance above zero where the expected value is 0, as for the
    // cosine of a right angle.
    EXPECT_NEAR(got, want, rel * std::fabs(want) + abs) << what;
}

}  // namespace

TEST(CellOracle, FixtureHoldsAllCells) {
    // The other oracle tests loop over the cells and would pass without checking anything if the
    // list were empty, so the counts are fixed here.
    EXPECT_EQ(oracle().hkl.size(), 21U);
    EXPECT_EQ(oracle().cells.size(), 8U);
}

TEST(CellOracle, ReziMatchesReciprocalCellAndMetric) {
    for (const auto& c : oracle().cells) {
        Array<float, 6> CELLD;
        Array<float, 13> CELLR;
        for (int i = 1; i <= 6; ++i) CELLD(i) = static_cast<float>(c.cell[i - 1]);
        REZI(CELLD, CELLR);
        for (int i = 1; i <= 13; ++i) {
            near_rel(CELLR(i), c.cellr[i - 1], 2e-6, 2e-7, c.name + " CELLR(" + std::to_string(i) + ")");
        }
        // 1/d^2 from the metric coefficients.
        for (int n = 0; n < 7; ++n) {
            const double h1 = oracle().hkl[3 * n], h2 = oracle().hkl[3 * n + 1], h3 = oracle().hkl[3 * n + 2];
            // The mixed coefficients already contain the factor 2 and are ordered by the index
            // that is absent: 10 goes with h2*h3, 11 with h1*h3, 12 with h1*h2.
            double d2 = CELLR(7) * h1 * h1 + CELLR(8) * h2 * h2 + CELLR(9) * h3 * h3 + CELLR(10) * h2 * h3 +
                        CELLR(11) * h1 * h3 + CELLR(12) * h1 * h2;
            near_rel(d2, c.d2[n], 1e-5, 1e-7, c.name + " 1/d^2 #" + std::to_string(n));
        }
    }
}

TEST(CellOracle, DirectReturnsTheStartingCellAndPropagatesErrors) {
    for (const auto& c : oracle().cells) {
        Array<float, 6> CELLD, BACK, STDD, DELTA;
        Array<float, 13> CELLR;
        for (int i = 1; i <= 6; ++i) {
            CELLD(i) = static_cast<float>(c.cell[i - 1]);
            STDD(i) = static_cast<float>(c.stdd[i - 1]);
        }
        REZI(CELLD, CELLR);
        // Neither result can be negative, so a -1 left over would show that DIRECT did not set it.
        float VOL = -1, DVOL = -1;
        DIRECT(CELLR, STDD, BACK, DELTA, VOL, DVOL);
        for (int i = 1; i <= 3; ++i) near_rel(BACK(i), c.cell[i - 1], 5e-6, 0, c.name + " length");
        for (int i = 4; i <= 6; ++i) EXPECT_NEAR(BACK(i), c.cell[i - 1], 2e-4) << c.name << " angle " << i;
        for (int i = 1; i <= 6; ++i) {
            near_rel(DELTA(i), c.delta[i - 1], 2e-3, 1e-7, c.name + " DELTA(" + std::to_string(i) + ")");
        }
        near_rel(VOL, c.vol, 1e-5, 0, c.name + " VOL");
        near_rel(DVOL, c.dvol, 2e-3, 1e-7, c.name + " DVOL");
    }
}

TEST(Cell, CubicWorkedValues) {
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    for (int i = 1; i <= 3; ++i) CELLD(i) = 5.43F;
    for (int i = 4; i <= 6; ++i) CELLD(i) = 90.0F;
    REZI(CELLD, CELLR);
    // 1/5.43 = 0.184162, its square is 0.0339157 and its cube 0.00624598. The cosines and mixed
    // terms vanish at right angles.
    const double want[13] = {0.184162, 0.184162, 0.184162, 0, 0, 0, 0.0339157, 0.0339157, 0.0339157, 0, 0, 0,
                             0.00624598};
    for (int i = 1; i <= 13; ++i) EXPECT_NEAR(CELLR(i), want[i - 1], 1e-6) << i;
    EXPECT_NEAR(1.0 / CELLR(13), 160.103, 1e-3);
}

TEST(Cell, HexagonalReciprocalGamma) {
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    const float cell[6] = {4.913F, 4.913F, 5.405F, 90, 90, 120};
    for (int i = 1; i <= 6; ++i) CELLD(i) = cell[i - 1];
    REZI(CELLD, CELLR);
    EXPECT_NEAR(CELLR(6), 0.5, 1e-6);
    EXPECT_GT(CELLR(12), 0.0F);
    // With gamma* = 60 degrees and a* = b*, the term 2 a* b* cos(gamma*) equals a* squared, which
    // is CELLR(7).
    EXPECT_NEAR(CELLR(12), CELLR(7), 1e-6 * CELLR(7));
    EXPECT_NEAR(CELLR(4), 0.0, 1e-6);
    EXPECT_NEAR(CELLR(5), 0.0, 1e-6);
}

TEST(Cell, ZeroDeviationsGiveZeroDeviations) {
    Array<float, 6> CELLD, BACK, STDD, DELTA;
    Array<float, 13> CELLR;
    const float cell[6] = {5.1F, 6.2F, 7.3F, 80, 95, 110};
    for (int i = 1; i <= 6; ++i) CELLD(i) = cell[i - 1];
    REZI(CELLD, CELLR);
    float VOL = 0, DVOL = -1;
    // STDD is never filled and so passes zeros. DVOL starts at -1 to show that its zero comes from
    // DIRECT.
    DIRECT(CELLR, STDD, BACK, DELTA, VOL, DVOL);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(DELTA(i), 0.0F) << i;
    EXPECT_EQ(DVOL, 0.0F);
}

TEST(Cell, OrthogonalCellDeviations) {
    Array<float, 6> CELLD, BACK, STDD, DELTA;
    Array<float, 13> CELLR;
    const float cell[6] = {4.0F, 5.0F, 8.0F, 90, 90, 90};
    const float sd[6] = {1e-4F, 2e-4F, 5e-5F, 0.001F, 0.002F, 0.0005F};
    for (int i = 1; i <= 6; ++i) {
        CELLD(i) = cell[i - 1];
        STDD(i) = sd[i - 1];
    }
    REZI(CELLD, CELLR);
    float VOL = 0, DVOL = 0;
    DIRECT(CELLR, STDD, BACK, DELTA, VOL, DVOL);
    // At right angles a = 1/a*, hence the error is that of a* times a/a*. For the first axis this
    // is 1e-4 * 4 / 0.25 = 0.0016.
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(DELTA(i), STDD(i) * BACK(i) / CELLR(i), 1e-6 * DELTA(i)) << i;
    // STDD(4) is the deviation of a cosine. At 90 degrees it equals the angle error in radians, so
    // 0.001 becomes 0.0573 degrees.
    EXPECT_NEAR(DELTA(4), 0.0573, 1e-4);
    EXPECT_NEAR(DELTA(5), 0.1146, 1e-4);
    EXPECT_NEAR(DELTA(6), 0.02865, 1e-4);
    // At right angles the volume does not change to first order with an
    // angle, so only the relative length errors remain.
    const double r = std::sqrt(std::pow(DELTA(1) / 4.0, 2) + std::pow(DELTA(2) / 5.0, 2) +
                               std::pow(DELTA(3) / 8.0, 2));
    EXPECT_NEAR(VOL, 160.0, 1e-3);
    EXPECT_NEAR(DVOL, 160.0 * r, 1e-4 * DVOL);
}

TEST(Cell, InPlaceConversionReadsAllInputsFirst) {
    // A caller may pass the same array for the direct and the reciprocal cell.
    Array<float, 13> X;
    const float cell[6] = {5.1F, 6.2F, 7.3F, 80, 95, 110};
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    for (int i = 1; i <= 6; ++i) CELLD(i) = X(i) = cell[i - 1];
    REZI(CELLD, CELLR);
    // The input fills X(1) to X(6) and the output overwrites them. A result stored before the last
    // input is read would change the later ones, and the exact comparison would show it.
    REZI(X, X);
    for (int i = 1; i <= 13; ++i) EXPECT_EQ(X(i), CELLR(i)) << i;
}

TEST(Cell, AnglesThatFormACell) {
    struct Case {
        float al, be, ga;
        bool cell;
    };
    // A test of the cosines alone would not do: -90 has the same cosine as 90, and 90, 90, 200
    // still gives a positive volume term. The range of each angle counts as well, and NAN must be
    // refused.
    const Case cases[] = {
        {90, 90, 90, true},      {90, 90, 120, true},   {80.5F, 95, 110, true}, {60, 60, 60, true},
        {120, 120, 120, false},  // the three angles lie in one plane
        {60, 60, 120, false},    // one angle the sum of the others: flat
        {30, 40, 100, false},    // one angle beyond the sum of the others
        {0, 90, 90, false},      {90, 180, 90, false},  {-90, 90, 90, false}, {90, 90, 200, false},
        {NAN, 90, 90, false},
    };
    for (const Case& c : cases) {
        Array<float, 6> CELLD;
        CELLD(1) = CELLD(2) = CELLD(3) = 5.0F;
        CELLD(4) = c.al;
        CELLD(5) = c.be;
        CELLD(6) = c.ga;
        EXPECT_EQ(angles_form_cell(CELLD), c.cell) << c.al << " " << c.be << " " << c.ga;
    }
}

// A reciprocal cell is a cell with positive lengths and cosines that close;
// a shift can take it anywhere.
TEST(Cell, ReciprocalCellFormsACell) {
    struct Case {
        float as, ca, cb, cg;
        bool cell;
    };
    // Three cosines of -0.5 give 1 - 3 * 0.25 - 2 * 0.125 = 0, a flat cell. The float cosine is
    // rounded, so the check must also refuse a volume term that is merely close to zero.
    const float c120 = std::cos(120.0F * 3.14159265F / 180.0F);
    const Case cases[] = {
        {0.2F, 0.0F, 0.0F, 0.0F, true},     {0.2F, 0.0F, 0.0F, 0.5F, true},   // hexagonal gamma* = 60
        {0.2F, 0.1F, -0.2F, 0.3F, true},    {0.2F, 0.0F, 0.0F, 1.0F, false},  // flat
        {0.2F, 0.0F, 0.0F, -1.2F, false},   {0.2F, c120, c120, c120, false},  // three angles in one plane
        {0.0F, 0.0F, 0.0F, 0.0F, false},    {-0.2F, 0.0F, 0.0F, 0.0F, false},
        {NAN, 0.0F, 0.0F, 0.0F, false},     {0.2F, NAN, 0.0F, 0.0F, false},
        {INFINITY, 0.0F, 0.0F, 0.0F, false},
    };
    for (const Case& c : cases) {
        Array<float, 6> CELLR;
        CELLR(1) = c.as;
        // The other two lengths are kept valid, so a refusal comes from the first length or from
        // the cosines.
        CELLR(2) = CELLR(3) = 0.15F;
        CELLR(4) = c.ca;
        CELLR(5) = c.cb;
        CELLR(6) = c.cg;
        EXPECT_EQ(reciprocal_forms_cell(CELLR), c.cell) << c.as << " " << c.ca << " " << c.cb << " " << c.cg;
    }
}
