// One grading run's steps before the report: the test set, submissions and
// their compiling, one test of one submission, and the evaluator.
//
// Errors: a step that can fail returns false and fills *error, a RunError
// (run_error.h): its kind, which main turns into grade's exit code, and the
// message grade ends with. Nothing here ends grade. The worker pool's jobs
// report in the pool's own words (pool.h), the records in theirs
// (records.h), which the report shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box/box.h"
#include "options.h"
#include "run/languages.h"
#include "run/records.h"
#include "run/run_error.h"

// ---------------------------------------------------------------------------
// The test set (testset.cpp)
// ---------------------------------------------------------------------------

struct TestCase {
  int number;              // 1..15
  char character;          // '1'..'f'
  std::string input;       // path of <TASK><c>.BE
  std::string reference;   // path of <TASK><c>.KI
  // Their bytes, read once: the hashes, the check, every run and every
  // evaluation take these, so that all see the same test set.
  std::string input_bytes = "", reference_bytes = "";
  std::string input_hash = "", reference_hash = "";  // their bytes' content hashes
};

// The tests <TASK><c>.BE for c = 1, 2, ... with their references, each file
// read once, and their hashes; a usage error when there are none, a gap, or
// a missing reference, a system error when one cannot be read.
bool read_tests(const Options& options, std::vector<TestCase>* tests, RunError* error);

// SHA-256 in hex of a test set's names and bytes (content_hash.cpp).
std::string test_set_hash(const std::vector<TestCase>& tests);

// What is wrong with a test input of each task's format, or "" when it is
// within every stated range (input_check.cpp): the task table's checkers.
std::string check_darabol_input(const std::string& bytes);
std::string check_harom_input(const std::string& bytes);
// What is wrong with a reference's first line (one number), or "" with the
// number in *answer.
std::string check_reference(const std::string& bytes, std::int32_t* answer);

struct TestSetCheck {
  std::string hash;                 // test_set_hash
  std::string evaluator_hash;
  std::string solution_hash;        // of the solution that proved the references; "" for none
  std::vector<std::int32_t> answers;  // per test, the reference's first number
  std::vector<bool> empty_passes;   // per test, an empty output earns every flag
  bool checked = false;             // false with --no-check-tests
  bool cached = false;              // read from the output folder's cache
  double seconds = 0;               // the check's own time, 0 when cached
};

// Checks the test set (testset_check.cpp): a usage error names the test, the
// file and what is wrong. Reads the cache when the output folder holds one
// of the same test set and evaluator.
bool check_test_set(const Options& options, const std::vector<TestCase>& tests, TestSetCheck* check,
                    RunError* error);
// Writes the cache into the output folder, which exists by then.
bool save_test_set_check(const Options& options, const TestSetCheck& check, RunError* error);

// ---------------------------------------------------------------------------
// The limits of a box (run_limits.cpp)
// ---------------------------------------------------------------------------

// The limits of a contestant run with the CPU limit in tenths.
Limits run_limits(const Options& options);
// The limits of a compiler run.
Limits compile_limits();


// ---------------------------------------------------------------------------
// Submissions (submissions.cpp) and their compiling (compile.cpp)
// ---------------------------------------------------------------------------

struct Submission {
  std::string source;        // the file's absolute path, as printed (printable)
  int source_fd = -1;        // the file, open for reading for the whole grading
                             // (read it through open_source); -1 when refused
  std::string refusal;       // why it is not graded ("a link"); "" when it is
  std::string judge_error;   // why the evaluator failed on its outputs; "" when it did not
  std::string name;          // unique: the file name without its extension, with
                             // as many parent folders as tell it apart ("alice/sol")
  std::string folder;        // evaluation folder, absolute
  const Language* language = nullptr;
  std::string source_name;   // the source's own file name, also in the box
  std::string box_name;      // the program's name in the box
  std::vector<std::string> command;  // argv of a run, placeholders filled
  std::int32_t limit = 0;    // CPU limit in tenths, with the language's time factor
  std::string program;       // the program on the host; "" when the compile failed
  bool placed = false;       // the program was placed for its boxes ahead of its runs
  std::string compile_log;   // the compiler's first lines: its errors, or a good compile's warnings
  std::string cheaper_plans; // the tests, by character, on which it beat the reference
  std::string source_hash = "";    // the content hash of its bytes, read once when gathered
  std::string program_print = "";  // program_fingerprint: what its runs' fingerprints start from
};

// The submissions of the command line: files as they are, folders by the
// files in them that the table takes; each file once, named and placed in
// the output folder. Each is opened once, as the boxes' user, without
// following a link; a link, a device, a FIFO, a socket, a file of several
// names, one the boxes' user cannot read or one over its row's size is
// refused, that submission's own failure. A file the table does not take,
// or a tool the box lacks, is a usage error.
bool gather_submissions(const Options& options, const std::vector<Language>& table,
                        const SandboxSetup& setup, std::vector<Submission>* subs, RunError* error);
// A new descriptor of the submission's own file, at its start, never its
// path looked up again; -1 with errno. The caller closes it.
int open_source(const Submission& s);
// The name of the submission's folder in the output folder, by which
// grade.json lists it and its results are read back.
std::string folder_name(const Submission& s);
// What grade writes into OUTPUT_MARK: of an output folder, naming the run
// of its grade.json by the time it started; of grade-results/.
std::string results_mark(const std::string& started);
std::string results_parent_mark();
// The unique names of the files at `paths` (absolute, distinct): the file
// name without its extension, with parent folders where two collide.
std::vector<std::string> submission_names(const std::vector<std::string>& paths,
                                          const std::vector<Language>& table);
// The compiled program of s removed from the output folder, unless
// --keep-programs: each is a static program of about 1 MB.
void remove_program(const Options& options, const Submission& s);
// Compiles every submission of `todo` that needs it, each in a box, up to
// --jobs at once; a failed compile leaves program "" and the compiler's
// lines; an interrupt leaves the rest uncompiled, with no lines. False
// with grade's own first failure; a submission it hit is left uncompiled,
// with no lines, as by an interrupt, and the others are compiled.
bool compile_submissions(const Options& options, const SandboxSetup& setup, std::vector<Submission>& subs,
                         const std::vector<bool>& todo, RunError* failure);

// How many compiles and runs may go at once, and what all the boxes of the
// grading may hold together (memory_budget.cpp): a compile holds at most
// the largest compile memory of the language table's compiled rows. Lowers --jobs for a phase
// whose boxes would not fit `available` bytes (-1: unknown), with a
// warning for the caller to give; a usage error when one box alone would
// not.
struct MemoryBudget {
  int compile_jobs = 1;
  int run_jobs = 1;
  std::int64_t total_bytes = 0;
  std::string compile_warning, run_warning;  // "" when not lowered
};
bool memory_budget(const Options& options, const std::vector<Language>& languages, std::int64_t available,
                   MemoryBudget* budget, RunError* error);

// ---------------------------------------------------------------------------
// One test of one submission (prepare.cpp, run_test.cpp, stopwatch.cpp, streams.cpp,
// start_error.cpp, line_ends.cpp)
// ---------------------------------------------------------------------------

// What is kept of a program's standard output and error, per test.
constexpr std::int64_t STREAM_BYTES_KEPT = 64 << 10;


// A stream file of a run: its full size, then cut to STREAM_BYTES_KEPT; -1
// with errno when it cannot be looked at (streams.cpp).
std::int64_t keep_stream(int fd);
// Two signed 32-bit records, least significant byte first: time, status;
// false with errno when the file cannot be written (stopwatch.cpp).
bool write_stopwatch(const std::string& path, std::int32_t time, std::int32_t status);

// CR LF -> LF: what a contestant on Linux reads (line_ends.cpp).
std::string input_for_contestant(const std::string& bytes);
// A lone LF -> CR LF: what the evaluator reads of a contestant output.
std::string output_for_evaluator(const std::string& bytes);
// Tenths of a second of `cpu_us`, rounded up.
std::int32_t tenths_rounded_up(std::int64_t cpu_us);
// The stopwatch status of a box result: -1 when stopped, else the exit code
// or 256 + signal.
std::int32_t stopwatch_status(const BoxResult& box);

// The permission bits a program is given in its box.
constexpr int PROGRAM_MODE = 0755;
// Places the program of s for the boxes of its tests ahead of them (false
// with *error; a box then tries again), and says so in s.placed.
bool place_program(const SandboxSetup& setup, Submission& s, std::string* error);
// Once every test of s has run: the program placed ahead is removed.
void unplace_program(const SandboxSetup& setup, Submission& s);
// The box of submission s on test t; the caller closes the input descriptors.
bool prepare_box(const Options& options, const Submission& s, const TestCase& t, int slot,
                 int output_fd, BoxSpec* spec, RunError* error);
// Why a program could not start, from the errno of its exec and its first
// line: a missing interpreter is named, printable, so a CR of a CR LF line
// end shows as \x0d.
std::string start_error_words(int error, const Submission& s);
// The fingerprint a run of s on t has under these options: what it
// depends on (records.h).
std::string expected_run_fingerprint(const Options& o, const Submission& s, const TestCase& t);
// Runs submission s on test t and leaves STP, KI (and RAW), OUT, ERR and RUN
// in its folder; *interrupted when an interrupt ended the box, which then
// left no files and no record.
bool run_test(const Options& options, const SandboxSetup& setup, const Submission& s,
              const TestCase& t, int slot, RunRecord* record, bool* interrupted, RunError* error);

// After evaluation: an output over KEPT_OUTPUT_BYTES cut to them unless
// --keep-outputs, and the .RAW removed where it equals the .KI (outputs.cpp).
constexpr std::int64_t KEPT_OUTPUT_BYTES = 1 << 20;
bool trim_outputs(const Options& options, const Submission& s, const std::vector<TestCase>& tests,
                  RunError* error);

// ---------------------------------------------------------------------------
// Evaluation (evaluate.cpp)
// ---------------------------------------------------------------------------

// The evaluator's file layer uses the first 79 bytes of a name; a short
// link inside the folder keeps every name of the test folder under that. No
// file of a submission starts with a dot, so none can have its name.
constexpr char TEST_LINK[] = ".T";

// Links the test folder into `folder` as TEST_LINK.
bool link_tests(const Options& options, const std::string& folder, RunError* error);
// Runs the evaluator on `folder` on the tests of --tests (`tests`, whose
// bytes its box's copy of the test set is written from) with the time
// limit `limit_tenths`; its console output in *console, its exit code in
// *code (128 + a signal; 137 with a line that says so when a limit of its
// box stopped it). False when its box or the evaluator cannot run.
bool run_evaluator(const Options& options, const std::string& folder, const std::vector<TestCase>& tests,
                   std::int32_t limit_tenths, std::string* console, int* code, RunError* error);
// The "Runtime error ..." line of an evaluator's console, or all of it.
std::string evaluator_stop_line(const std::string& console);

// After evaluation (cheaper_plans.cpp): the tests on which s wrote a valid
// plan cheaper than the reference, which is then wrong, into s.cheaper_plans.
bool find_cheaper_plans(const Options& options, Submission& s, const std::vector<TestCase>& tests,
                        const std::vector<std::int32_t>& answers, RunError* error);

// From now on run_evaluator runs the evaluator in a box of `setup` (its
// slot 0): as the boxes' user, the records and outputs of the folder copied
// in, the test set bound read-only, its reports copied back. Without a
// call, or with nullptr, it runs as grade.
void evaluate_in_boxes(const SandboxSetup* setup);
// Runs the evaluator on the submission's folder, which then holds the time
// reports and the result table. An evaluator that stops or leaves no table
// makes s.judge_error say so, in the evaluator's words, with a warning; the
// other submissions are graded as ever. False for grade's own failure.
bool evaluate_submission(const Options& options, Submission& s, const std::vector<TestCase>& tests,
                         RunError* error);
