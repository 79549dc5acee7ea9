// The limits of the two kinds of box a grading runs: a contestant's test
// and a compiler.
#include "run/run.h"

// CPU time past the limit before a run is stopped: a run that ends inside
// the grace keeps its real time, so the evaluator reports it as over the
// limit rather than interrupted.
constexpr std::int64_t GRACE_MS = 500;
constexpr std::int64_t OPEN_FILES = 64;
constexpr std::int64_t PROCESSES = 64;

Limits run_limits(const Options& options) {
  Limits l;
  l.cpu_ms = options.limit * 100 + GRACE_MS;
  // Sleeping, stopped or blocked programs use no CPU: the wall clock ends them.
  l.wall_ms = 3 * l.cpu_ms;
  l.memory_bytes = options.memory_mib << 20;
  l.stack_bytes = options.stack_mib << 20;
  l.file_size_bytes = options.file_size_mib << 20;
  l.open_files = OPEN_FILES;
  l.processes = PROCESSES;
  return l;
}

Limits compile_limits() {
  return {60000, 120000, std::int64_t{2048} << 20, 0, std::int64_t{256} << 20, 256, 64};
}
