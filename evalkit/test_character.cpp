#include "evalkit.h"

static const char TEST_CHARACTERS[TEST_CAPACITY + 1] = "123456789abcdef";

char test_character(std::uint8_t t) { return TEST_CHARACTERS[t - 1]; }

TestFlags& test_flags(TestResults& results, std::uint8_t t) { return results.test[t - 1]; }
