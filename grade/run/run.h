// One grading run's steps before the report: the test set, submissions and
// their compiling, one test of one submission, and the evaluator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box/box.h"
#include "options.h"
#include "run/languages.h"

// ---------------------------------------------------------------------------
// The test set (testset.cpp)
// ---------------------------------------------------------------------------

constexpr int TEST_CAPACITY = 15;
constexpr char TEST_CHARACTERS[] = "123456789abcdef";

struct TestCase {
  int number;              // 1..15
  char character;          // '1'..'f'
  std::string input;       // path of <TASK><c>.BE
  std::string reference;   // path of <TASK><c>.KI
};

// The tests <TASK><c>.BE for c = 1, 2, ... with their references, or
// EXIT_USAGE when there are none, a gap, or a missing reference.
std::vector<TestCase> find_tests(const Options& options);

// ---------------------------------------------------------------------------
// Submissions (submissions.cpp) and their compiling (compile.cpp)
// ---------------------------------------------------------------------------

struct Submission {
  std::string source;        // the file, absolute
  std::string name;          // unique: the file name without its extension, with
                             // as many parent folders as tell it apart ("alice/sol")
  std::string folder;        // evaluation folder, absolute
  const Language* language = nullptr;
  std::string source_name;   // the source's own file name, also in the box
  std::string box_name;      // the program's name in the box
  std::vector<std::string> command;  // argv of a run, placeholders filled
  std::int32_t limit = 0;    // CPU limit in tenths, with the language's time factor
  std::string program;       // the program on the host; "" when the compile failed
  std::string compile_log;   // the compiler's first lines when it failed
};

// The submissions of the command line: files as they are, folders by the
// files in them that the table takes; each file once, named and placed in
// the output folder. A file the table does not take, or a tool the box
// lacks, ends grade with EXIT_USAGE.
std::vector<Submission> gather_submissions(const Options& options,
                                           const std::vector<Language>& table);
// The unique names of the files at `paths` (absolute, distinct): the file
// name without its extension, with parent folders where two collide.
std::vector<std::string> submission_names(const std::vector<std::string>& paths,
                                          const std::vector<Language>& table);
// Compiles every submission that needs it, each in a box, up to --jobs at
// once; a failed compile leaves program "" and the compiler's lines.
void compile_submissions(const Options& options, const SandboxSetup& setup,
                         std::vector<Submission>& submissions);

// ---------------------------------------------------------------------------
// One test of one submission (prepare.cpp, collect.cpp)
// ---------------------------------------------------------------------------

// What is kept of a program's standard output and error, per test.
constexpr std::int64_t STREAM_BYTES_KEPT = 64 << 10;

struct RunRecord {
  int test = 0;
  std::int32_t stp_time = 0;     // tenths, rounded up
  std::int32_t stp_status = 0;
  BoxResult box;
  bool output_limit = false;
  bool out_of_memory = false;
  std::int64_t stdout_bytes = 0; // all it wrote; the first STREAM_BYTES_KEPT are in .OUT
  std::int64_t stderr_bytes = 0; // and in .ERR
  std::string start_error;       // why the program could not start; "" when it did
  std::string said_line;         // the first line of .ERR, else of .OUT (read back, not
                                 // recorded): a runtime may report on either
};

// CR LF -> LF: what a contestant on Linux reads.
std::string input_for_contestant(const std::string& bytes);
// A lone LF -> CR LF: what the evaluator reads of a contestant output.
std::string output_for_evaluator(const std::string& bytes);
// Tenths of a second of `cpu_us`, rounded up.
std::int32_t tenths_rounded_up(std::int64_t cpu_us);
// The stopwatch status of a box result: -1 when stopped, else the exit code
// or 256 + signal.
std::int32_t stopwatch_status(const BoxResult& box);

// The box of submission s on test t; the caller closes the input descriptors.
bool prepare_box(const Options& options, const Submission& s, const TestCase& t, int slot,
                 int output_fd, BoxSpec* spec, std::string* error);
// Why a program could not start, from the errno of its exec and its first
// line: a missing interpreter is named, with a CR of a CR LF line end shown.
std::string start_error_words(int error, const std::string& program);
// Runs submission s on test t and leaves STP, KI (and RAW), OUT, ERR and RUN
// in its folder.
bool run_test(const Options& options, const SandboxSetup& setup, const Submission& s,
              const TestCase& t, int slot, RunRecord* record, std::string* error);
void write_run_record(const std::string& path, const RunRecord& record);
RunRecord read_run_record(const std::string& path);

// ---------------------------------------------------------------------------
// Evaluation (evaluate.cpp)
// ---------------------------------------------------------------------------

enum class Verdict : std::uint8_t {
  accepted, cost_right, wrong_answer, time_limit, stopped, no_output, crashed,
  output_limit, out_of_memory, compile_error, could_not_start
};

struct TestOutcome {
  int test = 0;
  Verdict verdict = Verdict::wrong_answer;
  std::string time_report;     // the time field of <TASK><c>.IDO, trimmed
  int flags[2] = {0, 0};
  RunRecord run;
};

struct SubmissionOutcome {
  const Submission* submission = nullptr;
  std::vector<TestOutcome> tests;
  int accepted = 0;
};

// Runs the evaluator in the submission's folder and reads back what it and
// the runs wrote. An evaluator's run-time stop ends grade with EXIT_EVALUATOR.
SubmissionOutcome evaluate_submission(const Options& options, const Submission& s,
                                      const std::vector<TestCase>& tests);
