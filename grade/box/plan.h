// What passes between grade and the supervisor of a box: the plan, as the
// supervisor's argument list ("key=value" words, then "--" and the
// command), and the report, as "key value" lines on a pipe. Both formats
// are defined here alone, each by a table of named keys.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "box/box.h"

// Copies in or out of one box: the evaluator's takes a record and an
// output per test of up to 15, and its program.
constexpr int PLAN_COPY_CAPACITY = 32;
constexpr std::size_t REPORT_CAPACITY = 1024;

struct PlanCopy {
  int fd = -1;
  long long number = 0;  // mode of an input, max bytes of an output
  const char* name = nullptr;
  bool any_case = false;  // an output: else a name that differs only in case
};

struct Plan {
  Limits limits{};
  int report = -1;        // the pipe the report goes to
  int usage = -1;         // the group's CPU usage file, or -1
  PlanCopy inputs[PLAN_COPY_CAPACITY];
  int input_count = 0;
  PlanCopy outputs[PLAN_COPY_CAPACITY];
  int output_count = 0;
  const char* log = nullptr;
  int stdout_fd = -1;     // the program's standard output, else log or /dev/null
  int stderr_fd = -1;     // and its standard error
  int stream_bytes = 0;   // kept of each through a drained pipe; 0: the fds as they are
  char** command = nullptr;
};

// The supervisor's arguments after the program and SUPERVISOR_FLAG.
// `copy_inputs`: the supervisor copies the inputs into the box (without the
// sandbox; in it they are bound).
std::vector<std::string> plan_arguments(const BoxSpec& spec, int report, int usage,
                                        bool copy_inputs);
// Reads argv[first..]; nullptr, or what is wrong. Async-signal-safe enough
// for the supervisor: no allocation.
const char* plan_parse(int argc, char** argv, int first, Plan* plan);

// The report of a finished run: its fields of BoxResult, one line each,
// and an "output" line per output. Returns the length, 0 when it does not fit.
std::size_t report_format(const BoxResult& result, char* buffer, std::size_t capacity);
// Every key once and `outputs` output lines, or false.
bool report_parse(const std::string& text, std::size_t outputs, BoxResult* result);
