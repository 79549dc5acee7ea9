// darabol run as the real program in a scratch directory: the output bytes
// of the worked cases, the behaviour on bad input, and the plan checked
// against independent answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "refcheck.h"
#include "testkit.h"

namespace {

using testkit::crlf_lines;

using Outcome = testkit::SolutionRun;

// Runs darabol with `input` as darabol.be (none when absent).
Outcome run_darabol(const std::optional<std::string>& input) {
  return testkit::run_solution(DARABOL_EXE, "darabol.be", input, "darabol.ki");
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

class DarabolFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(DarabolFixed, WritesExpectedBytes) {
  const FixedCase& c = GetParam();
  Outcome outcome = run_darabol(c.input);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_TRUE(outcome.output_exists);
  EXPECT_EQ(outcome.output, c.expected);
}

std::string case_name(const ::testing::TestParamInfo<FixedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    WorkedCases, DarabolFixed,
    ::testing::Values(
        FixedCase{"Ordinary", crlf_lines("4/5 3 3 2/"), crlf_lines("26/13 5/8 3/5 2/")},
        // The merged 2 (1 + 1) ends up above the given 2, because a pop does
        // not move up a child equal to the node being placed.
        FixedCase{"PopKeepsEqualChildDown", crlf_lines("4/1 1 1 2/"),
                  crlf_lines("10/5 2/3 1/2 1/")},
        FixedCase{"TiesInPushAndChildChoice", crlf_lines("5/1 1 1 1 2/"),
                  crlf_lines("14/6 2/4 2/2 1/2 1/")},
        FixedCase{"AllEqual", crlf_lines("5/2 2 2 2 2/"), crlf_lines("24/10 4/4 2/6 2/4 2/")},
        FixedCase{"SinglePiece", crlf_lines("1/7/"), crlf_lines("0/")},
        FixedCase{"OneCut", crlf_lines("2/4 6/"), crlf_lines("10/10 4/")},
        FixedCase{"ZeroLengths", crlf_lines("2/0 0/"), crlf_lines("0/0 0/")},
        FixedCase{"RestOfFirstLineIgnored", crlf_lines("4 5 3 3 2/1 1 1 1/"),
                  crlf_lines("8/4 2/2 1/2 1/")},
        FixedCase{"MissingLengthReadsZero", crlf_lines("3/4 6/"), crlf_lines("14/10 4/4 0/")},
        // No CR, so skipping the rest of line 1 skips the whole file.
        FixedCase{"LineFeedsAlone", "4\n5 3 3 2\n", crlf_lines("0/0 0/0 0/0 0/")},
        FixedCase{"LengthsOnAnyLines", crlf_lines("3/4/6 5/"), crlf_lines("24/15 6/9 4/")},
        FixedCase{"NoFinalLineEnd", "2\r\n4 6", crlf_lines("10/10 4/")},
        // Lengths and the count keep their low 16 bits.
        FixedCase{"Length70000Is4464", crlf_lines("2/70000 1/"), crlf_lines("4465/4465 1/")},
        FixedCase{"LengthMinusOneIs65535", crlf_lines("2/-1 1/"), crlf_lines("65536/65536 1/")},
        FixedCase{"CountKeepsLow16Bits", crlf_lines("65538/4 6/"), crlf_lines("10/10 4/")},
        // A malformed number sets the latch: every later write is dropped.
        FixedCase{"MalformedCount", crlf_lines("4x/5 3 3 2/"), ""},
        FixedCase{"MalformedLength", crlf_lines("4/5 3 x 2/"), ""},
        FixedCase{"MalformedLastLength", crlf_lines("4/5 3 3 2.0/"), ""},
        FixedCase{"LengthBeyond32Bits", crlf_lines("2/4294967296 1/"), ""},
        // Piece counts the node table cannot hold: the output stays empty.
        FixedCase{"CountZero", crlf_lines("0/5 3/"), ""},
        FixedCase{"EmptyFile", "", ""},
        FixedCase{"Count1001", crlf_lines("1001/5 3/"), ""},
        FixedCase{"CountMinusOneIs65535", crlf_lines("-1/5 3/"), ""},
        FixedCase{"Count65536IsZero", crlf_lines("65536/5 3/"), ""}),
    case_name);

// ---------------------------------------------------------------------------
// Independent checks of the plan.
// ---------------------------------------------------------------------------

struct Plan {
  std::int64_t cost = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> cuts;  // (piece cut, first part)
};

// Parses darabol.ki strictly: CR LF line ends, numbers in plain decimal, one
// blank between the two numbers of a cut line. Empty optional on any defect.
std::optional<Plan> parse_plan(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) return std::nullopt;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (lines.empty()) return std::nullopt;
  auto number = [](const std::string& text, std::int64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
      if (c < '0' || c > '9') return false;
    if (text.size() > 1 && text[0] == '0') return false;
    value = std::stoll(text);
    return true;
  };
  Plan plan;
  if (!number(lines[0], plan.cost)) return std::nullopt;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t blank = lines[i].find(' ');
    if (blank == std::string::npos) return std::nullopt;
    std::int64_t whole, part;
    if (!number(lines[i].substr(0, blank), whole) || !number(lines[i].substr(blank + 1), part))
      return std::nullopt;
    plan.cuts.emplace_back(whole, part);
  }
  return plan;
}

// Carries the plan out top-down from the whole rod on a multiset of pieces.
// Returns an empty text when the plan is valid for `lengths`, else why not.
std::string replay_fault(const std::vector<std::int64_t>& lengths, const Plan& plan) {
  if (plan.cuts.size() + 1 != lengths.size()) return "wrong number of cut lines";
  std::int64_t total = 0;
  for (std::int64_t l : lengths) total += l;
  std::map<std::int64_t, int> pieces{{total, 1}};
  std::int64_t cut_sum = 0;
  for (std::size_t i = 0; i < plan.cuts.size(); ++i) {
    auto [whole, part] = plan.cuts[i];
    auto found = pieces.find(whole);
    if (found == pieces.end()) return "line " + std::to_string(i + 2) + " cuts a missing piece";
    if (part > whole - part) return "line " + std::to_string(i + 2) + " names the longer part";
    if (--found->second == 0) pieces.erase(found);
    ++pieces[part];
    ++pieces[whole - part];
    cut_sum += whole;
  }
  std::map<std::int64_t, int> wanted;
  for (std::int64_t l : lengths) ++wanted[l];
  if (pieces != wanted) return "final pieces differ from the input";
  if (cut_sum != plan.cost) return "cut lengths do not add up to the plan cost";
  return "";
}

// Writes the lengths over a few lines, in a random arrangement.
std::string input_text(const std::string& count, const std::vector<std::int64_t>& lengths,
                       std::mt19937& random) {
  std::string text = count + "\r\n";
  std::uniform_int_distribution<int> layout(0, 3);
  for (std::int64_t l : lengths) {
    text += std::to_string(l);
    text += layout(random) == 0 ? "\r\n" : " ";
  }
  return text + "\r\n";
}

void expect_optimal_plan(const std::vector<std::int64_t>& lengths, const std::string& input,
                         std::int64_t optimum) {
  Outcome outcome = run_darabol(input);
  ASSERT_EQ(outcome.exit_code, 0);
  std::optional<Plan> plan = parse_plan(outcome.output);
  ASSERT_TRUE(plan.has_value()) << "malformed output for input:\n" << input;
  EXPECT_EQ(plan->cost, optimum) << "input:\n" << input;
  EXPECT_EQ(replay_fault(lengths, *plan), "") << "input:\n" << input;
}

TEST(DarabolIndependent, SmallInputsMatchExhaustiveSearch) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> count(1, 7);
  std::uniform_int_distribution<std::int64_t> small(0, 9);  // many ties
  std::uniform_int_distribution<std::int64_t> wide(0, 65535);
  for (int run = 0; run < 60; ++run) {
    std::vector<std::int64_t> lengths(static_cast<std::size_t>(count(random)));
    for (auto& l : lengths) l = run % 3 == 2 ? wide(random) : small(random);
    std::string input = input_text(std::to_string(lengths.size()), lengths, random);
    expect_optimal_plan(lengths, input, refcheck::cut_cost_exhaustive(lengths));
  }
}

TEST(DarabolIndependent, ThousandPiecesMatchTwoQueueMerge) {
  std::mt19937 random(1000);
  struct Spread {
    std::int64_t low, high;
    const char* count;  // 66536 keeps its low 16 bits: 1000
  };
  for (Spread spread : {Spread{0, 65535, "1000"}, Spread{0, 3, "1000"},
                        Spread{65535, 65535, "66536"}, Spread{1, 100, "1000"}}) {
    std::uniform_int_distribution<std::int64_t> length(spread.low, spread.high);
    std::vector<std::int64_t> lengths(1000);
    for (auto& l : lengths) l = length(random);
    std::string input = input_text(spread.count, lengths, random);
    SCOPED_TRACE(std::to_string(spread.low) + ".." + std::to_string(spread.high));
    expect_optimal_plan(lengths, input, refcheck::cut_cost_two_queue(lengths));
  }
}

}  // namespace
