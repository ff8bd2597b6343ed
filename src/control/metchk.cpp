/*
 * Compares a cell's lengths and angles with what its Laue group demands, prints a message for each
 * condition broken and returns their number. PARINP's phase section stops the run when that is
 * above 0.
 */
#include <cmath>

#include "control/parinp.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

namespace {

// Floats near 90 lie about 7.6E-6 apart, so an angle has to be exactly 90 to pass. A NaN compares
// as unequal and fails.
bool eq(float x, float y) { return std::fabs(x - y) <= 1.0E-6F; }

// Laue groups FROM..TO and the extra ones listed.
bool in(int32_t laue, int32_t from, int32_t to, std::initializer_list<int32_t> extra = {}) {
    if (laue >= from && laue <= to) return true;
    for (int32_t e : extra)
        if (laue == e) return true;
    return false;
}

}  // namespace

int32_t METCHK(V1<const float> A, int32_t LAUE) {
    int32_t IERR = 0;
    auto fail = [&](const char* msg) {
        WRITE(SCREEN, "/, 2X, A", {msg});
        ++IERR;
    };
    const float a = A(1), b = A(2), c = A(3), al = A(4), be = A(5), ga = A(6);
    if (in(LAUE, 2, 12, {15}) && !eq(al, 90.0F)) fail("ERROR: Alpha not equal 90 degrees");
    if (in(LAUE, 2, 11, {15}) && !eq(be, 90.0F)) fail("ERROR: Beta not equal 90 degrees");
    if (in(LAUE, 3, 5, {10, 11, 12}) && !eq(ga, 90.0F)) fail("ERROR: Gamma not equal 90 degrees");
    if (in(LAUE, 6, 9, {15}) && !eq(ga, 120.0F)) fail("ERROR: Gamma not equal 120 degrees");
    if (in(LAUE, 4, 9, {15}) && !eq(a, b)) fail("ERROR: a not equal b ");
    // All three pairs are tested because two differences within the tolerance can add up to one
    // outside it.
    if (in(LAUE, 10, 11, {13, 14}) && !(eq(a, b) && eq(a, c) && eq(b, c))) fail("ERROR: a, b and c are not equal");
    if (in(LAUE, 13, 14) && !(eq(al, be) && eq(al, ga) && eq(be, ga))) {
        fail("ERROR: Alpha, beta and gamma are not equal");
    }
    return IERR;
}

}  // namespace korvan
