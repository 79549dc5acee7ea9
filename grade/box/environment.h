// What on this machine makes CPU times unreliable: frequency scaling, turbo,
// SMT siblings, swap and transparent huge pages, read from the kernel's own
// files and never changed (environment.cpp).
#pragma once

#include <string>
#include <vector>

struct EnvironmentFinding {
  std::string what;    // "CPU frequency governor"
  std::string found;   // "powersave on 8 of 8 CPUs"
  bool fair = true;    // false: it makes times unreliable
  std::string change;  // what an administrator would change, when not fair
};

// Every check, in a fixed order. `root` is "/" but in tests, which build a
// tree of the kernel's files of their own.
std::vector<EnvironmentFinding> check_environment(const std::string& root = "/");
// The start-up line: "clocks: nothing found that makes CPU times unreliable"
// or "clocks: swap on, SMT on make CPU times unreliable (see grade
// --check-environment)".
std::string environment_line(const std::vector<EnvironmentFinding>& findings);
// grade --check-environment: every finding and what to change.
void print_environment(const std::vector<EnvironmentFinding>& findings);
