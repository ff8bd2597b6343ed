// korvan-import's GSAS reader and instrument parameter files: one file read
// as GSAS powder data (every bank, every value) and as an instrument
// parameter file.  A refusal naming the file is a correct answer.
#include <xylib/xylib.h>

#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "gsas.h"
#include "instrument.h"
#include "pattern.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan_fuzz::enter_scratch("gsas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan_fuzz::write_file("f.gsa", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile bool gsas = korvan_import::looks_like_gsas(text);
    (void)gsas;
    try {
        auto ds = korvan_import::load_gsas("f.gsa");
        volatile double sum = 0;
        for (int b = 0; b < ds->get_block_count(); ++b) {
            const xylib::Block* blk = ds->get_block(b);
            for (int c = 1; c <= blk->get_column_count(); ++c)
                for (int i = 0; i < blk->get_column(c).get_point_count(); ++i) sum = sum + blk->get_column(c).get_value(i);
        }
    } catch (const korvan_import::ImportError&) {
    }
    try {
        korvan_import::read_instrument_file("f.gsa", size > 0 ? data[0] % 4 : 1);
    } catch (const korvan_import::ImportError&) {
    }
    return 0;
}
