// A submission finished: once every test of it ran (or its compile failed),
// it is evaluated and its record written, and from then on its results are
// whole. A grading finished: its record says whether it stopped early.
#include "interrupt.h"
#include "steps.h"

bool finish_submission(Grading& g, std::size_t i, RunError* error) {
  const Options& o = g.options;
  Submission& s = g.subs[i];
  if (!evaluate_submission(o, s, g.tests, error) || !find_cheaper_plans(o, s, g.tests, g.check.answers, error) ||
      !trim_outputs(o, s, g.tests, error))
    return false;
  unplace_program(g.setup, s);
  remove_program(o, s);
  if (!save_submission_record(s, g.prints[i], error)) return false;
  g.evaluated[i] = 1;
  // Read back now, beside the other slots' runs, not at the end; one that
  // cannot be read is read, and its failure told, at the end.
  SubmissionOutcome outcome;
  if (load_outcome(g.info, o.out, folder_name(s), &outcome))
    g.outcomes[i] = std::move(outcome);
  return true;
}

bool stopped(const Grading& g) { return interrupted() || !g.full_failure.empty(); }

bool finish_step(Grading& g, RunError* error) {
  for (std::size_t i = 0; i < g.subs.size(); ++i) {
    const Submission& s = g.subs[i];
    bool whole = s.program.empty() ? !stopped(g) || !s.compile_log.empty() : g.finished[i] == g.tests.size();
    if (g.plan.compile[i] && whole && !g.evaluated[i] && !finish_submission(g, i, error)) return false;
  }
  // Every box has run: the kept ones end while the results are written.
  close_kept_boxes();
  g.info.partial = stopped(g);
  return save_run_info(g.options, g.info, error);
}
