// The number fields against the exact decimal expansion: the fields were
// first written from the C library's exact expansion of every float (all
// of its up to 112 digits), rounded as decimal text.  That writer is kept
// in textio/exact_fields.h as the reference, and the fields must give its
// text for every value tried: dense sweeps of floats, every float with a
// short mantissa (all the exact halves the fields can meet among them),
// values at every power of ten and random bit patterns over the whole
// finite range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "textio/layout.h"
#include "textio/numfmt.h"
#include "textio/exact_fields.h"

using namespace korvan;
using namespace korvan::exact_fields;

namespace {

// The checked builds (bounds checks, sanitizers) run several times slower:
// they try every THIN-th value of the sweeps and fewer random ones.
#ifdef KORVAN_BOUNDS_CHECK
constexpr uint32_t THIN = 4;
#else
constexpr uint32_t THIN = 1;
#endif

// ---- The fields compared ----

struct Form {
    char kind;  // F (plain), f (as the layout writer writes F), E, G, R (free format)
    int w, d;
};
// The fields the program's layouts use, and wide ones that never overflow.
const Form FORMS[] = {
    {'F', 40, 0}, {'F', 40, 1}, {'F', 40, 2}, {'F', 40, 3}, {'F', 40, 4}, {'F', 40, 5}, {'F', 40, 6},
    {'f', 8, 2},  {'f', 8, 3},  {'f', 9, 5},  {'f', 10, 4}, {'f', 10, 6}, {'f', 12, 0}, {'f', 15, 4},
    {'f', 7, 0},  {'f', 6, 1},  {'E', 14, 7}, {'E', 12, 4}, {'E', 30, 18}, {'E', 9, 1}, {'G', 10, 4},
    {'G', 11, 4}, {'G', 12, 5}, {'R', 0, 0},
};

std::string text_of(const Form& f, float v) {
    switch (f.kind) {
        case 'F': return FMT_F(v, f.w, f.d);
        case 'f': return FORMAT_LINES("F" + std::to_string(f.w) + "." + std::to_string(f.d), {v}).at(0);
        case 'E': return FMT_E(v, f.w, f.d);
        case 'G': return FMT_G(v, f.w, f.d);
        default: return FORMAT_FREE(std::vector<Item>{v}).at(0);
    }
}
std::string reference_of(const Form& f, float v, const Decimal& x) {
    switch (f.kind) {
        case 'F': return ref_F(x, f.w, f.d);
        case 'f': return ref_F_field(x, f.w, f.d);
        case 'E': return ref_E(x, f.w, f.d);
        case 'G': return ref_G(x, f.w, f.d);
        default: return ref_free(v, x);
    }
}

// Every form for each value (and its negative); stops at the first few
// differences.
void compare_all(const std::vector<float>& values) {
    int wrong = 0;
    for (float v0 : values) {
        for (float v : {v0, -v0}) {
            const Decimal x = exact_decimal(v);
            for (const Form& f : FORMS) {
                const std::string got = text_of(f, v), want = reference_of(f, v, x);
                if (got != want) {
                    ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << " (" << v << ") as " << f.kind << f.w
                                  << "." << f.d << ": \"" << got << "\", the exact text is \"" << want << "\"";
                    if (++wrong > 10) return;
                }
            }
        }
    }
}

// Every float from LO up to HI, every STEP-th one.
std::vector<float> sweep(float lo, float hi, uint32_t step = THIN) {
    std::vector<float> out;
    for (uint32_t b = std::bit_cast<uint32_t>(lo); b <= std::bit_cast<uint32_t>(hi); b += step) out.push_back(std::bit_cast<float>(b));
    return out;
}

}  // namespace

// All floats in ranges where the rounding digit moves: a binade holding
// many exact halves of the fields' last decimals, and across 100.
TEST(ExactDigits, EveryFloatInDenseRanges) {
    compare_all(sweep(1.0F, 1.015625F));
    compare_all(sweep(99.5F, 100.5F));
    compare_all(sweep(0.0999F, 0.1001F));
}

// Every float whose mantissa ends in 14 zero bits (every exponent): short
// mantissas are where the exact value sits on a half of the last digit
// (0.125 in F5.2, 1234.5 in E10.4), the hard cases of rounding.
TEST(ExactDigits, EveryShortMantissaAtEveryExponent) {
    std::vector<float> v;
    for (uint32_t b = 0; b < 0x7F800000U; b += THIN << 14) v.push_back(std::bit_cast<float>(b));
    compare_all(v);
}

// The floats next to every power of ten and next to its halves, where the
// decimal exponent and the number of integer digits change.
TEST(ExactDigits, NeighboursOfPowersOfTen) {
    std::vector<float> v;
    for (int k = -45; k <= 38; ++k)
        for (double m : {1.0, 5.0, 9.5, 9.95, 9.995, 9.9995, 9.99995, 9.999995}) {
            const float c = static_cast<float>(m * std::pow(10.0, k));
            if (!std::isfinite(c) || c == 0.0F) continue;
            const uint32_t b = std::bit_cast<uint32_t>(c);
            for (uint32_t d = b > 64 ? b - 64 : 0; d <= b + 64 && d < 0x7F800000U; d += THIN) v.push_back(std::bit_cast<float>(d));
        }
    compare_all(v);
}

// Random bit patterns over every finite float, and random values of the
// magnitudes a run writes.
TEST(ExactDigits, RandomValues) {
    std::mt19937 gen(20261225);
    std::vector<float> v;
    std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFFU);
    for (uint32_t i = 0; i < 150000 / THIN; ++i) v.push_back(std::bit_cast<float>(bits(gen)));
    std::uniform_real_distribution<double> lg(-7.0, 9.0);
    for (uint32_t i = 0; i < 150000 / THIN; ++i) v.push_back(static_cast<float>(std::pow(10.0, lg(gen))));
    compare_all(v);
}

// The significant digits themselves, with the zero and the largest and the
// smallest floats.
TEST(ExactDigits, SignificantDigitsOfTheEnds) {
    for (float v : {0.0F, -0.0F, 1.4E-45F, 3.4028235E38F, 1.1754944E-38F, -2.5F, 0.5F}) {
        for (int n = 1; n <= 18; ++n) {
            const Significant s = round_significant(v, n);
            const Decimal r = round_decimal(exact_decimal(v), n);
            std::string want = r.digits;
            want.resize(r.digits.empty() ? 0 : static_cast<size_t>(n), '0');
            std::string got;
            if (s.digits != 0) append_digits(got, s.digits, n);
            EXPECT_EQ(got, want) << v << " to " << n;
            EXPECT_EQ(s.exp, r.digits.empty() ? 0 : r.exp) << v << " to " << n;
            EXPECT_EQ(s.negative, std::signbit(v) && v != 0.0F);
        }
    }
}
