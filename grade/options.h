// The command line of grade, read once into Options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  std::int64_t stack_mib = 0;  // 0: the memory limit in a group, else 8 MiB
  int jobs = 1;
  std::string out;            // output folder, absolute
  bool strict_line_ends = false;
  bool no_sandbox = false;
  std::string user = "nobody";
  std::int64_t slot_uid_base = 1900000000;
  std::string bwrap;          // the bubblewrap program, absolute
  std::string cgroup_root;    // a delegated control group for the boxes; "" = grade's own
  std::string evaluator;      // the evaluator program, absolute
  std::string compile_c;      // C compiler, absolute ("" when not needed)
  std::string compile_cpp;    // C++ compiler
  bool terminal = false;      // standard output is a terminal: progress
  bool colour = false;        // and colour, unless NO_COLOR is set or TERM is dumb
};

// Fills Options from the command line or ends with EXIT_USAGE; --help ends
// with 0. Everything a run needs is checked here, before anything runs.
Options read_options(int argc, char** argv);
