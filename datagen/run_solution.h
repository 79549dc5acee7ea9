// Runs one of the kit's solution programs on one input, the way the kit
// itself runs it: alone in a scratch directory holding only its input file.
#pragma once

#include <string>

namespace datagen {

// Writes `input` as `input_name` into a fresh scratch directory, runs
// `solver` (an absolute path) there with no arguments, and gives back the
// bytes it left as `output_name`. On failure returns false with a one-line
// reason in *why; the scratch directory is removed either way.
bool run_solution(const std::string& solver, const std::string& input_name,
                  const std::string& output_name, const std::string& input, std::string* output,
                  std::string* why);

}  // namespace datagen
