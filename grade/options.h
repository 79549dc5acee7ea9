// The command line of grade, read once into Options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/records.h"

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
  std::vector<std::string> submissions;  // files and folders as given
  std::string languages;      // the language table, absolute
  bool languages_list = false;
  std::string tests;          // test folder, absolute
  std::int32_t limit = 10;    // tenths of a second
  std::int64_t memory_mib = 256;
  std::int64_t file_size_mib = 64;
  std::int64_t stack_mib = 0;  // 0: the memory limit in a group, else 8 MiB
  int jobs = 1;
  std::string out;            // output folder, absolute (marked with OUTPUT_MARK)
  bool strict_line_ends = false;
  bool no_sandbox = false;
  std::string user = "nobody";
  std::int64_t slot_uid_base = 1900000000;
  std::string bwrap;          // the bubblewrap program, absolute
  std::string cgroup_root;    // a delegated control group for the boxes; "" = grade's own
  std::string evaluator;      // the evaluator program, absolute
  bool check_tests = true;    // check the test set before the first run
  bool own_references = false;  // the references are the organiser's, not proved by the solution
  std::string solution;       // the kit's solution of the task, absolute; "" when not needed
  bool keep_outputs = false;  // keep outputs over 1 MiB whole
  bool runtime_errors_fail = false;  // right flags with a crash are no acceptance
  bool verbose = false;       // every submission's table, however many
  bool quiet = false;         // the scoreboard alone
  bool resume = false;        // out is an earlier run's folder, continued
  bool terminal = false;      // standard output is a terminal: progress
  bool colour = false;        // and colour, unless NO_COLOR is set or TERM is dumb
};

// The file that marks a folder as grade's own output, never a submission.
constexpr char OUTPUT_MARK[] = ".grade-results";
// Where grade puts its output folders when --out does not say.
constexpr char RESULTS_FOLDER[] = "grade-results";

// The task of that name, or nullptr.
const Task* find_task(const std::string& name);

// Fills Options from the command line or ends with EXIT_USAGE; --help ends
// with 0. Everything a run needs is checked here, before anything runs.
Options read_options(int argc, char** argv);

// "grade (<kit>) <version>[, git <commit>]" and a line end.
std::string version_text();

// The shipped language table: <prefix>/share/<kit>/languages.toml, else,
// for a grade inside its build tree, the source tree's. A refusal names the
// places searched.
std::string find_language_table();

// grade report DIR... --out DIR: result folders merged into one.
struct ReportOptions {
  std::vector<std::string> folders;  // absolute
  std::string out;                   // absolute
  bool colour = false;
};
ReportOptions read_report_options(int argc, char** argv);
