// What a grading says on the terminal before its first compile, unless
// --quiet.
#include <cstdio>

#include "box/environment.h"
#include "steps.h"

void print_heading(const Grading& g) {
  const Options& o = g.options;
  if (o.quiet) return;
  // The limit is kept in tenths of a second and split by integer arithmetic, so 25 prints as 2.5.
  std::printf("grade: %s, %zu tests from %s, limit %d.%d s, memory %lld MiB\n", o.task->name,
              g.tests.size(), o.tests.c_str(), o.limit / 10, o.limit % 10,
              static_cast<long long>(o.memory_mib));
  std::printf("%s\n", environment_line(check_environment()).c_str());
  if (g.check.cached) std::printf("test set checked before (%s)\n", g.check.hash.substr(0, 12).c_str());
  else if (g.check.checked) std::printf("test set checked in %.2f s\n", g.check.seconds);
  std::printf("results in %s\n", o.out.c_str());
  // Stdout into a pipe or file is fully buffered, so without this flush the heading could surface
  // long after the compiles began.
  std::fflush(stdout);
}
