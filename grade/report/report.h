// What a grading shows and leaves: verdicts and hints, the terminal tables
// and the ranked scoreboard, CSV, JSON and the results page, and the merge
// of result folders. It reads the records a run left on disk
// (run/records.h), never the box, so that `grade report` starts from the
// same values.
//
// Errors: a function that can fail returns false and fills *error, a
// ReportError: its kind, which main turns into grade's exit code, and the
// message, which names the path and the reason. Nothing here ends grade.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tasks.h"
#include "run/records.h"

struct ReportError {
  // usage: a folder that is no grading's, or folders that do not go
  // together (EXIT_USAGE); system: a file that cannot be read or written
  // (EXIT_SYSTEM).
  enum class Kind : std::uint8_t { usage, system } kind = Kind::system;
  std::string message;
};

// ---------------------------------------------------------------------------
// Results as read back from an output folder
// ---------------------------------------------------------------------------

enum class Verdict : std::uint8_t {
  accepted, partial, wrong_answer, time_limit, stopped, wall_clock, no_output, crashed,
  output_limit, out_of_memory, compile_error, could_not_start, judge_error
};

struct TestOutcome {
  int test = 0;
  Verdict verdict = Verdict::wrong_answer;
  std::string mark;         // what spoils an acceptance: "exit code 1", "empty output"
  std::string hint;         // why it is wrong: "answer 17, expected 20"
  std::string time_report;  // the time field of <TASK><c>.IDO, trimmed
  int flags[2] = {0, 0};
  std::string stderr_head;  // the first lines of <TASK><c>.ERR
  std::string stdout_head;  // and of <TASK><c>.OUT
  std::string said;         // all that was kept of .ERR, else of .OUT: what a crash's hint reads
  RunRecord run;            // <TASK><c>.RUN
};

struct SubmissionOutcome {
  std::string name, source, folder, compile_log;
  std::string cheaper_plans;  // tests on which its valid plan undercut the reference
  std::string judge_error;    // the evaluator failed on its outputs: in its words
  bool compiled = false;
  std::vector<TestOutcome> tests;
  int accepted = 0;
  int rank = 0;
};

struct Results {
  RunInfo info;
  std::vector<std::string> folders;      // the output folders read
  std::vector<SubmissionOutcome> all;    // ranked
  std::vector<std::string> unfinished;   // submissions without results (partial)
};

// Submissions read already, by the name of their folder in the output
// folder: taken as they are where the output folder lists them.
using KnownOutcomes = std::map<std::string, SubmissionOutcome>;
// All finished submissions of an output folder, judged and ranked
// (load.cpp); up to `readers` submissions are read at once.
bool load_results(const std::string& folder, Results* results, ReportError* error, int readers = 1,
                  const KnownOutcomes* known = nullptr);
// One submission of the output folder `folder`, judged as load_results
// judges it, the grading's record being `info`; false when it has no
// record yet or a file of it cannot be read.
bool load_outcome(const RunInfo& info, const std::string& folder, const std::string& name,
                  SubmissionOutcome* outcome);

// ---------------------------------------------------------------------------
// Verdicts and hints (verdict.cpp)
// ---------------------------------------------------------------------------

// The words of a verdict; a partial one's are the task's.
const char* verdict_words(const Task& task, Verdict v);
// The verdict with what ended a crashed run or spoils an acceptance:
// "crashed (signal 11)", "accepted, exit code 1", "stopped by the wall clock".
std::string verdict_text(const Task& task, const TestOutcome& t);
char verdict_mark(const TestOutcome& t);
const char* verdict_colour(Verdict v);
// The text in the verdict's ANSI colour when `colour`.
std::string paint(bool colour, Verdict v, const std::string& text);
// The legend lines of a task's scoreboard: only its own verdicts.
std::vector<std::string> legend(const Task& task);
// Sets verdict, mark and hint from the run, the flags, the time report and
// the output's first bytes.
void judge(const Task& task, const Settings& settings, const TestInfo& info,
           const std::string& time_report, const std::string& output, TestOutcome* t);
// The line of a program's report that names its error: the last line of a
// Python traceback, the line after the JVM's first, else the first line.
std::string telling_line(const std::string& said);
// The line of a failed compile's log that names the error.
std::string compile_hint(const std::string& log);
// One line per test on which a submission's valid plan undercut the
// reference, which is then wrong: for the terminal and the page.
std::vector<std::string> wrong_reference_warnings(const Results& results);
// "0.03": measured CPU seconds with two decimals.
std::string cpu_seconds(const TestOutcome& t);
std::string memory_text(const TestOutcome& t);

// ---------------------------------------------------------------------------
// What is shown and written
// ---------------------------------------------------------------------------

// Ranks by accepted tests, then name; equal counts share a rank (rank.cpp).
void rank_submissions(std::vector<SubmissionOutcome>& all);
// The tests that an empty output passes, as "1, 3 and 9"; "" when none
// (empty_passes.cpp).
std::string empty_pass_list(const RunInfo& info);

// Per-submission tables (terminal.cpp): up to 3, every one with --verbose,
// none with --quiet.
void print_submissions(const Results& results, bool colour, bool verbose, bool quiet);
void print_scoreboard(const Results& results, bool colour);
void print_warnings(const Results& results);
// Names on standard error the submissions without results, which gives
// EXIT_MISSING, and those the evaluator failed on, which gives
// EXIT_EVALUATOR; 0 when there are none.
int report_unfinished(const Results& results);

bool write_csv(const std::string& folder, const Results& results, ReportError* error);
bool write_json(const std::string& folder, const Results& results, ReportError* error);
bool write_page(const std::string& folder, const Results& results, ReportError* error);
// All three files into `folder` (results_files.cpp).
bool write_results(const std::string& folder, const Results& results, ReportError* error);
// A file of the results written whole, or a system error naming it.
bool write_report_file(const std::string& path, const std::string& bytes, ReportError* error);

// grade report DIR... --out DIR (merge.cpp): the folders, checked to be
// grade's output folders, and a new or empty folder to write into.
struct ReportOptions {
  std::vector<std::string> folders;  // absolute
  std::string out;                   // absolute
  bool colour = false;
  bool quiet = false;                // the scoreboard alone
  std::vector<std::string> expected; // names that must have results; empty: no list
};
// The exit code in *code.
bool report_command(const ReportOptions& options, int* code, ReportError* error);
