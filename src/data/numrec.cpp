#include "data/numrec.h"

#include <cmath>
#include <limits>

#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

int read_numbers(int32_t KE, std::initializer_list<float*> V) {
    // The numbers are read into copies that start as not-a-number: the
    // reader never stores one, so a copy that keeps it was not given.
    constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
    float got[4] = {NONE, NONE, NONE, NONE};
    const int n = static_cast<int>(V.size());
    int st = IOS_ERR;
    switch (n) {
        case 1: st = READ_FREE(KE, {got[0]}); break;
        case 2: st = READ_FREE(KE, {got[0], got[1]}); break;
        case 3: st = READ_FREE(KE, {got[0], got[1], got[2]}); break;
        case 4: st = READ_FREE(KE, {got[0], got[1], got[2], got[3]}); break;
        default: return IOS_ERR;
    }
    if (st == IOS_ERR) return IOS_ERR;
    bool any = false;
    for (int k = 0; k < n; ++k) any = any || !std::isnan(got[k]);
    if (st == IOS_END) return any ? IOS_ERR : IOS_END;
    int k = 0;
    for (float* v : V) {
        if (!std::isnan(got[k])) *v = got[k];
        ++k;
    }
    return IOS_OK;
}

void tell_error_line(int32_t KE) {
    const int32_t N = lines_read(KE);
    if (N < 1) return;
    WRITE(SCREEN, "2X, A, I6, 2A", {"Error in line", N, " of file ", UNIT_NAME(KE)});
}

}  // namespace korvan
