// Choosing a time limit from measurement: the suggested limit, how each
// language compares, the time_factor that keeps it inside, and what warns.
// Plain arithmetic on measured CPU seconds (choose_limit.cpp); grade limits
// (limits_command.cpp) does the measuring.
#pragma once

#include <string>
#include <vector>

// One accepted solution (or the kit's own) as measured: per test the CPU
// seconds of each run, and whether every run of that test was accepted.
struct MeasuredSolution {
  std::string name;
  std::string language;      // the language row's name; the kit's own: KIT_LANGUAGE
  double table_factor = 1;   // that row's time_factor now
  std::vector<std::vector<double>> runs;  // [test][run]
  std::vector<bool> accepted;             // [test]
};
constexpr char KIT_LANGUAGE[] = "the kit's solution";

// A --slow solution at the check limit: per test whether it ran out.
struct SlowSolution {
  std::string name;
  std::vector<bool> ran_out;  // [test]
  double limit = 0;           // its check limit in seconds, time_factor included
};

struct LimitSettings {
  double factor = 2;      // suggested limit = slowest accepted run x this
  double margin = 1.5;    // a --slow solution must run out at limit x this
  double sensitive = 0.2; // an accepted run within this share of its limit warns
};

struct LanguageAdvice {
  std::string language;
  double slowest = 0;       // its slowest accepted run, seconds
  double ratio = 0;         // its total CPU against the base language's; 0: not comparable
  double time_factor = 1;   // the least that keeps its slowest run within limit / factor
  double table_factor = 1;
};

struct LimitAdvice {
  int limit_tenths = 1;
  double slowest = 0;            // the run it comes from
  std::string slowest_of;        // "correct.cpp, test 7"
  std::string base;              // the fastest contestant language, or the kit's
  std::vector<LanguageAdvice> languages;  // the base first
  std::vector<std::string> warnings;
};

// Seconds rounded up to a whole tenth, at least one.
int tenths_up(double seconds);

// The limit: the slowest accepted run of the kit's solution and of the
// solutions of the fastest language, times the factor, rounded up to a
// tenth. Per language the comparison and the time_factor; warnings for
// tests a solution is not accepted on and for accepted runs within the
// sensitive share of their limit (or over it) under the table's factors.
LimitAdvice advise_limit(const std::vector<MeasuredSolution>& solutions, const LimitSettings& settings);

// A warning for each --slow solution that runs out on no test.
std::vector<std::string> check_slow(const std::vector<SlowSolution>& slow, const LimitSettings& settings);
