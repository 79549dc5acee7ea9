// One grading run's steps before the report: the test set, submissions and
// their compiling, one test of one submission, and the evaluator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box/box.h"
#include "options.h"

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
// Submissions (compile.cpp)
// ---------------------------------------------------------------------------

struct Submission {
  std::string source;       // as given on the command line
  std::string name;         // unique short name, also its folder
  std::string folder;       // evaluation folder, absolute
  std::string program;      // executable to run; "" when the compile failed
  std::string box_name;     // the program's name inside the box
  std::string compile_log;  // the compiler's first lines when it failed
};

std::vector<Submission> name_submissions(const Options& options);
// Compiles a .c or .cpp submission in a box; on failure program stays "".
void compile_submission(const Options& options, const SandboxSetup& setup,
                        Submission& submission);

// ---------------------------------------------------------------------------
// One test of one submission (prepare.cpp, collect.cpp)
// ---------------------------------------------------------------------------

struct RunRecord {
  int test = 0;
  std::int32_t stp_time = 0;     // tenths, rounded up
  std::int32_t stp_status = 0;
  BoxResult box;
  bool output_limit = false;
  bool out_of_memory = false;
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
// Runs submission s on test t and leaves STP, KI (and RAW) and RUN in its folder.
bool run_test(const Options& options, const SandboxSetup& setup, const Submission& s,
              const TestCase& t, int slot, RunRecord* record, std::string* error);
// False with errno when the file cannot be written.
bool write_run_record(const std::string& path, const RunRecord& record);
RunRecord read_run_record(const std::string& path);

// ---------------------------------------------------------------------------
// Evaluation (evaluate.cpp)
// ---------------------------------------------------------------------------

enum class Verdict : std::uint8_t {
  accepted, cost_right, wrong_answer, time_limit, stopped, no_output, crashed,
  output_limit, out_of_memory, compile_error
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
