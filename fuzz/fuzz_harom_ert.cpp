// Fuzz harness: the triangle answer checker of harom_ert on an arbitrary
// contestant output.
//
// Input: byte 0 picks one of the fixed reference outputs below; the rest is
// the contestant output. The checker is called as the driver calls it.
//
// Properties:
//   - it returns with the latch clear and both outputs still open;
//   - it sets no flag but flag 1 of its own test, and that to 0 or 1;
//   - flag 1 is set exactly when the independent reader model reads the
//     reference answer first and then finds the end of that line.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "harom_ert.h"
#include "reader_model.h"
#include "textio.h"
#include "textio_internal.h"

namespace {

struct FixedReference {
  const char* bytes;
  std::int32_t answer;
};

// Values harom can write, and an empty reference, which reads as 0.
const FixedReference REFERENCES[] = {
    {"5\r\n", 5}, {"0\r\n", 0}, {"39\r\n", 39}, {"39780\r\n", 39780}, {"", 0}, {"2\r\n", 2},
};
constexpr std::size_t REFERENCE_COUNT = sizeof REFERENCES / sizeof REFERENCES[0];

EvalState state;

std::string test_name(std::uint8_t t) { return std::string("HAROM") + test_character(t) + ".KI"; }

bool expected_flag(std::string_view output, std::int32_t answer) {
  fuzzmodel::ModelReader model{output};
  const std::int32_t value = model.read_number();
  if (model.io_result() != 0 || value != answer) return false;
  return model.seek_line_end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzharness::enter_scratch_directory();
  if (mkdir("base", 0755) != 0) fuzzharness::fail("the base directory can be made");
  for (std::uint8_t t = 1; t <= REFERENCE_COUNT; ++t)
    fuzzharness::write_whole("base/" + test_name(t), REFERENCES[t - 1].bytes);
  state.base_directory = text_of("base\\");
  state.test_count = REFERENCE_COUNT;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto t = static_cast<std::uint8_t>(1 + data[0] % REFERENCE_COUNT);
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzharness::write_whole(test_name(t), output);

  io_result();
  std::memset(&state.results, 0, sizeof state.results);
  open_read(state.contestant_output, text_of(test_name(t).c_str()));
  open_read(state.reference_output, text_of(("base\\" + test_name(t)).c_str()));
  fuzzharness::expect(io_result() == 0, "both outputs open");

  check_test(t, state);

  fuzzharness::expect(latch_value() == 0, "the checker returns with the latch clear");
  fuzzharness::expect(state.contestant_output.mode == FileMode::reading &&
                          state.reference_output.mode == FileMode::reading,
                      "both outputs are still open");
  for (std::uint8_t other = 1; other <= TEST_CAPACITY; ++other) {
    const TestFlags& flags = test_flags(state.results, other);
    const std::uint8_t own = other == t ? flags.flag[0] : 0;
    fuzzharness::expect(flags.flag[0] == own && flags.flag[1] == 0, "only flag 1 of the test is set");
    fuzzharness::expect(own <= 1, "a flag is 0 or 1");
  }
  fuzzharness::expect(test_flags(state.results, t).flag[0] == expected_flag(output, REFERENCES[t - 1].answer),
                      "flag 1 agrees with the model", output);

  close(state.contestant_output);
  close(state.reference_output);
  fuzzharness::expect(io_result() == 0, "both outputs close");
  return 0;
}
