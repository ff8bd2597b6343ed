// The data readers: one file read as a data file (DAT, DUO, NEU), as a
// background file with its interpolation, and as a scale file with the
// correction of the angles.
#include <memory>

#include "data/bacinp.h"
#include "data/datinp.h"
#include "data/eich.h"
#include "fuzz_common.h"
#include "textio/farray.h"
#include "textio/limits.h"

using namespace korvan;

namespace {

struct Pattern {
    Array<float, limits::IDZ> THE, OBS, GEW, BAC;
    Array<float, limits::IBZ> POS, BCK;
    Array<float, 2, limits::IEZ> EXCL;
    Array<float, limits::NEZ> TH_OBS, TH_CAL;
    Text<70> TITLE;
    float THMIN = 0, THMAX = 0, STEP = 0, TEMP = 0;
    int32_t IZAHL = 0, IBCK = 0, IEXCL = 0, NEICH = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan_fuzz::enter_scratch("data");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan_fuzz::write_file("f.dat", data, size);
    const Text<80> name("f.dat");
    auto P = std::make_unique<Pattern>();
    bool read = false;
    // With and without a range: the first byte chooses one.
    if (size > 0 && (data[0] & 1)) {
        P->THMIN = 10.0F;
        P->THMAX = 40.0F;
    }
    korvan_fuzz::guarded([&] {
        DATINP(2, limits::IDZ, name, P->THMIN, P->THMAX, P->STEP, P->TEMP, P->IZAHL, P->THE, P->OBS, P->GEW, P->BAC);
        read = true;
    });
    if (!read) {
        // A pattern of its own for the background and the correction.
        P->IZAHL = 50;
        for (int32_t i = 1; i <= P->IZAHL; ++i) P->THE(i) = 10.0F + 0.5F * static_cast<float>(i);
    }
    korvan_fuzz::guarded([&] {
        BACINP(2, name, P->POS, P->BCK, P->IBCK, limits::IBZ, P->EXCL, P->IEXCL, limits::IEZ);
        BACALC(P->POS, P->BCK, P->IBCK, limits::IBZ, P->THE, P->BAC, P->IZAHL, limits::IDZ);
    });
    korvan_fuzz::guarded([&] {
        EICHINP(2, name, P->TITLE, P->TH_OBS, P->TH_CAL, P->NEICH, limits::NEZ);
        EICH(P->TH_OBS, P->TH_CAL, P->NEICH, limits::NEZ, P->EXCL, P->IEXCL, limits::IEZ, P->THE, P->IZAHL, limits::IDZ);
    });
    return 0;
}
