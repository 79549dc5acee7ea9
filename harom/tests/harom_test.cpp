// harom run as the real program in a scratch directory: the output bytes of
// the worked cases, the behaviour on bad input, and the value checked against
// an independent minimax.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "refcheck.h"
#include "testkit.h"

namespace {

using testkit::crlf_lines;

using Outcome = testkit::SolutionRun;

// Runs harom with `input` as harom.be (none when absent).
Outcome run_harom(const std::optional<std::string>& input) {
  return testkit::run_solution(HAROM_EXE, "harom.be", input, "harom.ki");
}

// The triangle as harom.be: N, then row r on line r + 1.
std::string triangle_text(const std::string& count, const std::vector<std::vector<int>>& rows) {
  std::string text = count + "\r\n";
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += ' ';
      text += std::to_string(row[c]);
    }
    text += "\r\n";
  }
  return text;
}

std::string all_255(int side) {
  std::vector<std::vector<int>> rows;
  for (int r = 1; r <= side; ++r) rows.emplace_back(static_cast<std::size_t>(r), 255);
  return triangle_text(std::to_string(side), rows);
}

// ---------------------------------------------------------------------------
// Fixed cases: input and output as slash-separated CR LF lines.
// ---------------------------------------------------------------------------

struct FixedCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::ostream& operator<<(std::ostream& out, const FixedCase& c) { return out << c.name; }

class HaromFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(HaromFixed, WritesExpectedBytes) {
  const FixedCase& c = GetParam();
  Outcome outcome = run_harom(c.input);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_TRUE(outcome.output_exists);
  EXPECT_EQ(outcome.output, c.expected);
}

std::string case_name(const ::testing::TestParamInfo<FixedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    WorkedCases, HaromFixed,
    ::testing::Values(
        FixedCase{"SideOne", crlf_lines("1/7/"), crlf_lines("0/")},
        FixedCase{"ScorerTakesBase", crlf_lines("2/1/2 3/"), crlf_lines("5/")},
        FixedCase{"BlockerMovesFirst", crlf_lines("3/1/2 3/4 5 6/"), crlf_lines("5/")},
        FixedCase{"ApexNeverScored", crlf_lines("3/9/1 1/1 1 1/"), crlf_lines("2/")},
        FixedCase{"SideFour", crlf_lines("4/1/2 3/4 5 6/7 8 9 10/"), crlf_lines("39/")},
        FixedCase{"Side24All255", all_255(24), crlf_lines("39780/")},
        FixedCase{"CellsKeepLow8Bits", crlf_lines("2/256/300 1/"), crlf_lines("45/")},
        FixedCase{"FileEndsEarly", crlf_lines("3/1/2 3/"), crlf_lines("2/")},
        FixedCase{"TextAfterNumbersIgnored", crlf_lines("3 rows/1 x/2 3 4 y/4 5 6 7/"),
                  crlf_lines("5/")},
        // Row 2 runs on to the next line; the rest of that line is skipped.
        FixedCase{"RowOverTwoLines", crlf_lines("3/1/2/3 99/4 5 6/"), crlf_lines("5/")},
        FixedCase{"NegativeCellIs255", crlf_lines("2/0/-1 0/"), crlf_lines("255/")},
        // No CR, so skipping the rest of line 1 skips the whole file.
        FixedCase{"LineFeedsAlone", "2\n1\n2 3\n", crlf_lines("0/")},
        FixedCase{"SideKeepsLow16Bits", crlf_lines("65538/1/2 3/"), crlf_lines("5/")},
        // A malformed number sets the latch: every later write is dropped.
        FixedCase{"MalformedSide", crlf_lines("2a/1/2 3/"), ""},
        FixedCase{"MalformedCell", crlf_lines("2/1/2 x3/"), ""},
        // Side lengths the tables cannot hold: the output stays empty.
        FixedCase{"SideZero", crlf_lines("0/1/"), ""},
        FixedCase{"EmptyFile", "", ""},
        FixedCase{"SideNegative", crlf_lines("-3/1/2 3/4 5 6/"), ""},
        FixedCase{"Side25", all_255(25), ""},
        FixedCase{"Side32770IsNegative", crlf_lines("32770/1/"), ""},
        FixedCase{"Side65536IsZero", crlf_lines("65536/1/"), ""}),
    case_name);

// ---------------------------------------------------------------------------
// Independent check of the value.
// ---------------------------------------------------------------------------

TEST(HaromIndependent, SmallTrianglesMatchMinimax) {
  std::mt19937 random(3110);
  std::uniform_int_distribution<int> side(1, 7);
  std::uniform_int_distribution<int> number(-20, 300);  // also beyond 8 bits
  for (int run = 0; run < 80; ++run) {
    int n = side(random);
    std::vector<std::vector<int>> rows, reduced;
    for (int r = 1; r <= n; ++r) {
      rows.emplace_back();
      reduced.emplace_back();
      for (int c = 1; c <= r; ++c) {
        int x = run % 4 == 0 ? number(random) % 3 : number(random);
        rows.back().push_back(x);
        reduced.back().push_back(x & 0xFF);
      }
    }
    std::string input = triangle_text(std::to_string(n), rows);
    Outcome outcome = run_harom(input);
    ASSERT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output,
              std::to_string(refcheck::triangle_value_minimax(reduced)) + "\r\n")
        << "input:\n" << input;
  }
}

}  // namespace
