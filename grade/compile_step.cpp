// The compiles of a grading, in boxes, as many at once as memory allows.
#include "steps.h"

bool compile_step(Grading& g, RunError* error) {
  g.progress.step(g.options, "compiling");
  if (compile_submissions(g.compiling, g.setup, g.subs, g.plan.compile, error)) return true;
  // A full output folder while compiling: no run would find room either.
  if (!disk_full(error->message)) return false;
  g.full_failure = error->message;
  return true;
}
