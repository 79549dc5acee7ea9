// The bundled test sets: for each task 15 inputs, from the smallest case to
// the largest the solutions' tables allow, as the exact bytes of the files.
#pragma once

#include <array>
#include <string>

namespace datagen {

constexpr int TEST_COUNT = 15;

struct TestInput {
  const char* what;   // one line for the listing datagen prints
  std::string bytes;  // the whole input file, CR LF line ends
};

// Both lists are fixed by the seed inside; every call gives the same bytes.
std::array<TestInput, TEST_COUNT> darabol_inputs();
std::array<TestInput, TEST_COUNT> harom_inputs();

}  // namespace datagen
