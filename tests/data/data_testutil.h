// The measured pattern as the driver holds it, for the data tests.
#pragma once

#include <cstdint>

#include "testutil.h"
#include "textio/farray.h"
#include "textio/limits.h"

namespace data_test {

using namespace korvan_test;

struct Pattern {
    korvan::Array<float, korvan::limits::IDZ> THE, OBS, GEW, BAC;
    float THMIN = 0, THMAX = 0, STEP = 0, TEMP = 0;
    int32_t IZAHL = 0;
};

}  // namespace data_test
