// grade: the sandboxed test runner of the kit. It runs contestant programs
// in bubblewrap boxes, leaves the stopwatch records and outputs that the
// evaluators read, runs the task's evaluator and reports the verdicts.
//
// A run is a short sequence of steps, one file each:
//   options.cpp    the command line, read once into Options
//   testset.cpp    the tests of the task found in the test folder
//   compile.cpp    a source submission compiled (itself in a box)
//   prepare.cpp    what goes into a box for one test, line ends translated
//   limits.cpp     the resource limits of a box, one table, one helper
//   sandbox.cpp    starting a box: privileges, pinning, bwrap, the report
//   supervisor.cpp inside the box: run, watch the clock, reap, copy out
//   collect.cpp    the stopwatch record, the output and the run record
//   evaluate.cpp   the task's evaluator and what it wrote
//   report.cpp     the tables, the scoreboard, CSV and JSON
//   fail.cpp       the one form of every message, and the exit codes
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Exit codes and messages (fail.cpp)
// ---------------------------------------------------------------------------

constexpr int EXIT_USAGE = 100;      // refused before anything ran
constexpr int EXIT_SYSTEM = 111;     // a system call, the sandbox or a file failed
constexpr int EXIT_EVALUATOR = 112;  // the evaluator ended with a run-time stop

// "grade: fatal: <text>" on standard error, then exit with `code`.
[[noreturn]] void fatal(int code, const std::string& text);
// "grade: fatal: <text>: <strerror(error)>", exit EXIT_SYSTEM.
[[noreturn]] void fatal_errno(const std::string& text, int error);
// "grade: warning: <text>" on standard error.
void warn(const std::string& text);

// ---------------------------------------------------------------------------
// Tasks and options (options.cpp)
// ---------------------------------------------------------------------------

struct Task {
  const char* name;         // "darabol"
  const char* prefix;       // "DARABOL"
  const char* input_name;   // "darabol.be"
  const char* output_name;  // "darabol.ki"
  const char* evaluator;    // "darabol_ert"
  int flags;                // result rows of the evaluator: flags that make "accepted"
};

struct Options {
  const Task* task = nullptr;
  std::vector<std::string> submissions;
  std::string tests;          // test folder, absolute
  std::int32_t limit = 10;    // tenths of a second
  std::int64_t memory_mib = 256;
  std::int64_t file_size_mib = 64;
  int jobs = 1;
  std::string out;            // output folder, absolute
  bool strict_line_ends = false;
  bool no_sandbox = false;
  std::string user = "nobody";
  std::int64_t slot_uid_base = 1900000000;
  std::string bwrap;          // the bubblewrap program, absolute
  std::string evaluator;      // the evaluator program, absolute
  std::string compile_c;      // C compiler, absolute ("" when not needed)
  std::string compile_cpp;    // C++ compiler
  bool terminal = false;      // standard output is a terminal: progress
  bool colour = false;        // and colour, unless NO_COLOR is set or TERM is dumb
};

// Fills Options from the command line or ends with EXIT_USAGE; --help ends
// with 0. Everything a run needs is checked here, before anything runs.
Options read_options(int argc, char** argv);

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
// Limits (limits.cpp)
// ---------------------------------------------------------------------------

struct Limits {
  std::int64_t cpu_ms;          // the CPU bound of the whole tree
  std::int64_t wall_ms;         // the wall-clock bound
  std::int64_t memory_bytes;    // address space and data of each process
  std::int64_t file_size_bytes; // largest file a process may write
  std::int64_t open_files;
  std::int64_t processes;       // tasks of the box user, threads included
};

// The limits of a contestant run with the CPU limit in tenths.
Limits run_limits(const Options& options);
// The limits of a compiler run.
Limits compile_limits();
// Sets every limit of the table on the calling process; 0 or the errno of
// the first refusal. Async-signal-safe: it runs between fork and exec.
int apply_limits(const Limits& limits);

// ---------------------------------------------------------------------------
// A box (prepare.cpp, sandbox.cpp, supervisor.cpp)
// ---------------------------------------------------------------------------

struct BoxInput {
  int fd;                // open for reading, positioned at the start
  std::string name;      // file name in the box
  int mode;              // permission bits of the copy
};

struct BoxOutput {
  std::string name;      // file name in the box
  int fd;                // open for writing, receives the plain bytes
  std::int64_t max_bytes;
};

struct BoxSpec {
  Limits limits;
  std::vector<BoxInput> inputs;
  std::vector<BoxOutput> outputs;
  std::string log_name;               // stdout and stderr to this box file; "" = /dev/null
  std::vector<std::string> command;   // argv; a relative program is in the box
  int slot = 0;                       // 0..jobs-1: the core and user of the box
};

enum class Stop : std::uint8_t { none, cpu, wall };

struct BoxResult {
  std::int64_t cpu_us = 0;       // user + system of every process of the tree
  std::int64_t wall_us = 0;
  std::int64_t memory_kib = 0;   // the largest resident size of a process
  bool exited = false;           // ended by itself with exit_code
  int exit_code = 0;
  int signal = 0;                // the signal that ended it, when not exited
  Stop stopped = Stop::none;
  std::vector<std::int64_t> output_bytes;  // per output; -1 when none was left
};

// Set once at start-up by main: who runs the boxes and how.
struct SandboxSetup {
  bool sandbox = true;
  bool drop_user = false;        // grade runs as root: boxes run as box_uid(slot)
  uid_t uid = 65534;
  gid_t gid = 65534;
  std::int64_t slot_uid_base = 0;
  std::vector<int> cores;        // one per slot when pinned, else empty
  int self_fd = -1;              // grade's own executable, for the supervisor
  std::string bwrap;
  std::vector<std::string> view; // bwrap arguments of the read-only view
};

void setup_sandbox(const Options& options, SandboxSetup& setup);
// Runs one box. If it returns true, *result is filled; else *error says why
// (a failure of the system or the sandbox, never of the contestant).
bool run_box(const SandboxSetup& setup, const BoxSpec& spec, BoxResult* result,
             std::string* error);
// The internal mode: grade as the supervisor inside a box.
[[noreturn]] void supervise(int argc, char** argv);
constexpr char SUPERVISOR_FLAG[] = "--box-supervisor";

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
void write_run_record(const std::string& path, const RunRecord& record);
RunRecord read_run_record(const std::string& path);

// ---------------------------------------------------------------------------
// Evaluation and report (evaluate.cpp, report.cpp)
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

const char* verdict_words(Verdict v);
void print_submission(const Options& options, const SubmissionOutcome& outcome);
void print_scoreboard(const Options& options, const std::vector<SubmissionOutcome>& all,
                      const std::vector<TestCase>& tests);
void write_csv(const Options& options, const std::vector<SubmissionOutcome>& all);
void write_json(const Options& options, const std::vector<SubmissionOutcome>& all);

// Small helpers shared by the steps (fail.cpp).
std::string read_whole(const std::string& path, bool* ok = nullptr);
bool write_whole(const std::string& path, const std::string& bytes);
