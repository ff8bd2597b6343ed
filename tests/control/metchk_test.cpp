// The cell check against the Laue group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/parinp.h"
#include "textio/units.h"

using namespace korvan;

namespace {

struct Case {
    int laue;
    float cell[6];
    // The messages stand in the order in which METCHK prints them, angles before lengths. An empty
    // list means that the cell fits its group.
    std::vector<std::string> messages;
};

const char* const ALPHA = "ERROR: Alpha not equal 90 degrees";
const char* const BETA = "ERROR: Beta not equal 90 degrees";
const char* const GAMMA90 = "ERROR: Gamma not equal 90 degrees";
const char* const GAMMA120 = "ERROR: Gamma not equal 120 degrees";
// The blank at the end belongs to the expected text, since the screen is compared character by
// character.
const char* const AB = "ERROR: a not equal b ";
const char* const ABC = "ERROR: a, b and c are not equal";
const char* const ANGLES = "ERROR: Alpha, beta and gamma are not equal";

}  // namespace

TEST(Metchk, ConditionsByLaueGroup) {
    // Groups 2 and 12 differ in the angle left free: gamma for 2, beta for 12. Groups 13 and 14
    // want equal lengths and equal angles but set no value for the angle, so 60 and 100 both pass.
    const std::vector<Case> cases = {
        {1, {1, 2, 3, 70, 80, 100}, {}},
        {2, {1, 2, 3, 90, 90, 100}, {}},
        {2, {1, 2, 3, 90, 100, 90}, {BETA}},
        {12, {1, 2, 3, 90, 100, 90}, {}},
        {12, {1, 2, 3, 90, 90, 100}, {GAMMA90}},
        {12, {1, 2, 3, 91, 100, 90}, {ALPHA}},
        {3, {1, 2, 3, 90, 90, 90}, {}},
        {3, {1, 2, 3, 89, 91, 92}, {ALPHA, BETA, GAMMA90}},
        {4, {2, 2, 3, 90, 90, 90}, {}},
        {5, {2, 2.1F, 3, 90, 90, 90}, {AB}},
        {6, {2, 2, 3, 90, 90, 120}, {}},
        {7, {2, 2, 3, 90, 90, 90}, {GAMMA120}},
        {9, {2, 3, 3, 90, 91, 90}, {BETA, GAMMA120, AB}},
        {15, {2, 2, 3, 90, 90, 120}, {}},
        {15, {2, 2.5F, 3, 95, 90, 120}, {ALPHA, AB}},
        {10, {5.43F, 5.43F, 5.43F, 90, 90, 90}, {}},
        {10, {5.43F, 5.43F, 5.4301F, 90, 90, 90}, {ABC}},
        {11, {5, 6, 7, 80, 95, 100}, {ALPHA, BETA, GAMMA90, ABC}},
        {11, {5, 6, 7, 80, 90, 100}, {ALPHA, GAMMA90, ABC}},
        {13, {5, 5, 5, 60, 60, 60}, {}},
        {13, {5, 5, 5, 100, 100, 100}, {}},
        {14, {5, 5, 6, 60, 61, 60}, {ABC, ANGLES}},
        {8, {4, 4, 7, 90, 90, 120}, {}},
    };
    for (const auto& c : cases) {
        Array<float, 6> A;
        for (int i = 1; i <= 6; ++i) A(i) = c.cell[i - 1];
        ScreenCapture cap;
        const int32_t n = METCHK(A, c.laue);
        std::string want;
        // Each message is preceded by an empty line, and the return value must equal the number of
        // messages printed.
        for (const auto& m : c.messages) want += "\n  " + m + "\n";
        EXPECT_EQ(n, static_cast<int32_t>(c.messages.size())) << "Laue " << c.laue;
        EXPECT_EQ(cap.text(), want) << "Laue " << c.laue;
    }
}

TEST(Metchk, EqualWithinOneMillionth) {
    Array<float, 6> A;
    const float cell[6] = {5.0F, 5.0F, 5.0F, 90.0F, 90.0F, 90.0F};
    for (int i = 1; i <= 6; ++i) A(i) = cell[i - 1];
    ScreenCapture cap;
    // Floats near 90 are about 7.6e-6 apart, so the sum rounds to the next float, still well over
    // the tolerance.
    A(6) = 90.0F + 1e-5F;  // clearly more than 1e-6 at this magnitude
    EXPECT_EQ(METCHK(A, 3), 1);
    A(6) = 90.0F;
    // The sum rounds up to the next float above 5, so a and b really differ, by less than 1e-6,
    // and group 11 must still take them as equal.
    A(2) = 5.0F + 4.7e-7F;  // the next float above 5 differs by 4.8e-7
    EXPECT_EQ(METCHK(A, 11), 0);
}
