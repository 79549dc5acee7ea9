// Choosing the time limit: the arithmetic from measured CPU seconds to a
// suggested limit, per-language factors and warnings, and grade limits run
// on the bundled harom samples.
#include <gtest/gtest.h>

#include "report/choose_limit.h"
#include "support.h"

namespace {

// A solution whose every test ran `runs` (all accepted but the tests in `wrong`).
MeasuredSolution solution(const std::string& name, const std::string& language,
                          const std::vector<std::vector<double>>& runs, double table_factor = 1,
                          const std::vector<int>& wrong = {}) {
  MeasuredSolution s{name, language, table_factor, runs, std::vector<bool>(runs.size(), true)};
  for (int t : wrong) s.accepted[t] = false;
  return s;
}

bool says(const LimitAdvice& a, const std::string& text) {
  for (const std::string& w : a.warnings)
    if (w.find(text) != std::string::npos) return true;
  return false;
}

TEST(ChooseLimit, RoundsUpToATenthWithoutOvershootingAnExactOne) {
  const struct {
    double seconds;
    int tenths;
  } cases[] = {{0, 1}, {0.001, 1}, {0.1, 1}, {0.05 * 2, 1}, {0.101, 2}, {0.3 * 3, 9}, {1.25, 13}};
  for (const auto& c : cases) EXPECT_EQ(tenths_up(c.seconds), c.tenths) << c.seconds;
}

TEST(ChooseLimit, FromTheFastestLanguageAndTheKitWithAFactorForEachOther) {
  std::vector<MeasuredSolution> m = {
      solution("correct.c", "C", {{0.10, 0.12}, {0.05, 0.06}}),
      solution("Correct.java", "Java", {{0.30, 0.40}, {0.20, 0.21}}),
      solution("harom", KIT_LANGUAGE, {{0.02}, {0.01}}),
  };
  LimitAdvice a = advise_limit(m, LimitSettings{});
  EXPECT_EQ(a.base, "C");
  EXPECT_EQ(a.limit_tenths, 3);  // 0.12 x 2, rounded up
  EXPECT_EQ(a.slowest_of, "correct.c, test 1");
  ASSERT_EQ(a.languages.size(), 3u);
  EXPECT_EQ(a.languages[0].language, "C");
  EXPECT_DOUBLE_EQ(a.languages[0].time_factor, 1);
  const LanguageAdvice& java = a.languages[1];
  EXPECT_EQ(java.language, "Java");
  EXPECT_NEAR(java.ratio, (0.30 + 0.20) / (0.10 + 0.05), 1e-9);  // fastest runs compared
  EXPECT_DOUBLE_EQ(java.time_factor, 2.7);  // 0.40 x 2 / 0.3 = 2.67, up to a tenth
  // With the table's factor 1, Java's 0.40 s runs over 0.3 s.
  EXPECT_TRUE(says(a, "Correct.java runs over its limit of 0.30 s (time_factor 1) on test 1")) << a.warnings[0];
  // A table factor that already fits keeps it quiet.
  m[1].table_factor = 3;
  EXPECT_FALSE(says(advise_limit(m, LimitSettings{}), "Correct.java"));
}

TEST(ChooseLimit, LeavesOutWhatIsNotAcceptedAndNamesRunsNearTheLimit) {
  std::vector<MeasuredSolution> m = {
      // Test 2 is wrong: its 5 s run says nothing about the limit.
      solution("correct.cpp", "C++", {{0.20}, {5.0}, {0.10}}, 1, {1}),
      solution("correct.py", "Python 3", {{0.35}, {0.30}, {0.36}}),
  };
  LimitAdvice a = advise_limit(m, LimitSettings{});
  EXPECT_EQ(a.base, "C++");
  EXPECT_EQ(a.limit_tenths, 4);
  EXPECT_TRUE(says(a, "correct.cpp is not accepted on test 2: its runs there are left out"));
  // 0.35 and 0.36 lie within 20% of 0.4 s; 0.30 does not.
  EXPECT_TRUE(says(a, "correct.py comes within 20% of its limit of 0.40 s (time_factor 1) on tests 1 and 3: "
                      "sensitive to the limit"));
  EXPECT_DOUBLE_EQ(a.languages[1].time_factor, 1.8);  // 0.36 x 2 / 0.4
}

TEST(ChooseLimit, TheKitAloneIsItsOwnBaseAndTooQuickToCompare) {
  LimitAdvice a = advise_limit({solution("darabol", KIT_LANGUAGE, {{0.0, 0.001}})}, LimitSettings{3, 1.5, 0.2});
  EXPECT_EQ(a.base, KIT_LANGUAGE);
  EXPECT_EQ(a.limit_tenths, 1);
  EXPECT_EQ(a.languages[0].ratio, 0);
}

TEST(ChooseLimit, ASlowSolutionMustRunOutSomewhere) {
  std::vector<SlowSolution> slow = {{"slow.c", {false, true}, 0.2}, {"almost.c", {false, false}, 0.2}};
  std::vector<std::string> w = check_slow(slow, LimitSettings{});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], "almost.c runs out on no test at 0.20 s (the limit x 1.5): the limit does not tell it from an "
                  "accepted one");
}

// The real command on the bundled harom set: the exhaustive sample runs
// out at the suggested limit, the correct ones are measured against the
// kit's own solution.
TEST(LimitsCommand, SuggestsALimitThatTheSlowSampleRunsOutAt) {
  testkit::ScratchDir scratch;
  std::string ex = std::string(EXAMPLES_DIR) + "/harom/";
  Graded g = run_grade({"limits", "harom", ex + "correct.c", ex + "correct.py", "--slow", ex + "slow.c", "--runs", "2",
                        "--tests", std::string(DATA_DIR) + "/harom"},
                       scratch.path());
  ASSERT_EQ(g.code, 0) << g.said;
  for (const char* line : {"grade limits: harom, 15 tests, CPU seconds, the slowest of 2 runs",
                           "\ncorrect.c ", "\ncorrect.py ", "\nharom ", "suggested limit: ", "Python 3 ",
                           "slow at "})
    EXPECT_NE(g.said.find(line), std::string::npos) << line << "\n" << g.said;
  EXPECT_NE(g.said.find("runs out on tests"), std::string::npos) << g.said;
  EXPECT_EQ(g.said.find("runs out on no test"), std::string::npos) << g.said;
}

TEST(LimitsCommand, RefusesWhatItCannotMeasure) {
  testkit::ScratchDir scratch;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"limits"}, "limits: no task given"},
      {{"limits", "trio", "x.c"}, "limits: unknown task \"trio\""},
      {{"limits", "harom"}, "limits: no accepted solution given"},
      {{"limits", "harom", "x.c", "--runs", "0"}, "limits: --runs: not a number from 1 to 20"},
      {{"limits", "harom", "x.c", "--bogus"}, "limits: unknown option --bogus"},
  };
  for (const auto& c : cases) {
    Graded g = run_grade(c.args, scratch.path());
    EXPECT_EQ(g.code, 100) << g.said;
    EXPECT_NE(g.said.find(c.says), std::string::npos) << g.said;
  }
}

}  // namespace
