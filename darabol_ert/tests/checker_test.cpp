// The cutting-plan checker, run through darabol_ert on one test at a time or
// on batches of 15.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>

#include "evaluation_fixture.h"
#include "refcheck.h"

using evaltest::Evaluation;
using testkit::crlf_lines;

namespace {

struct Flags {
  int flag1;
  int flag2;
  bool operator==(const Flags&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Flags& f) {
  return out << "flags " << f.flag1 << " " << f.flag2;
}

struct Case {
  std::string test_input;
  std::string reference;
  std::string contestant;
};

// Flag r of every test, read back from the result table.
std::vector<Flags> read_table(const std::string& table, std::size_t tests) {
  std::vector<Flags> flags(tests, Flags{-1, -1});
  const std::size_t row = 3 * tests + 2;
  if (table.size() != 2 * row) return flags;
  for (std::size_t t = 0; t < tests; ++t) {
    flags[t].flag1 = table[3 * t + 2] - '0';
    flags[t].flag2 = table[row + 3 * t + 2] - '0';
  }
  return flags;
}

// Evaluates up to 15 cases, each a run within the limit, and expects a
// normal end.
std::vector<Flags> judge(const std::vector<Case>& cases) {
  Evaluation ev("DARABOL", DARABOL_ERT_EXE);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int t = static_cast<int>(i) + 1;
    ev.stopwatch(t, 10, 0);
    ev.test_input(t, cases[i].test_input);
    ev.reference_output(t, cases[i].reference);
    ev.contestant_output(t, cases[i].contestant);
  }
  const auto result = ev.run(static_cast<int>(cases.size()), 10);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "");
  return read_table(ev.result_table(), cases.size());
}


struct Row {
  const char* contestant;  // a slash ends a line with CR LF
  Flags expected;
  const char* why;
};

// Pieces 5 3 3 2, reference 26 / 13 5 / 8 3 / 5 2.
TEST(CuttingPlanChecker, EdgeCasesOfFourPieces) {
  const std::vector<Row> rows = {
      {"26/13 5/8 3/5 2/", {1, 1}, "same as the reference"},
      {"26/13 8/8 5/5 3/", {1, 1}, "each cut names the longer part"},
      {"26/13 8/5 2/8 3/", {1, 1}, "another order, in which each cut piece exists"},
      {"26/13 5/8 5/5 2/", {1, 1}, "mixed choice of part"},
      {"26/13/5/8 3/5 2/", {1, 1}, "a cut's two numbers on two lines"},
      {"26/13 5 9/8 3/5 2/", {1, 1}, "extra text after a cut is skipped"},
      {"26/13 5/8 3/5 2/99 99/", {1, 1}, "lines after the last cut are ignored"},
      {"/26/13 5/8 3/5 2/", {1, 1}, "blank lines before the cost are skipped"},
      {"  \t/ 26  /13 5/8 3/5 2", {1, 1}, "blanks around the cost; no line end at the end"},
      {"26/13 5/8 3/5 2\x1a" "99 99", {1, 1}, "end-of-file mark after the last cut"},
      {"26/", {1, 0}, "no cut lines: the first cut reads 0 and 0"},
      {"26", {1, 0}, "the cost alone, at the end of the file"},
      {"26/8 3/13 5/5 2/", {1, 0}, "cuts a piece of length 8 before one exists"},
      {"26/13 4/9 3/6 3/", {1, 0}, "the cut cost sum is 28"},
      {"26/13 6/7 3/6 2/", {1, 0}, "cut cost sum 26, but the pieces are 4 4 3 2"},
      {"26/13 2/11 5/6 3/", {1, 0}, "the right pieces, but the cut cost sum is 30"},
      {"26/13 5/8 3/5 a/", {1, 0}, "malformed number in a cut line"},
      {"26/13 5/8 3/", {1, 0}, "the last cut missing reads as 0 0"},
      {"26/13 5 8 3 5 2/", {1, 0}, "all cuts on one line: the rest of the first is skipped"},
      {"26/13 18/-5 -7/5 2/", {1, 0}, "a part longer than the piece leaves a negative one"},
      {"26 13 5/8 3/5 2/", {0, 0}, "the first line holds more than the cost"},
      {"27/13 5/8 3/5 2/", {0, 0}, "wrong cost"},
      {"26x/13 5/8 3/5 2/", {0, 0}, "malformed cost"},
      {"", {0, 0}, "empty output: the cost reads as 0"},
      {"26\n13 5\n8 3\n5 2\n", {0, 0}, "a line feed alone is no line end"},
  };
  std::vector<Case> cases;
  for (const auto& row : rows)
    cases.push_back({crlf_lines("4/5 3 3 2/"), crlf_lines("26/13 5/8 3/5 2/"), crlf_lines(row.contestant)});
  // 15 tests to a run.
  for (std::size_t from = 0; from < cases.size(); from += 15) {
    const std::size_t to = std::min(cases.size(), from + 15);
    const auto flags = judge({cases.begin() + from, cases.begin() + to});
    for (std::size_t i = from; i < to; ++i) EXPECT_EQ(flags[i - from], rows[i].expected) << rows[i].why;
  }
}

TEST(CuttingPlanChecker, SinglePieceAndOtherSmallSets) {
  struct SmallRow {
    const char* test_input;
    const char* reference;
    const char* contestant;
    Flags expected;
    const char* why;
  };
  const std::vector<SmallRow> rows = {
      {"1/7/", "0/", "0/", {1, 1}, "single piece: no cuts"},
      {"1/7/", "0/", "", {1, 1}, "single piece, empty output reads as 0"},
      {"1/7/", "0/", "0 0/", {0, 0}, "more on the first line"},
      {"1/7/", "0/", "0/7 3/", {1, 1}, "anything after the N - 1 cuts is ignored"},
      {"2/4 6/", "10/10 4/", "10/10 6/", {1, 1}, "one cut, either part named"},
      {"2/4 6/", "10/10 4/", "10/10 14/", {1, 0}, "a part longer than the piece gives a negative one"},
      {"2/0 0/", "0/0 0/", "0/0 0/", {1, 1}, "zero lengths are ordinary values"},
      {"2/4 0/", "4/", "4/4 0x/", {1, 0}, "a malformed part is no 0"},
      {"3/3 3 3/", "15/9 3/6 3/", "15/9 6/6 3/", {1, 1}, "equal lengths are interchangeable"},
      {"3/3 3 3/", "15/9 3/6 3/", "15/9 3/3 0/", {1, 0}, "the cut cost sum is 12"},
      {"4 9 9 9/1 1 1 1/", "8/", "8/4 2/2 1/2 1/", {1, 1}, "the rest of the input's first line is ignored"},
      {"3/1/2/3/", "9/", "9/6 3/3 1/", {1, 1}, "the lengths may stand on lines of their own"},
      {"0/", "0/", "0/", {1, 1}, "no pieces: the cost 0 is all there is"},
      {"-3/", "0/", "0/", {1, 1}, "a negative count reads no lengths"},
      {"2/4 6/", "$A/", "+010/10 4/", {1, 1}, "the costs are compared as numbers"},
  };
  std::vector<Case> cases;
  for (const auto& row : rows)
    cases.push_back({crlf_lines(row.test_input), crlf_lines(row.reference), crlf_lines(row.contestant)});
  const auto flags = judge(cases);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(flags[i], rows[i].expected) << rows[i].why;
}

// A cut line whose arithmetic leaves 32 bits ends the check quietly. The
// last two rows would pass if the arithmetic wrapped: 1073741825 + 1073741824
// is 2^31 + 1, a 32-bit sum would take it for -2147483647; and the two
// differences 10 - (-2^31) and -2^31 - 100 wrap in opposite directions to
// exactly the input lengths.
TEST(CuttingPlanChecker, CutArithmeticBeyondThirtyTwoBitsIsADefect) {
  const std::vector<Case> cases = {
      {crlf_lines("4/5 3 3 2/"), crlf_lines("26/"), crlf_lines("26/13 -2147483648/8 3/5 2/")},
      {crlf_lines("4/5 3 3 2/"), crlf_lines("26/"),
       crlf_lines("26/13 -2147483000/2147483013 0/5 2/")},
      {crlf_lines("3/536870912 536870912 1/"), crlf_lines("-2147483647/"),
       crlf_lines("-2147483647/1073741825 1/1073741824 536870912/")},
      {crlf_lines("3/-2147483638 2147483548 100/"), crlf_lines("-2147483638/"),
       crlf_lines("-2147483638/10 -2147483648/-2147483648 100/")},
  };
  for (const auto& flags : judge(cases)) EXPECT_EQ(flags, (Flags{1, 0}));
}

// A used input length is set to 0 and so matches a later piece of length 0.
// With lengths of 0 and above this is the same as matching the pieces and the
// lengths one to one; only negative lengths, which no test input of the task
// holds, tell the two apart: the pieces 3 0 0 pass for the lengths 1 -1 3.
TEST(CuttingPlanChecker, UsedInputLengthsCountAsZero) {
  const auto flags = judge({{crlf_lines("3/1 -1 3/"), crlf_lines("6/"), crlf_lines("6/3 0/3 0/")},
                            {crlf_lines("3/0 4 0/"), crlf_lines("8/"), crlf_lines("8/4 0/4 0/")}});
  EXPECT_EQ(flags[0], (Flags{1, 1}));
  EXPECT_EQ(flags[1], (Flags{1, 1}));  // two zeros in the input
}

// A run-time stop: its number, an empty report for the test in progress, and
// no result table.
void expect_stop(const Case& c, int number, const std::string& where, const char* why) {
  Evaluation ev("DARABOL", DARABOL_ERT_EXE);
  ev.stopwatch(1, 10, 0);
  ev.test_input(1, c.test_input);
  ev.reference_output(1, c.reference);
  ev.contestant_output(1, c.contestant);
  const auto result = ev.run(1, 10);
  EXPECT_EQ(result.exit_code, number) << why;
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output, number, where)) << why << ": " << result.output;
  bool exists = false;
  EXPECT_EQ(ev.time_report(1, &exists), "") << why;
  EXPECT_TRUE(exists) << why;
  EXPECT_FALSE(testkit::file_exists(ev.directory() / "DARABOL.ERT")) << why;
}

std::string many_lengths(int count, int length) {
  std::string lengths;
  for (int i = 0; i < count; ++i) lengths += std::to_string(length) + " ";
  return lengths;
}

TEST(CuttingPlanChecker, FaultyTestDataStopsTheEvaluator) {
  const std::string plan = crlf_lines("26/13 5/8 3/5 2/");
  const std::string INPUT = "darabol_ert/read_test_input.cpp", CHECK = "darabol_ert/cutting_plan_checker.cpp";
  struct StopRow {
    Case c;
    int stop;
    std::string where;
    const char* why;
  };
  const std::vector<StopRow> rows = {
      {{crlf_lines("4/5 3 x 2/"), plan, plan}, 106, INPUT, "malformed length"},
      {{crlf_lines("four/5 3 3 2/"), plan, plan}, 106, INPUT, "malformed piece count"},
      {{crlf_lines("4/5 3 3 2/"), crlf_lines("26.0/"), plan}, 106, CHECK, "malformed reference cost"},
      {{crlf_lines("32768/5 3 3 2/"), plan, plan}, 108, INPUT, "piece count above 32767"},
      {{crlf_lines("-32769/"), plan, plan}, 108, INPUT, "piece count below -32768"},
      {{crlf_lines("1001/") + many_lengths(1001, 1), plan, plan}, 109, INPUT, "1001 lengths"},
      {{crlf_lines("2/2147483647 1/"), plan, plan}, 110, INPUT, "lengths adding up beyond 32 bits"},
      {{crlf_lines("2/-2147483648 -1/"), plan, plan}, 110, INPUT, "lengths adding up below 32 bits"},
      {{crlf_lines("3/2000000000 200000000 -2000000000/"), plan, plan}, 110, INPUT,
       "a running sum beyond 32 bits whose total is within them"},
      // The first fault in reading order decides.
      {{crlf_lines("3/2147483647 1 x/"), plan, plan}, 110, INPUT, "a sum beyond 32 bits before a malformed length"},
      {{crlf_lines("3/2147483647 x 1/"), plan, plan}, 106, INPUT, "a malformed length before a sum beyond 32 bits"},
      {{crlf_lines("1001/") + many_lengths(1000, 1) + "x", plan, plan}, 106, INPUT,
       "a malformed 1001st length"},
  };
  for (const auto& row : rows) expect_stop(row.c, row.stop, row.where, row.why);

  Evaluation ev("DARABOL", DARABOL_ERT_EXE);
  ev.stopwatch(1, 10, 0);
  ev.reference_output(1, plan);
  ev.contestant_output(1, plan);
  const auto result = ev.run(1, 10);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output, 2, INPUT)) << result.output;
}

// The test input is read only once the cost is right: a wrong cost never
// looks at a faulty test input.
TEST(CuttingPlanChecker, TestInputIsReadOnlyForTheRightCost) {
  const auto flags = judge({{crlf_lines("4/5 x 3 2/"), crlf_lines("26/"), crlf_lines("25/")},
                            {crlf_lines("4/5 x 3 2/"), crlf_lines("26/"), crlf_lines("26 1/")}});
  EXPECT_EQ(flags[0], (Flags{0, 0}));
  EXPECT_EQ(flags[1], (Flags{0, 0}));
}

// ---------------------------------------------------------------------------
// Random plans: built by random valid cuts, accepted exactly when their cost
// is the least one; with one cut changed, refused.
// ---------------------------------------------------------------------------

struct Cut {
  std::int64_t a;
  std::int64_t b;
};

// Merges random pairs of the pieces into one rod, then lists the cuts top
// down in a random order in which every cut piece already exists, naming a
// random part of each. `greedy` merges two shortest pieces, which is
// optimal.
std::vector<Cut> random_plan(const std::vector<std::int64_t>& lengths, bool greedy, std::mt19937& rng) {
  struct Node {
    std::int64_t length;
    int left, right;
  };
  std::vector<Node> nodes;
  std::vector<int> open;
  for (auto length : lengths) {
    open.push_back(static_cast<int>(nodes.size()));
    nodes.push_back({length, -1, -1});
  }
  while (open.size() > 1) {
    std::shuffle(open.begin(), open.end(), rng);
    if (greedy)
      std::stable_sort(open.begin(), open.end(),
                       [&](int x, int y) { return nodes[x].length < nodes[y].length; });
    const int x = open[0], y = open[1];
    open.erase(open.begin(), open.begin() + 2);
    open.push_back(static_cast<int>(nodes.size()));
    nodes.push_back({nodes[x].length + nodes[y].length, x, y});
  }
  std::vector<Cut> cuts;
  std::vector<int> ready = {static_cast<int>(nodes.size()) - 1};
  while (!ready.empty()) {
    std::uniform_int_distribution<std::size_t> pick(0, ready.size() - 1);
    const std::size_t i = pick(rng);
    const Node node = nodes[ready[i]];
    ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(i));
    if (node.left < 0) continue;
    const int named = (rng() & 1) ? node.left : node.right;
    cuts.push_back({node.length, nodes[named].length});
    ready.push_back(node.left);
    ready.push_back(node.right);
  }
  return cuts;
}

std::string plan_text(std::int64_t cost, const std::vector<Cut>& cuts) {
  std::string text = std::to_string(cost) + "\r\n";
  for (const auto& cut : cuts) text += std::to_string(cut.a) + " " + std::to_string(cut.b) + "\r\n";
  return text;
}

std::int64_t plan_cost(const std::vector<Cut>& cuts) {
  std::int64_t cost = 0;
  for (const auto& cut : cuts) cost += cut.a;
  return cost;
}

TEST(CuttingPlanChecker, RandomPlansAreAcceptedExactlyAtTheLeastCost) {
  std::mt19937 rng(20261222);
  int optimal_plans = 0, costlier_plans = 0;
  for (int run = 0; run < 40; ++run) {
    std::vector<Case> cases;
    std::vector<Flags> expected;
    for (int set = 0; set < 3; ++set) {
      const int n = std::uniform_int_distribution<int>(2, 14)(rng);
      const int longest = std::uniform_int_distribution<int>(1, run % 2 ? 6 : 60)(rng);
      std::vector<std::int64_t> lengths(static_cast<std::size_t>(n));
      for (auto& length : lengths) length = std::uniform_int_distribution<int>(0, longest)(rng);
      const std::int64_t least = refcheck::cut_cost_two_queue(lengths);
      std::string test_input = std::to_string(n) + "\r\n";
      for (auto length : lengths) test_input += std::to_string(length) + " ";
      const std::string reference = std::to_string(least) + "\r\n";

      auto cuts = random_plan(lengths, set % 2 == 0, rng);
      const std::int64_t cost = plan_cost(cuts);
      cases.push_back({test_input, reference, plan_text(cost, cuts)});
      expected.push_back(cost == least ? Flags{1, 1} : Flags{0, 0});
      (cost == least ? optimal_plans : costlier_plans)++;
      // The same cuts claiming the least cost: only the cut cost sum tells.
      cases.push_back({test_input, reference, plan_text(least, cuts)});
      expected.push_back(cost == least ? Flags{1, 1} : Flags{1, 0});

      // The reference cost in the first line, and one cut changed.
      const std::size_t k = std::uniform_int_distribution<std::size_t>(0, cuts.size() - 1)(rng);
      auto wrong_piece = cuts;
      std::int64_t longer = 0;
      for (auto length : lengths) longer += length;
      wrong_piece[k].a = longer + 1 + static_cast<std::int64_t>(k);  // longer than the rod
      cases.push_back({test_input, reference, plan_text(least, wrong_piece)});
      expected.push_back(Flags{1, 0});

      auto wrong_part = cuts;
      Cut& cut = wrong_part[k];
      cut.b = cut.b + 1 == cut.a - cut.b ? cut.b + 2 : cut.b + 1;  // other parts, not a swap
      cases.push_back({test_input, reference, plan_text(least, wrong_part)});
      expected.push_back(Flags{1, 0});
    }
    const auto flags = judge(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(flags[i], expected[i]) << cases[i].test_input << "\n" << cases[i].reference << "\n"
                                       << cases[i].contestant;
    }
  }
  // The random merges must have made plans of both kinds, or the check of
  // "exactly at the least cost" showed only one side.
  EXPECT_GT(optimal_plans, 0);
  EXPECT_GT(costlier_plans, 0);
}

// A full table: 1000 pieces, a random optimal plan in a random order.
TEST(CuttingPlanChecker, ThousandPiecesFillTheTables) {
  std::mt19937 rng(1000);
  std::vector<std::int64_t> lengths(1000);
  // No zero lengths, so the missing last cut (read as 0 0) cannot be valid.
  for (auto& length : lengths) length = std::uniform_int_distribution<int>(1, 65535)(rng);
  std::string test_input = "1000\r\n";
  for (auto length : lengths) test_input += std::to_string(length) + "\r\n";
  const std::int64_t least = refcheck::cut_cost_two_queue(lengths);
  const auto cuts = random_plan(lengths, true, rng);
  ASSERT_EQ(plan_cost(cuts), least);
  auto short_plan = cuts;
  short_plan.pop_back();
  const auto flags = judge({{test_input, std::to_string(least) + "\r\n", plan_text(least, cuts)},
                            {test_input, std::to_string(least) + "\r\n", plan_text(least, short_plan)}});
  EXPECT_EQ(flags[0], (Flags{1, 1}));
  EXPECT_EQ(flags[1], (Flags{1, 0}));
}

}  // namespace

namespace {

// What the solution writes is a valid reference output and earns both flags.
TEST(CuttingPlanChecker, SolutionOutputsEarnBothFlags) {
  const std::vector<std::string> inputs = {
      "4/5 3 3 2/", "4/1 1 1 2/", "5/1 1 1 1 2/", "5/2 2 2 2 2/", "1/7/", "2/4 6/", "2/0 0/",
      "4 5 3 3 2/1 1 1 1/", "3/4 6/", "6/65535 65535 1 0 300 4464/",
  };
  std::vector<Case> cases;
  for (const auto& input : inputs) {
    testkit::ScratchDir solve;
    testkit::write_file(solve / "darabol.be", crlf_lines(input));
    const auto result = testkit::run_program(DARABOL_EXE, {}, solve.path());
    ASSERT_EQ(result.exit_code, 0) << input;
    const std::string answer = testkit::read_file(solve / "darabol.ki");
    ASSERT_FALSE(answer.empty()) << input;
    cases.push_back({crlf_lines(input), answer, answer});
  }
  const auto flags = judge(cases);
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(flags[i], (Flags{1, 1})) << inputs[i];
}

}  // namespace
