/*
 * Returns a reference, so callers change the flags in place; t counts from 1.
 */
#include "evalkit.h"

TestFlags& test_flags(TestResults& results, std::uint8_t t) { return results.test[t - 1]; }
