// The intensity file reader: the whole list read from the file, records
// given to generated reflections, and the rewrite at the end of a run that
// merges the old file's records, for an ordinary and a modulated phase.
#include <memory>

#include "fuzz_common.h"
#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "textio/farray.h"
#include "textio/limits.h"

using namespace korvan;

namespace {

struct Table {
    Array<int32_t, limits::IRS> IREF, MULT, LINT;
    Array<float, limits::IRS> THETA, RLOPO, RINT, RSIG, AINT;
    Array<Text<5>, limits::IRS> CINT;
    Array<float, limits::MSZ, limits::MSZ> RJAC;
};

// A few generated reflections, as the reflection list of a run gives them.
int32_t generated(Table& T) {
    int32_t N = 0;
    for (int32_t h = 0; h <= 2; ++h)
        for (int32_t k = 0; k <= h; ++k)
            for (int32_t iq = 1; iq <= 2; ++iq) {
                ++N;
                T.IREF(N) = ICODHKL(h, k, 1, N % 3 - 1, iq);
                T.MULT(N) = 6;
                T.THETA(N) = 0.1F * static_cast<float>(N);
                T.RLOPO(N) = 2.0F;
                T.RINT(N) = 100.0F;
                T.CINT(N) = Text<5>("1");
                T.LINT(N) = N;
                T.AINT(N) = 1.0F;
                T.RJAC(N, N) = 4.0F;
            }
    return N;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan_fuzz::enter_scratch("intfile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto T = std::make_unique<Table>();
    const Text<80> name("f.int");
    for (int32_t IMO = 0; IMO <= 1; ++IMO) {
        for (bool whole : {true, false}) {
            korvan_fuzz::write_file("f.int", data, size);
            *T = Table{};
            int32_t NHKL = whole ? 0 : generated(*T);
            int32_t IRF = 0, IERR = 0;
            korvan_fuzz::guarded([&] {
                INTINP(2, name, IMO, T->IREF, T->MULT, T->THETA, T->RLOPO, T->RINT, T->RSIG, T->CINT, NHKL, IRF,
                       limits::IRS, IERR);
            });
            if (IERR != 0 || NHKL == 0) continue;
            // The rewrite at the end of the run, merging the old records.
            korvan_fuzz::guarded([&] {
                INTOUT(3, name, true, IMO, T->IREF, T->MULT, T->THETA, T->RLOPO, T->RINT, T->CINT, T->LINT, T->AINT,
                       NHKL, limits::IRS, T->RJAC, limits::MSZ, IERR);
            });
        }
    }
    return 0;
}
