// The command line of grade, read once into Options. The options are one
// declared schema (options.cpp: a row per option with its names, value,
// range, default, help line and group) that builds the parser, the range
// checks and --help; the bash completion reads --help.
//
// Errors: the option reader is, with main, the one place that ends grade: a
// refusal is one line and EXIT_USAGE, before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/records.h"
#include "tasks.h"

// The fields that an option sets start at the schema's defaults.
struct Options {
  const Task* task = nullptr;
  std::vector<std::string> submissions;  // files and folders as given
  std::string languages;      // the language table, absolute
  bool languages_list = false;
  std::string tests;          // test folder, absolute
  std::int32_t limit = 0;     // tenths of a second
  std::int64_t memory_mib = 0;
  std::int64_t file_size_mib = 0;
  std::int64_t stack_mib = 0;  // 0: the memory limit in a group, else 8 MiB
  int jobs = 0;
  std::string out;            // output folder, absolute (marked with OUTPUT_MARK)
  bool strict_line_ends = false;
  bool no_sandbox = false;
  bool require_cgroups = false;  // refuse to grade without control groups
  std::string user;
  std::int64_t slot_uid_base = 0;
  std::string bwrap;          // the bubblewrap program, absolute
  std::string cgroup_root;    // a delegated control group for the boxes; "" = grade's own
  std::string evaluator;      // the evaluator program, absolute
  bool check_tests = true;    // check the test set before the first run
  bool own_references = false;  // the references are the organiser's, not proved by the solution
  std::string solution;       // the kit's solution of the task, absolute; "" when not needed
  bool keep_outputs = false;  // keep outputs over 1 MiB whole
  bool keep_programs = false; // keep each compiled program in the output folder
  bool runtime_errors_fail = false;  // right flags with a crash are no acceptance
  bool verbose = false;       // every submission's table, however many
  bool quiet = false;         // the scoreboard alone
  bool resume = false;        // out is an earlier run's folder, continued
  bool terminal = false;      // standard output is a terminal: progress
  bool colour = false;        // and colour, unless NO_COLOR is set or TERM is dumb
  bool check_environment = false;  // print what makes CPU times unreliable, and end
  std::string sshlogin;       // hosts of a spread grading, as GNU parallel takes them
  std::string sshloginfile;   // or a file of them
  int retries = 0;            // runs of a job that failed on a host, on another
  std::string only_tests;     // with resume: the test characters run again; "": every test
  int rerun_band = 0;         // percent around the limit within which a run is measured again
};

// The file that marks a folder as grade's own output, never a submission.
constexpr char OUTPUT_MARK[] = ".grade-results";
// Where grade puts its output folders when --out does not say.
constexpr char RESULTS_FOLDER[] = "grade-results";

// Options with every option at its default.
Options default_options();
// Fills Options from the command line or ends with EXIT_USAGE; --help ends
// with 0. Everything a run needs is checked here, before anything runs.
Options read_options(int argc, char** argv);
// grade report DIR... (argv[1] is "report"), by the same schema.
struct ReportOptions;
ReportOptions read_report_options(int argc, char** argv);

// "grade (<kit>) <version>[, git <commit>]" and a line end.
std::string version_text();
// What --help prints.
std::string help_text();

// An option as the schema declares it, for the checks that the man page
// and --help show each exactly once.
struct OptionName {
  const char* name;    // "limit"
  char letter;         // 'l', or 0
  bool report;         // also an option of grade report
};
std::vector<OptionName> option_names();
