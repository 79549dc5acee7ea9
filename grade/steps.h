// The steps of a grading, in the order main takes them, each filling in its
// part of one Grading. A grading spread over hosts (spread.cpp) takes the
// steps that need no box as well, so that both leave the same folder.
//
// Errors: a step that can fail returns false and fills *error (RunError,
// run/run_error.h); main, or a subcommand's entry, ends grade with
// end_with.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "rejudge.h"
#include "report/report.h"
#include "run/run.h"

// Progress on a terminal only: one line, rewritten in place (progress.cpp).
struct Progress {
  std::mutex lock;
  std::size_t done = 0, total = 0;
  bool shown = false;

  void step(const Options& o, const std::string& what);
  void clear(const Options& o);
};

// One grading on this machine, as its steps fill it in.
struct Grading {
  Options options;                  // of the runs: --jobs as memory allows them
  Options compiling;                // of the compiles: their own --jobs
  std::vector<Language> languages;
  std::vector<TestCase> tests;
  MemoryBudget budget;
  SandboxSetup setup;
  std::vector<Submission> subs;
  TestSetCheck check;
  RunInfo earlier;                  // what an earlier grading of --resume recorded
  bool have_earlier = false;
  RunInfo info;                     // this grading's record
  std::vector<std::string> prints;  // per submission, its fingerprint
  RejudgePlan plan;                 // what runs, what is kept
  Progress progress;
  std::vector<char> evaluated;      // per submission: whole, its record written
  // Per submission, its results as read back once it was whole, by the
  // worker that finished it, so that the end reads only what is left.
  std::vector<std::optional<SubmissionOutcome>> outcomes;
  std::vector<std::size_t> finished;  // per submission, the tests run
  std::string full_failure;         // the failure of a full output folder; "" while it is not full
  std::string full;                 // the message grade then ends with
  std::mutex results_lock;          // the results files: one writer at a time while runs go on
};

// Ends grade with the exit code of the error's kind and its message
// (ending.cpp): the one place a room's error becomes an exit.
[[noreturn]] void end_with(const RunError& error);
[[noreturn]] void end_with(const ReportError& error);

// ---------------------------------------------------------------------------
// Before anything runs
// ---------------------------------------------------------------------------

// As many boxes at once as the machine's memory holds, compiles and runs
// each lowered on their own, and the sandbox started (boxes.cpp).
bool start_boxes(Grading& g, RunError* error);
// The submissions named and opened, as the boxes' user; the warnings of
// lowered --jobs that concern them (boxes.cpp).
bool take_submissions(Grading& g, RunError* error);
// The warning of every grading without the sandbox, before and after.
void no_sandbox_warning(const Options& options);

// ---------------------------------------------------------------------------
// The output folder and its records (output_folder.cpp, grading_record.cpp)
// ---------------------------------------------------------------------------

bool make_folder(const std::string& path, RunError* error);
// The output folder made, and marked as grade's own.
bool make_output_folder(const Options& options, RunError* error);
// The output folder made, what an earlier grading left read, the test set
// check cached, this grading's record written (partial until the end) and
// the folder marked.
bool open_output_folder(Grading& g, RunError* error);
// The record of a grading: its settings, test set and submissions.
RunInfo run_info(const Options& options, const std::vector<TestCase>& tests, const TestSetCheck& check,
                 const std::vector<Submission>& subs);
bool save_run_info(const Options& options, const RunInfo& info, RunError* error);
// Once its evaluation is done: from then on its results are whole.
bool save_submission_record(const Submission& s, const std::string& fingerprint, RunError* error);
// The heading of a grading on the terminal (heading.cpp).
void print_heading(const Grading& g);

// ---------------------------------------------------------------------------
// Compiling and running (grading_plan.cpp, compile_step.cpp, run_step.cpp)
// ---------------------------------------------------------------------------

// Each submission's fingerprint, and what of an earlier grading is kept;
// the causes of the runs again printed with --resume.
bool plan_grading(Grading& g, RunError* error);
// Compiles what the plan says. A full output folder is no error: it stops
// the grading (g.full_failure) once the results of what finished are
// written.
bool compile_step(Grading& g, RunError* error);
// Runs every test the plan says on --jobs slots, each submission finished
// as soon as its last test ran; stops taking runs on an interrupt or a full
// output folder.
bool run_step(Grading& g, RunError* error);
// A submission once all its tests ran: evaluated, checked for plans cheaper
// than the references, its outputs trimmed, its program removed, its
// record written (finish.cpp).
bool finish_submission(Grading& g, std::size_t i, RunError* error);
// Every submission that is whole and not yet finished: every test ran, or
// its compile failed before any interrupt or full output folder. Then the
// record says whether the grading stopped before its end.
bool finish_step(Grading& g, RunError* error);
// An interrupt or a full output folder stopped the grading.
bool stopped(const Grading& g);

// ---------------------------------------------------------------------------
// A full output folder (full_folder.cpp)
// ---------------------------------------------------------------------------

// A failure that a full output folder caused: grade ends with it only after
// writing the results of what finished.
bool disk_full(const std::string& failure);
// Makes room after a full output folder (g.full_failure) stopped the
// grading, and sets g.full to the message grade ends with.
void make_room(Grading& g);

// ---------------------------------------------------------------------------
// The end (results.cpp)
// ---------------------------------------------------------------------------

// The output folder's results, judged, written to its files and printed;
// those of `known` are taken as read already.
bool show_results(const Options& options, Results* results, ReportError* error,
                  const KnownOutcomes* known = nullptr);
// What the grading's workers read back of the submissions they finished.
KnownOutcomes known_outcomes(const Grading& g);
// grade's exit code after the results are shown: an interrupted grading
// says how to finish it, and one still without results never looks whole.
int grading_exit(const Grading& g, const Results& results);
