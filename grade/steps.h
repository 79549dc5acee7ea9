// Steps of a grading on one machine (main.cpp) that a grading spread over
// hosts (spread.cpp) takes as well, so that both leave the same folder.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report/report.h"
#include "run/run.h"

void make_folder(const std::string& path);
// The output folder's results, judged, written to its files and printed.
Results show_results(const Options& options);
// The test set, or the end of grade with EXIT_USAGE.
std::vector<TestCase> read_tests(const Options& options);
// The output folder, marked as grade's own.
void make_output_folder(const Options& options);
// The record of a grading: its settings, test set and submissions.
RunInfo run_info(const Options& options, const std::vector<TestCase>& tests, const TestSetCheck& check,
                 const std::vector<Submission>& subs);
