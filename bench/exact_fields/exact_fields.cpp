// The digits of the number fields from the exact expansion, linked into
// korvan_bench_exact_fields in place of textio/numfmt_digits.cpp: the way
// the fields were first written, so that the same benchmarks time it.
#include "textio/numfmt.h"

namespace korvan {

Significant round_significant(float v, int n) { return significant_exact(v, n); }

std::string fixed_text(float v, int d) { return fixed_exact(v, d); }

}  // namespace korvan
