// How many boxes of a grading may run at once: --jobs, unless that many
// compiles or runs could together hold more than the machine has. Each
// phase is lowered on its own (compiles hold far more than runs), with a
// warning that names the figures; a single box larger than the machine is
// a usage error.
// The warnings are the caller's to give: a lowered compile phase matters
// only to a grading that compiles.
#include <cstdio>

#include "run/run.h"

namespace {

// Memory on the grading's group beyond its boxes' limits: grade itself,
// where cgroup v2 keeps it in the grading's group.
constexpr std::int64_t GRADE_OWN_BYTES = std::int64_t{256} << 20;

std::string gib(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
  return text;
}

// The boxes of one kind that fit, up to `jobs`, in *fit; *warning says so
// when fewer than `jobs`.
bool fitting(int jobs, std::int64_t box_bytes, std::int64_t available, const char* what, int* fit,
             std::string* warning, RunError* error) {
  *fit = jobs;
  if (available < 0 || box_bytes * jobs <= available) return true;
  if (box_bytes > available)
    return run_failed(error, RunError::Kind::usage,
                      std::string("one ") + what + " box may hold " + gib(box_bytes) + ", more than the " +
                          gib(available) + " of memory available");
  *fit = static_cast<int>(available / box_bytes);
  *warning = "--jobs " + std::to_string(jobs) + ": " + std::to_string(jobs) + " " + what +
             " boxes of " + std::to_string(box_bytes >> 20) + " MiB could hold " +
             gib(box_bytes * jobs) + ", more than the " + gib(available) +
             " of memory available: " + std::to_string(*fit) + " at a time";
  return true;
}

}  // namespace

bool memory_budget(const Options& options, const std::vector<Language>& languages, std::int64_t available,
                   MemoryBudget* budget, RunError* error) {
  std::int64_t compile_bytes = 0;
  for (const Language& l : languages)
    if (!l.compile.empty() && (l.compile_memory_mib << 20) > compile_bytes)
      compile_bytes = l.compile_memory_mib << 20;
  std::int64_t run_bytes = options.memory_mib << 20;
  MemoryBudget b;
  b.compile_jobs = options.jobs;
  if (compile_bytes > 0 &&
      !fitting(options.jobs, compile_bytes, available, "compile", &b.compile_jobs, &b.compile_warning, error))
    return false;
  if (!fitting(options.jobs, run_bytes, available, "run", &b.run_jobs, &b.run_warning, error)) return false;
  std::int64_t compiles = compile_bytes * b.compile_jobs, runs = run_bytes * b.run_jobs;
  b.total_bytes = (compiles > runs ? compiles : runs) + GRADE_OWN_BYTES;
  *budget = b;
  return true;
}
