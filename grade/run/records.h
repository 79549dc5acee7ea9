// The records a grading leaves on disk, and the one place their formats are
// defined: per test the run record (<TASK><c>.RUN), per output folder
// grade.json (the settings, the test set, the submissions), per submission
// submission.json (written once its results are whole) and the fingerprint
// that says whether they still hold. The report reads these and nothing
// else of a run, so `grade report` starts from the values a grading left.
//
// Each record is described by one table of fields (records.cpp) that writes
// it, reads it back and gives the results' CSV and JSON columns: a new
// field is a member here and a row there.
//
// Errors: a function that can fail returns false and says why in *error.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

// Tests are numbered 1..15 and named by one character each.
constexpr int TEST_CAPACITY = 15;
constexpr char TEST_CHARACTERS[] = "123456789abcdef";

// The record of a grading in its output folder. It marks a folder as
// grade's own.
constexpr char RUN_FILE[] = "grade.json";
constexpr char SUBMISSION_FILE[] = "submission.json";
// Raised when a record's meaning changes: the fingerprint holds it, so a
// resumed grading runs again what an older grade left.
constexpr int RECORDS_VERSION = 2;

// ---------------------------------------------------------------------------
// The run record of one test: <TASK><c>.RUN, "key: value" lines
// ---------------------------------------------------------------------------

// What stopped a run: "none", "cpu" or "wall".
enum class Stopped : std::uint8_t { none, cpu, wall };
const char* stopped_words(Stopped s);

struct RunRecord {
  int test = 0;
  std::int32_t stp_time = 0;     // tenths, rounded up: the stopwatch record's time
  std::int32_t stp_status = 0;   // -1 when stopped, else the exit code or 256 + signal
  std::int64_t cpu_us = 0;       // user + system of every process of the run
  std::int64_t wall_us = 0;
  std::int64_t memory_kib = 0;   // the peak: of the box's group, else of its largest process
  bool in_group = false;         // memory_scope: "box" (a control group) or "process"
  std::int64_t oom_kills = 0;    // the kernel's OOM kills in the group
  bool memory_limit_hit = false; // the group's memory limit refused a charge
  std::int64_t pids_peak = -1;   // -1 where the kernel does not report it
  bool exited = false;           // ended by itself with exit_code
  int exit_code = 0;
  int signal = 0;                // the signal that ended it, when not exited
  Stopped stopped = Stopped::none;
  std::int64_t output_bytes = -1;  // of the output file; -1 when none was left
  bool output_limit = false;
  bool out_of_memory = false;
  std::int64_t stdout_bytes = 0; // all it wrote; the first part is kept in .OUT
  std::int64_t stderr_bytes = 0; // and in .ERR
  int exec_error = 0;            // errno of the exec that failed; 0 when it started
  bool too_large = false;        // an input did not fit the box: nothing ran
  std::string start_error;       // why the program could not start; "" when it did
  std::string cpu_us_runs;       // a run measured again near the limit: every CPU time in
                                 // µs, in order, blank-separated; the figures above are
                                 // the fastest's. "" when it ran once
  std::string fingerprint;       // of what the run depends on (run_fingerprint)
  std::string evaluation_fingerprint;  // that and the test's reference

  bool operator==(const RunRecord&) const = default;
};

bool write_run_record(const std::string& path, const RunRecord& record, std::string* error);
bool read_run_record(const std::string& path, RunRecord* record, std::string* error);

// The run record's columns of results.csv: their names after a leading
// comma each, and one row's fields the same way.
std::string run_csv_header();
std::string run_csv_fields(const RunRecord& record);
// Adds the run record's columns of results.json to a test's object.
void add_run_json(const RunRecord& record, nlohmann::ordered_json* test);

// ---------------------------------------------------------------------------
// grade.json: one grading
// ---------------------------------------------------------------------------

// The settings that shape a verdict: folders of equal settings merge, and a
// resumed grading keeps a submission only under the same ones.
struct Settings {
  std::string task;
  std::int32_t limit = 0;        // tenths
  std::int64_t memory_mib = 0, file_size_mib = 0;
  bool strict_line_ends = false, runtime_errors_fail = false, sandbox = true;
  std::string tests_hash, evaluator_hash;
};

// The first setting in which two gradings differ, with their two values in
// the order given ("the time limit (10, 20 tenths)"), or "".
std::string settings_difference(const Settings& a, const Settings& b);
// Adds every setting to an object of results.json.
void add_settings_json(const Settings& settings, nlohmann::ordered_json* into);

struct TestInfo {
  int number = 0;
  char character = '1';
  std::int32_t answer = 0;    // the reference's first number
  bool empty_passes = false;  // an empty output earns every flag
  std::string input_hash = "", reference_hash = "";  // content hashes: what a resumed grading compares
};

struct RunInfo {
  Settings settings;
  std::string tests_folder, started, version;
  int jobs = 1;
  int rerun_band = 0;            // they shape every run, as the settings do
  std::int64_t stack_mib = 0;
  bool check_tests = true, keep_outputs = false;
  bool own_references = false;  // the references were not compared with the kit's solution
  bool partial = false;
  std::vector<TestInfo> tests;
  std::vector<std::string> submissions;  // their folders' names, in the order given
};

bool write_run_info(const std::string& folder, const RunInfo& info, std::string* error);
// Refuses a record of another task table, test count or records version.
bool read_run_info(const std::string& folder, RunInfo* info, std::string* error);

// ---------------------------------------------------------------------------
// submission.json: a submission whose results are whole
// ---------------------------------------------------------------------------

struct SubmissionRecord {
  std::string name, source;
  bool compiled = false;
  std::string compile_log;
  std::string fingerprint;
  std::string cheaper_plans = "";  // the tests, by character, with a valid plan cheaper than the reference's
  std::string judge_error = "";    // the evaluator failed on its outputs: in its words
};

// SHA-256 in hex of bytes, and of a file ("" when unreadable) (content_hash.cpp).
std::string content_hash(const std::string& bytes);
std::string file_hash(const std::string& path);
// Starts file_hash(path) on a thread of its own; the next file_hash of the
// same path takes its result. The evaluator's 800 KB, hashed beside the
// submissions rather than after them, is 2 ms fewer before the first run.
void hash_ahead(const std::string& path);
// The same of what fd reads to its end, a block at a time: a submission of
// any size is hashed in a fixed buffer. 0 or the errno.
int descriptor_hash(int fd, std::string* hash);
// What a submission's results depend on: the content hash of its source,
// the settings (the test set and the evaluator among them), the records'
// version, the language row that built and runs it (language_row_text) and
// grade's own version.
std::string submission_fingerprint(const Settings& settings, const std::string& source_hash,
                                   const std::string& language_row, const std::string& version);
// What a submission's program is: submission_fingerprint of the task alone,
// so that no test, limit or evaluator enters it.
std::string program_fingerprint(const std::string& task, const std::string& source_hash,
                                const std::string& language_row, const std::string& version);
// What one run depends on: the program (whose fingerprint holds grade's
// version), the test's input bytes and the settings that shape a run
// (run_settings_text); and what its evaluation depends on besides: the
// test's reference.
std::string run_fingerprint(const std::string& program, const std::string& input_hash,
                            const std::string& run_settings);
std::string evaluation_fingerprint(const std::string& run, const std::string& reference_hash);
// The settings that shape a run, as one text: the CPU limit (tenths, with
// the language's factor), the memory, file size and stack limits, the
// sandbox, the band around the limit in which a run is measured again, and
// the line-end translation, which makes the output the evaluator reads.
std::string run_settings_text(std::int32_t limit, std::int64_t memory_mib, std::int64_t file_size_mib,
                              std::int64_t stack_mib, bool sandbox, int rerun_band, bool strict_line_ends);
// Into `folder`, once its evaluation is done: from then on its results are whole.
bool write_submission_record(const std::string& folder, const SubmissionRecord& record,
                             std::string* error);
// False when the folder holds no whole results.
bool read_submission_record(const std::string& folder, SubmissionRecord* record);

// ---------------------------------------------------------------------------
// The evaluator's result table <TASK>.ERT
// ---------------------------------------------------------------------------

// Its rows: one per flag, a number per test.
bool read_result_table(const std::string& path, std::vector<std::vector<int>>* rows,
                       std::string* error);
// Flag f (0-based) of test t (1-based); 0 where the table has none.
int table_flag(const std::vector<std::vector<int>>& rows, int flag, int test);

// "2026-12-22T08:00:00Z"
std::string utc_now();
