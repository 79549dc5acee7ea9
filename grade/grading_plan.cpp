// What a grading compiles and runs: each submission's fingerprint, matched
// with --resume against the runs an earlier grading left.
#include <cstdio>

#include "steps.h"

bool plan_grading(Grading& g, RunError* error) {
  const Options& o = g.options;
  for (Submission& s : g.subs) {
    std::string row = s.language ? language_row_text(*s.language) : "";
    s.program_print = program_fingerprint(o.task->name, s.source_hash, row, g.info.version);
    g.prints.push_back(submission_fingerprint(g.info.settings, s.source_hash, row, g.info.version));
  }
  if (!plan_rejudge(o, g.subs, g.tests, g.prints, g.have_earlier ? &g.earlier : nullptr, g.info, &g.plan,
                    error))
    return false;
  g.evaluated.assign(g.subs.size(), 0);
  g.outcomes.assign(g.subs.size(), {});
  if (!o.resume || o.quiet) return true;
  for (const std::string& line : g.plan.lines) std::printf("%s\n", line.c_str());
  std::printf("resumed: %zu of %zu submissions kept from the earlier run\n", g.plan.kept, g.subs.size());
  return true;
}
