// The triangle answer checker, run through harom_ert.
#include <gtest/gtest.h>

#include "evaluation_fixture.h"

using evaltest::Evaluation;

namespace {

// One test of a run: what the contestant wrote, the flag digit expected in the result table, and
// the reason shown on a mismatch.
struct Row {
  std::string contestant;
  int credited;
  const char* why;
};

// One harom_ert run of up to 15 tests against one reference output.
void check_rows(const std::string& reference, const std::vector<Row>& rows) {
  ASSERT_LE(rows.size(), 15u);
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  std::string table;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int t = static_cast<int>(i) + 1;
    ev.stopwatch(t, 10, 0);
    ev.reference_output(t, reference);
    ev.contestant_output(t, rows[i].contestant);
    // Each test takes three characters, two spaces and its digit, so row i has its digit at 3 * i
    // + 2: the fifth row, i = 4, at 14.
    table += "  " + std::to_string(rows[i].credited);
  }
  const auto result = ev.run(static_cast<int>(rows.size()), 10);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "");
  const std::string got = ev.result_table();
  // Stops here on a wrong length, since the loop below indexes got without bounds checks; the
  // extra 2 are CR LF.
  ASSERT_EQ(got.size(), table.size() + 2) << got;
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(got[3 * i + 2], table[3 * i + 2]) << rows[i].why;
  EXPECT_EQ(got.substr(table.size()), "\r\n");
}

// The literal with 1Ah is written in two parts because a hex escape would run on into the 7 after
// it.
TEST(TriangleAnswerChecker, ReferenceAnswerFive) {
  check_rows("5\r\n", {
      {"5\r\n", 1, "the answer and CR LF"},
      {"  5 \t\r\n", 1, "blanks around it"},
      {"\r\n\r\n5\r\n", 1, "blank lines before it"},
      {"005\r\n", 1, "leading zeros"},
      {"+5\r\n", 1, "a plus sign"},
      {"$5\r\n", 1, "hexadecimal"},
      {"5", 1, "no line end at the end of the file"},
      {"5\x1a" "7 7", 1, "end-of-file mark after it"},
      {"5\r\n6 x y\r\n", 1, "later lines are not read"},
      {"5\n\r\n", 1, "a lone LF, then CR: only blanks before the CR"},
      {"5 6\r\n", 0, "a second number on the line"},
      {"5 x\r\n", 0, "other text on the line"},
      {"5\nx\r\n", 0, "a lone LF is no line end"},
      {"6\r\n", 0, "another number"},
      {"5a\r\n", 0, "trailing letters in the token"},
  });
}

// Order matters: the correct row directly follows a failed read, so it earns credit only if that
// failure does not carry over.
TEST(TriangleAnswerChecker, MalformedAnswersAreNotCreditedAndTheRunGoesOn) {
  check_rows("5\r\n", {
      {"2147483648\r\n", 0, "beyond 32 bits"},
      {"5\r\n", 1, "the latch was cleared for the next test"},
      {"-\r\n", 0, "a sign alone"},
      {"5.0\r\n", 0, "a decimal point"},
      {"", 0, "empty output reads as 0"},
  });
}

// Reading a number at the end of the file gives 0 without an error, so an output with nothing in
// it matches this reference.
TEST(TriangleAnswerChecker, ReferenceAnswerZero) {
  check_rows("0\r\n", {
      {"", 1, "an empty output reads as 0"},
      {"\r\n  \r\n\t\r\n", 1, "only blanks and line ends"},
      {"0\r\n", 1, "the answer itself"},
      {"-0\r\n", 1, "minus zero is 0"},
      {"1\r\n", 0, "another number"},
  });
  check_rows("", {
      {"0\r\n", 1, "an empty reference gives 0"},
      {"", 1, "both empty"},
  });
}

TEST(TriangleAnswerChecker, OnlyTheFirstNumberOfTheReferenceCounts) {
  check_rows("39 12\r\n77\r\n", {{"39\r\n", 1, "the rest of the reference is skipped"}});
}

// A malformed reference is a run-time stop before the result table; the
// earlier table stays.
TEST(TriangleAnswerChecker, MalformedReferenceStops) {
  // Three ways to be malformed: a letter after the digits, a $ with no digits, and a magnitude
  // beyond 32 bits.
  for (const std::string reference : {"5x\r\n", "$\r\n", "99999999999\r\n"}) {
    Evaluation ev("HAROM", HAROM_ERT_EXE);
    ev.stopwatch(1, 10, 0);
    ev.reference_output(1, reference);
    ev.contestant_output(1, "5\r\n");
    testkit::write_file(ev.directory() / "HAROM.ERT", "earlier");
    const auto result = ev.run(1, 10);
    EXPECT_EQ(result.exit_code, 106) << reference;
    EXPECT_TRUE(evaltest::is_run_time_stop(result.output, 106, "harom_ert/answer_checker.cpp")) << result.output;
    EXPECT_EQ(ev.result_table(), "earlier");
    // The empty text alone would not show that the report file was created, so the flag is checked
    // too.
    bool exists = false;
    EXPECT_EQ(ev.time_report(1, &exists), "");
    EXPECT_TRUE(exists);
  }
}

}  // namespace
