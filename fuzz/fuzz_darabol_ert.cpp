// Fuzz harness: the cutting-plan checker of darabol_ert on an arbitrary
// contestant output.
//
// Input: byte 0 picks one of the fixed tests below (valid test inputs with
// their least costs as reference outputs); the rest is the contestant output.
// The checker is called as the driver calls it: both outputs open at their
// starts, the flags clear, the latch clear.
//
// Properties:
//   - it returns (a run-time stop would end the process) with the latch
//     clear and both outputs still open;
//   - only the two flags of its own test are touched, each 0 or 1, and flag
//     2 is never set without flag 1;
//   - flag 1 is what the independent reader model makes of the first line;
//   - flag 2 agrees with an independent validator that replays the cut
//     lines on a multiset of pieces, with the checker's 32-bit rules (a cut
//     cost sum or a difference outside the signed range is a defect).
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "darabol_ert.h"
#include "harness.h"
#include "plan_form.h"
#include "reader_model.h"
#include "refcheck.h"
#include "textio.h"
#include "textio_internal.h"

namespace {

struct FixedTest {
  std::vector<std::int32_t> lengths;
  std::int32_t reference_cost;
};

FixedTest TESTS[] = {
    {{5, 3, 3, 2}, 26},
    {{7}, 0},
    {{2, 2, 2, 2, 2}, 24},
    {{0, 0}, 0},
    {{1, 1, 1, 2}, 10},
    {{65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, 1572840},
    {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 1730},
    // The pieces 2 2 2 2 cut at cost 16 as well: only the final match, which
    // uses each input length once, refuses them.
    {{1, 3, 2, 2}, 16},
    // 64 lengths, filled in by LLVMFuzzerInitialize: long plans, with many
    // distinct lengths for the checker's position index.
    {{}, 0},
};
constexpr std::size_t TEST_COUNT = sizeof TESTS / sizeof TESTS[0];

EvalState state;
std::string directory;

std::string test_name(std::uint8_t t, const char* extension) {
  return std::string("DARABOL") + test_character(t) + extension;
}

bool in_range(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

struct Flags {
  bool cost;
  bool plan;
};

Flags expected_flags(std::string_view output, const FixedTest& test) {
  fuzzmodel::ModelReader model{output};
  const std::int32_t cost = model.read_number();
  if (model.io_result() != 0 || cost != test.reference_cost) return {false, false};
  if (!model.seek_line_end()) return {false, false};
  model.read_line_end();

  std::int64_t total = 0;
  for (std::int32_t length : test.lengths) total += length;
  std::multiset<std::int64_t> pieces{total};
  std::int64_t cut_cost_sum = 0;
  for (std::size_t cut = 1; cut < test.lengths.size(); ++cut) {
    const std::int64_t a = model.read_number();
    const std::int64_t b = model.read_number();
    model.read_line_end();
    if (model.io_result() != 0) return {true, false};
    const auto found = pieces.find(a);
    if (found == pieces.end()) return {true, false};
    cut_cost_sum += a;
    if (!in_range(cut_cost_sum) || !in_range(a - b)) return {true, false};
    pieces.erase(found);
    pieces.insert(a - b);
    pieces.insert(b);
  }
  const bool plan = cut_cost_sum == test.reference_cost &&
                    pieces == std::multiset<std::int64_t>(test.lengths.begin(), test.lengths.end());
  return {true, plan};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FixedTest& long_test = TESTS[TEST_COUNT - 1];
  long_test.lengths.clear();
  for (std::int32_t i = 1; i <= 64; ++i) long_test.lengths.push_back(i * 40503 & 0xFFFF);
  long_test.reference_cost = static_cast<std::int32_t>(
      refcheck::cut_cost_two_queue(std::vector<std::int64_t>(long_test.lengths.begin(), long_test.lengths.end())));

  directory = fuzzharness::enter_scratch_directory();
  if (mkdir("base", 0755) != 0) fuzzharness::fail("the base directory can be made");
  for (std::uint8_t t = 1; t <= TEST_COUNT; ++t) {
    const FixedTest& test = TESTS[t - 1];
    std::string input = std::to_string(test.lengths.size()) + "\r\n";
    for (std::int32_t length : test.lengths) input += std::to_string(length) + " ";
    input += "\r\n";
    fuzzharness::write_whole("base/" + test_name(t, ".BE"), input);
    fuzzharness::write_whole("base/" + test_name(t, ".KI"), std::to_string(test.reference_cost) + "\r\n");
  }
  state.base_directory = text_of("base\\");
  state.test_count = TEST_COUNT;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto t = static_cast<std::uint8_t>(1 + data[0] % TEST_COUNT);
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzharness::write_whole(test_name(t, ".KI"), output);

  io_result();
  std::memset(&state.results, 0, sizeof state.results);
  open_read(state.contestant_output, text_of(test_name(t, ".KI").c_str()));
  open_read(state.reference_output, text_of(("base\\" + test_name(t, ".KI")).c_str()));
  fuzzharness::expect(io_result() == 0, "both outputs open");

  check_test(t, state);

  fuzzharness::expect(latch_value() == 0, "the checker returns with the latch clear");
  fuzzharness::expect(state.contestant_output.mode == FileMode::reading &&
                          state.reference_output.mode == FileMode::reading,
                      "both outputs are still open");
  for (std::uint8_t other = 1; other <= TEST_CAPACITY; ++other) {
    const TestFlags& flags = test_flags(state.results, other);
    if (other != t) {
      fuzzharness::expect(flags.flag[0] == 0 && flags.flag[1] == 0, "only the test's own flags are set");
    } else {
      fuzzharness::expect(flags.flag[0] <= 1 && flags.flag[1] <= 1, "a flag is 0 or 1");
      fuzzharness::expect(flags.flag[1] <= flags.flag[0], "flag 2 is never set without flag 1");
    }
  }
  const Flags expected = expected_flags(output, TESTS[t - 1]);
  const TestFlags& flags = test_flags(state.results, t);
  fuzzharness::expect(flags.flag[0] == expected.cost, "flag 1 agrees with the model", output);
  fuzzharness::expect(flags.flag[1] == expected.plan, "flag 2 agrees with the multiset replay", output);

  close(state.contestant_output);
  close(state.reference_output);
  fuzzharness::expect(io_result() == 0, "both outputs close");
  return 0;
}
