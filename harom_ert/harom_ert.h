// harom_ert: the evaluator of task "harom" and its triangle answer checker.
#pragma once

#include <cstdint>

#include "evalkit.h"

// Flag 1 when the contestant output begins with the reference answer and
// nothing but blanks follows it on its line. Nothing after that line is read.
void check_test(std::uint8_t t, EvalState& state);
