// Replays the committed inputs of one fuzz harness (its seed corpus and the
// findings kept as fixtures under fuzz/regress/) in an ordinary build, so the
// harness's properties are checked in every CI run, with or without clang.
// A broken property aborts with its name and the input's file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::vector<std::filesystem::path> committed_inputs() {
  std::vector<std::filesystem::path> inputs;
  for (const char* directory : {SEED_DIR, REGRESS_DIR}) {
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(directory, missing)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(FuzzReplay, CommittedInputsKeepTheHarnessProperties) {
  const std::vector<std::filesystem::path> inputs = committed_inputs();
  ASSERT_FALSE(inputs.empty()) << "no seeds under " << SEED_DIR;
  ASSERT_EQ(LLVMFuzzerInitialize(nullptr, nullptr), 0);
  for (const std::filesystem::path& input : inputs) {
    const std::string name = input.string();
    const std::string bytes = fuzzharness::read_whole(name);
    fuzzharness::current_input = name.c_str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  fuzzharness::current_input = nullptr;
}

}  // namespace
