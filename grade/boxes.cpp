// The boxes of a grading: as many at once as the machine's memory holds,
// compiles and runs lowered on their own, and the sandbox that runs them;
// then the submissions, read as the boxes' user.
#include <algorithm>

#include "fail.h"
#include "fdio.h"
#include "steps.h"

namespace {

// The boxes' settings from the options; the boxes never see the options.
BoxConfig box_config(const Options& o, std::int64_t memory_bytes) {
  BoxConfig c;
  c.sandbox = !o.no_sandbox;
  c.user = o.user;
  c.slot_uid_base = o.slot_uid_base;
  c.slots = o.jobs;
  c.bwrap = o.bwrap;
  c.cgroup_root = o.cgroup_root;
  c.hidden = {o.tests, o.out};
  c.memory_bytes = memory_bytes;
  return c;
}

bool refuse(RunError::Kind kind, const std::string& message, RunError* error) {
  *error = {kind, message};
  return false;
}

}  // namespace

bool start_boxes(Grading& g, RunError* error) {
  if (!memory_budget(g.options, g.languages, available_memory(), &g.budget, error)) return false;
  g.compiling = g.options;
  g.compiling.jobs = g.budget.compile_jobs;
  g.options.jobs = g.budget.run_jobs;
  const Options& o = g.options;
  BoxError box;
  if (!setup_sandbox(box_config(o, g.budget.total_bytes), g.setup, &box))
    return refuse(box.kind == BoxError::Kind::usage ? RunError::Kind::usage : RunError::Kind::system,
                  box.message, error);
  if (!g.setup.groups && o.require_cgroups)
    return refuse(RunError::Kind::usage,
                  "--require-cgroups: the boxes cannot have control groups (" + g.setup.groups_missing + ")",
                  error);
  if (!g.setup.groups)
    warn("no control groups (" + g.setup.groups_missing +
         "): each process of a box is limited on its own (memory_scope: process); not bounded "
         "are the box's total memory, the CPU of children the kernel reaps (a process that "
         "forks workers and waits for them uses more than the limit), and the cores it runs "
         "on; --require-cgroups refuses to grade so");
  evaluate_in_boxes(&g.setup);
  // Built by bubblewrap while the submissions are read and hashed; as many
  // as the runs named so far can use (a folder of submissions counts one),
  // the others at their first test.
  std::size_t runs = g.tests.size() * o.submissions.size();
  std::size_t slots = std::min<std::size_t>(static_cast<std::size_t>(o.jobs), runs);
  // Before the first thread beside main, which the kept boxes' start
  // makes: grown later, the descriptor table would wait for a grace period
  // of the kernel's (fdio.h).
  reserve_descriptors();
  start_kept_boxes(g.setup, static_cast<int>(slots));
  return true;
}

bool take_submissions(Grading& g, RunError* error) {
  // For the test set's check, which comes next.
  hash_ahead(g.options.evaluator);
  if (!g.options.solution.empty()) hash_ahead(g.options.solution);
  if (!gather_submissions(g.options, g.languages, g.setup, &g.subs, error)) return false;
  if (!g.budget.run_warning.empty()) warn(g.budget.run_warning);
  for (const Submission& s : g.subs)
    if (!g.budget.compile_warning.empty() && s.language && !s.language->compile.empty()) {
      warn(g.budget.compile_warning);
      break;
    }
  return true;
}

void no_sandbox_warning(const Options& o) {
  if (o.no_sandbox)
    warn("--no-sandbox: the programs ran with resource limits only; they could read and "
         "write whatever the box user may, and reach the network");
}
