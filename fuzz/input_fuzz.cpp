// The INPUT file reader: the keyword lines, the global section, the phase
// sections with their metric check.
#include <memory>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan_fuzz::enter_scratch("input");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan_fuzz::write_file("f.inp", data, size);
    // The run-wide data as at the start of a run, without allocating it
    // anew each time.
    static const auto start = std::make_unique<korvan::RunData>();
    static const auto R = std::make_unique<korvan::RunData>();
    *R = *start;
    korvan_fuzz::guarded([&] { korvan::step_input(*R, korvan::Text<80>("f.inp")); });
    return 0;
}
