// The end of a grading: its results judged, written and shown, and grade's
// exit code.
#include <cstdio>

#include "fail.h"
#include "interrupt.h"
#include "steps.h"

bool show_results(const Options& o, Results* results, ReportError* error, const KnownOutcomes* known) {
  if (!load_results(o.out, results, error, o.jobs, known) || !write_results(o.out, *results, error))
    return false;
  print_submissions(*results, o.colour, o.verbose, o.quiet);
  print_scoreboard(*results, o.colour);
  std::fflush(stdout);
  print_warnings(*results);
  return true;
}

KnownOutcomes known_outcomes(const Grading& g) {
  KnownOutcomes known;
  // Making room after a full folder removed files they were read from.
  if (!g.full_failure.empty()) return known;
  for (std::size_t i = 0; i < g.outcomes.size(); ++i)
    if (g.outcomes[i]) known[folder_name(g.subs[i])] = *g.outcomes[i];
  return known;
}

int grading_exit(const Grading& g, const Results& results) {
  if (stopped(g)) {
    std::printf("grade: interrupted: partial results of %zu of %zu submissions in %s "
                "(grade ... --resume %s finishes them)\n",
                results.all.size(), g.subs.size(), g.options.out.c_str(), g.options.out.c_str());
    std::fflush(stdout);
    return EXIT_INTERRUPTED;
  }
  // Not interrupted, and still without results: never a grading that looks
  // whole.
  return report_unfinished(results);
}
