// What a resumed grading keeps of an earlier one, run by run: a run whose
// fingerprint still matches keeps its record, outputs and streams; a
// submission is evaluated again when a run of it was redone or only a
// reference changed.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "run/records.h"
#include "run/run.h"

struct RejudgePlan {
  std::vector<bool> compile;                // per submission: compiled, and run where `run` says
  std::vector<bool> evaluate_only;          // every run kept; evaluated again
  std::vector<std::vector<bool>> run;       // per submission and test: run (again)
  std::vector<std::size_t> kept_runs;       // per submission: the tests not run again
  std::vector<std::string> lines;           // one per cause
  std::size_t kept = 0;                     // submissions kept whole
};

// Without --resume (or without an earlier record) every submission runs
// whole. Folders of submissions run whole start empty again; false when one
// cannot be made.
bool plan_rejudge(const Options& o, std::vector<Submission>& subs, const std::vector<TestCase>& tests,
                  const std::vector<std::string>& prints, const RunInfo* earlier, const RunInfo& now,
                  RejudgePlan* plan, RunError* error);
