// The ends of a program: halt, check_io and the run-time stop, each in a
// child process whose standard output is a pipe.
#include <unistd.h>

#include "support.h"

namespace textio_test {
namespace {

namespace fs = std::filesystem;

class Stop : public TextioTest {};

// The check whose line the run-time stop must name.
constexpr int CHECK_LINE = __LINE__ + 1;
void check_here() { check_io(); }

TEST_F(Stop, HaltWritesOutStandardOutputAndExits) {
  for (const int code : {0, 3}) {
    const ChildResult result = run_child([code] {
      write_text(standard_output, "partial", 0);  // still in the buffer
      check_io();                                 // a clear latch: nothing
      halt(code);
    });
    EXPECT_EQ(result.exit_code, code);
    EXPECT_EQ(result.output, "partial");
  }
}

// The evaluator's case: a missing file, then check_io. The message follows
// what standard output held and names the line of the check.
TEST_F(Stop, CheckIoStopsWithTheLatch) {
  const Text missing = path_text("DARABOL1.STP");
  const ChildResult result = run_child([&] {
    write_text(standard_output, std::string(130, '.').c_str(), 0);
    write_text(standard_output, "x", 0);
    TextFile file{};
    open_read(file, missing);
    check_here();
    _exit(99);
  });
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.output, std::string(130, '.') + "x" + "Runtime error 002 at textio/tests/stop_test.cpp:" +
                               std::to_string(CHECK_LINE) + ".\r\n");
}

struct StopCase {
  std::uint16_t number;
  const char* text;
  int exit_code;
};

const StopCase stop_cases[] = {
    {5, "005", 5}, {100, "100", 100}, {103, "103", 103}, {106, "106", 106}, {1000, "1000", 1000 % 256},
};

class StopNumber : public TextioTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopNumber, IsWrittenInThreeDigitsAndIsTheExitCode) {
  const std::uint16_t number = GetParam().number;
  const ChildResult result = run_child([number] {
    run_time_stop(number, std::source_location::current());
  });
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
  const std::string expected = std::string("Runtime error ") + GetParam().text + " at textio/tests/stop_test.cpp:";
  EXPECT_EQ(result.output.substr(0, expected.size()), expected);
  EXPECT_EQ(result.output.substr(result.output.size() - 3), ".\r\n");
}

INSTANTIATE_TEST_SUITE_P(Numbers, StopNumber, ::testing::ValuesIn(stop_cases),
                         [](const auto& info) { return "error" + std::to_string(info.param.number); });

// Neither end writes out the program's own files: each keeps only the
// blocks that went out before.
TEST_F(Stop, OwnFilesKeepOnlyWhatWentOut) {
  struct Ending {
    const char* what;
    void (*end)();
    int exit_code;
  };
  const Ending endings[] = {
      {"halt", [] { halt(0); }, 0},
      {"run-time stop", [] {
         TextFile closed{};
         close(closed);
         check_io();
       }, 103},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    const Text short_name = path_text("short.IDO");
    const Text long_name = path_text("long.IDO");
    const ChildResult result = run_child([&] {
      TextFile short_report{};
      TextFile long_report{};
      open_write(short_report, short_name);
      open_write(long_report, long_name);
      write_text(short_report, "Futasi ido: ", 0);
      write_char(long_report, '#', 130);
      ending.end();
    });
    EXPECT_EQ(result.exit_code, ending.exit_code);
    bool exists = false;
    EXPECT_EQ(testkit::read_file(scratch / "short.IDO", &exists), "");
    EXPECT_TRUE(exists);
    EXPECT_EQ(testkit::read_file(scratch / "long.IDO"), std::string(128, ' '));
  }
}

// check_io leaves the latch as it is: a later io_result still sees it.
TEST_F(Stop, ClearLatchIsNotTouched) {
  check_io();
  TextFile closed{};
  const ChildResult result = run_child([&] {
    read_number(closed);
    const std::uint16_t first = io_result();
    check_io();
    report(first);
    report(io_result());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{104, 0}));
}

}  // namespace
}  // namespace textio_test
