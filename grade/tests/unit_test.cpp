// The small rules of the border, on their edge cases.
#include <gtest/gtest.h>

#include "fail.h"
#include "report/report.h"

namespace {

TEST(LineEnds, InputLosesTheCrOfEachCrLf) {
  const std::pair<const char*, const char*> cases[] = {
      {"1\r\n2\r\n", "1\n2\n"}, {"1\r2\r\n", "1\r2\n"}, {"\r\r\n", "\r\n"},
      {"no end", "no end"},     {"end\r", "end\r"},     {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(input_for_contestant(in), out) << in;
}

TEST(LineEnds, OutputGetsACrBeforeEachLoneLf) {
  const std::pair<const char*, const char*> cases[] = {
      {"5\n", "5\r\n"},     {"5\r\n", "5\r\n"}, {"\n\n", "\r\n\r\n"},
      {"a\r\nb\n", "a\r\nb\r\n"}, {"5", "5"},   {"\r\r\n\n", "\r\r\n\r\n"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(output_for_evaluator(in), out) << in;
}

TEST(Stopwatch, TimeIsTenthsRoundedUp) {
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0}, {1, 1}, {100000, 1}, {100001, 2}, {999999, 10}, {1000000, 10},
  };
  for (auto [us, tenths] : cases) EXPECT_EQ(tenths_rounded_up(us), tenths) << us;
}

TEST(Stopwatch, StatusIsStopExitOrSignal) {
  BoxResult exited;
  exited.exited = true;
  exited.exit_code = 3;
  BoxResult signalled;
  signalled.signal = 11;
  BoxResult stopped = signalled;
  stopped.stopped = Stop::wall;
  EXPECT_EQ(stopwatch_status(exited), 3);
  EXPECT_EQ(stopwatch_status(signalled), 256 + 11);
  EXPECT_EQ(stopwatch_status(stopped), -1);
}

TEST(Printable, ControlCharactersAreShownAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain\ttext\n", "plain\ttext\n"},
      {"\033]52;c;aGk=\a", "\\x1b]52;c;aGk=\\x07"},
      {"\033[2J", "\\x1b[2J"},
      {"cr\rdel\x7f", "cr\\x0ddel\\x7f"},
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},    // C1 CSI in UTF-8
      {"\x9b", "\\x9b"},                      // a lone C1 byte
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 letters stay
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(printable(in), out) << in;
}

}  // namespace
