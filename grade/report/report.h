// What a grading run shows and leaves: the terminal tables and scoreboard,
// CSV and JSON. It reads run records and verdicts, never the box.
#pragma once

#include <vector>

#include "options.h"
#include "run/run.h"

const char* verdict_words(Verdict v);
void print_submission(const Options& options, const SubmissionOutcome& outcome);
void print_scoreboard(const Options& options, const std::vector<SubmissionOutcome>& all,
                      const std::vector<TestCase>& tests);
void write_csv(const Options& options, const std::vector<SubmissionOutcome>& all);
void write_json(const Options& options, const std::vector<SubmissionOutcome>& all);
