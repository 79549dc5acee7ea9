// The compiles of a grading, in boxes, as many at once as memory allows.
#include "steps.h"

bool compile_step(Grading& g, RunError* error) {
  g.progress.step(g.options, "compiling");
  std::string failure = compile_submissions(g.compiling, g.setup, g.subs, g.plan.compile);
  if (failure.empty()) return true;
  // A full output folder while compiling: no run would find room either.
  if (disk_full(failure)) {
    g.full_failure = failure;
    return true;
  }
  *error = {RunError::Kind::system, failure};
  return false;
}
