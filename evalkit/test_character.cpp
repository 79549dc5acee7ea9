/*
 * Gives tests 1 to 15 their file name character: 9 is '9', 10 is 'a'.
 */
#include "evalkit.h"

static const char TEST_CHARACTERS[TEST_CAPACITY + 1] = "123456789abcdef";

char test_character(std::uint8_t t) { return TEST_CHARACTERS[t - 1]; }
