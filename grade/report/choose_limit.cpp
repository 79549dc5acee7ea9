// The arithmetic of grade limits: from measured CPU seconds to a suggested
// limit, a comparison and a time_factor per language, and warnings.
#include "report/choose_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Indexed by test position from 0: 0 gives '1', 9 gives 'a', and 14 is the last valid index.
constexpr char TESTS[] = "123456789abcdef";
// Below this total a language is too quick to be compared with another:
// the ratio of two noise figures says nothing.
constexpr double COMPARABLE_SECONDS = 0.005;

// The 1e-9 absorbs floating-point error: a product a hair above 3 still gives 0.3, while 3.1 gives
// 0.4.
double up_to_tenth(double x) { return std::ceil(x * 10 - 1e-9) / 10; }

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string number_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// Positions 0, 3 and 9 give "tests 1, 4 and a". An empty list would leave a bare "tests ", so
// callers check first.
std::string test_list(const std::vector<int>& tests) {
  std::string list;
  for (std::size_t i = 0; i < tests.size(); ++i)
    list += (i == 0 ? "" : i + 1 == tests.size() ? " and " : ", ") + std::string(1, TESTS[tests[i]]);
  return (tests.size() == 1 ? "test " : "tests ") + list;
}

// Runs of tests not accepted are passed over. With >= the later of equal runs is reported, and a
// run of 0 seconds still sets *test; with no accepted run the result is 0 and *test is left alone.
// test may be null.
double slowest_run(const MeasuredSolution& s, int* test) {
  double slowest = 0;
  for (std::size_t t = 0; t < s.runs.size(); ++t)
    if (s.accepted[t])
      for (double r : s.runs[t])
        if (r >= slowest) {
          slowest = r;
          if (test) *test = static_cast<int>(t);
        }
  return slowest;
}

// The sum over its accepted tests of the fastest run: the least noisy
// figure of a solution's speed.
double total_of(const MeasuredSolution& s) {
  // Runs of 0.5 and 0.4 on one test and 0.3 and 0.2 on another add up to 0.4 + 0.2 = 0.6.
  double total = 0;
  for (std::size_t t = 0; t < s.runs.size(); ++t)
    if (s.accepted[t] && !s.runs[t].empty()) total += *std::min_element(s.runs[t].begin(), s.runs[t].end());
  return total;
}

// The pointers lead into the vector given to advise_limit, which must outlive the group. total is
// first a sum over the solutions, then their mean.
struct Group {
  std::vector<const MeasuredSolution*> solutions;
  double slowest = 0, total = 0;
  double table_factor = 1;
};

// limit comes in already multiplied by the solution's table_factor.
void warn_solution(const MeasuredSolution& s, double limit, const LimitSettings& st, LimitAdvice& a) {
  std::vector<int> wrong, over, near;
  for (std::size_t t = 0; t < s.runs.size(); ++t) {
    if (!s.accepted[t]) {
      wrong.push_back(static_cast<int>(t));
      continue;
    }
    double r = s.runs[t].empty() ? 0 : *std::max_element(s.runs[t].begin(), s.runs[t].end());
    // At a limit of 2 s and a sensitive share of 0.2, 2.1 s is over, 1.7 s is near and 1.5 s is
    // neither. A run exactly at the limit is near, not over.
    if (r > limit) over.push_back(static_cast<int>(t));
    else if (r > (1 - st.sensitive) * limit) near.push_back(static_cast<int>(t));
  }
  if (!wrong.empty())
    a.warnings.push_back(s.name + " is not accepted on " + test_list(wrong) + ": its runs there are left out");
  std::string at = "its limit of " + seconds(limit) + " (time_factor " + number_text(s.table_factor) + ")";
  if (!over.empty()) a.warnings.push_back(s.name + " runs over " + at + " on " + test_list(over));
  if (!near.empty())
    a.warnings.push_back(s.name + " comes within " + std::to_string(std::lround(st.sensitive * 100)) +
                         "% of " + at + " on " + test_list(near) + ": sensitive to the limit");
}

}  // namespace

// Whole tenths as an integer: 1.23 s gives 13, and 0 s gives 1, so the limit advise_limit divides
// by is never zero.
int tenths_up(double s) { return std::max(1, static_cast<int>(std::ceil(s * 10 - 1e-9))); }

LimitAdvice advise_limit(const std::vector<MeasuredSolution>& solutions, const LimitSettings& st) {
  LimitAdvice a;
  std::map<std::string, Group> groups;
  // The map sorts by name; this keeps the languages in order of first appearance.
  std::vector<std::string> order;
  for (const MeasuredSolution& s : solutions) {
    if (!groups.count(s.language)) order.push_back(s.language);
    Group& g = groups[s.language];
    g.solutions.push_back(&s);
    g.slowest = std::max(g.slowest, slowest_run(s, nullptr));
    g.total += total_of(s);
    g.table_factor = s.table_factor;
  }
  // The mean keeps a language with more solutions from looking slower: totals of 1 and 3 count as
  // 2.
  for (auto& [name, g] : groups) g.total /= static_cast<double>(g.solutions.size());

  // The base: the fastest contestant language, else the kit's solution.
  a.base = KIT_LANGUAGE;
  // Any other language displaces the kit's, however slow; after that only a smaller total does, so
  // a tie keeps the earlier one.
  for (const std::string& name : order)
    if (name != KIT_LANGUAGE && (a.base == KIT_LANGUAGE || groups[name].total < groups[a.base].total)) a.base = name;

  for (const std::string& name : {a.base, std::string(KIT_LANGUAGE)}) {
    if (!groups.count(name)) continue;
    for (const MeasuredSolution* s : groups[name].solutions) {
      int test = 0;
      double r = slowest_run(*s, &test);
      // The first solution is taken even at 0 seconds, later ones only when strictly slower. So
      // when the base is the kit itself, the second pass over it changes nothing.
      if (r >= a.slowest && (a.slowest_of.empty() || r > a.slowest)) {
        a.slowest = r;
        a.slowest_of = s->name + ", test " + TESTS[test];
      }
    }
  }
  a.limit_tenths = tenths_up(a.slowest * st.factor);
  double limit = a.limit_tenths / 10.0;

  // Only the base moves to the front; being stable, the sort leaves the others in order.
  std::stable_sort(order.begin(), order.end(), [&](const std::string& x, const std::string& y) {
    return (x == a.base) > (y == a.base);
  });
  const Group& base = groups[a.base];
  for (const std::string& name : order) {
    const Group& g = groups[name];
    LanguageAdvice l;
    l.language = name;
    l.slowest = g.slowest;
    l.ratio = base.total >= COMPARABLE_SECONDS ? g.total / base.total : 0;
    // Measured against the rounded limit: with a factor of 2 and a limit of 1.3 s, a slowest run
    // of 1 s needs 2 / 1.3 = 1.54, given as 1.6.
    l.time_factor = std::max(1.0, up_to_tenth(g.slowest * st.factor / limit));
    l.table_factor = g.table_factor;
    a.languages.push_back(l);
  }
  for (const MeasuredSolution& s : solutions) warn_solution(s, limit * s.table_factor, st, a);
  return a;
}

// Running out on a single test is enough to pass. margin only appears in the text here, as ran_out
// was settled beforehand.
std::vector<std::string> check_slow(const std::vector<SlowSolution>& slow, const LimitSettings& st) {
  std::vector<std::string> warnings;
  for (const SlowSolution& s : slow)
    if (std::none_of(s.ran_out.begin(), s.ran_out.end(), [](bool b) { return b; }))
      warnings.push_back(s.name + " runs out on no test at " + seconds(s.limit) + " (the limit x " +
                         number_text(st.margin) + "): the limit does not tell it from an accepted one");
  return warnings;
}
