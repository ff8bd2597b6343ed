// The name of a benchmark by the way the number fields find their digits:
// from the float's mantissa (korvan_bench), or from the exact expansion
// (korvan_bench_exact_fields, which links bench/exact_fields in place of
// textio/numfmt_digits.cpp; bench/exact_fields.sh gives the ratios).
#pragma once

#ifdef KORVAN_EXACT_FIELDS
#define KORVAN_DIGITS_NAME(mantissa, exact) exact
#else
#define KORVAN_DIGITS_NAME(mantissa, exact) mantissa
#endif
