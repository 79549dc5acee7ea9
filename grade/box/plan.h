// What passes between grade and the supervisor of a box: the plan, as the
// supervisor's argument list ("key=value" words, then "--" and the
// command), and the report, as "key value" lines on a pipe; and what
// passes between grade and the supervisor a slot keeps: one request per
// test, one answer when the test is over. Every format is defined here
// alone.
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
  // A slot's test: the join files of the slot's own group, which the
  // supervisor goes back to once it has reported (not in the words).
  const int* leaves = nullptr;
  int leave_count = 0;
};

// The supervisor's arguments after the program and SUPERVISOR_FLAG.
// `copy_inputs`: the supervisor copies every input into the box (without
// the sandbox; in it only those marked copied, the others are bound).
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

// ---------------------------------------------------------------------------
// A slot's requests (slot.cpp sends, slot_supervisor.cpp reads)
// ---------------------------------------------------------------------------

// A request is one packet: NUL-ended words, and the descriptors they name.
// First the test's own words ("core=N", "join=FD" per group folder,
// "leave=FD" per folder of the slot's own group it goes back to, "filter=FD", "bind=PATH:NAME" per input, "folder=PATH:NAME" per host
// folder, read-only at /box/NAME), then "plan" and the plan's
// words. The i-th descriptor of the packet is named SLOT_FD_BASE + i: the
// number the test is given it at before the words are read.
constexpr int SLOT_FD_BASE = 100;
constexpr int SLOT_FD_CAPACITY = 64;
constexpr std::size_t SLOT_REQUEST_CAPACITY = 1 << 16;
constexpr int SLOT_JOIN_CAPACITY = 8;
constexpr std::size_t SLOT_ANSWER_CAPACITY = 1024;

struct SlotRequest {
  std::vector<std::string> words;
  std::vector<int> fds;
  // Adds fd to the packet once; the number it has in the test.
  int name(int fd);
};

struct SlotTest {
  int core = -1;
  int joins[SLOT_JOIN_CAPACITY] = {};
  int join_count = 0;
  int leaves[SLOT_JOIN_CAPACITY] = {};
  int leave_count = 0;
  int filter = -1;
  const char* bind_from[PLAN_COPY_CAPACITY] = {};
  const char* bind_to[PLAN_COPY_CAPACITY] = {};
  bool bind_folder[PLAN_COPY_CAPACITY] = {};
  int bind_count = 0;
  Plan plan;
};

// The packet's bytes: every word with its NUL.
std::string slot_request_bytes(const SlotRequest& request);
// Reads a packet of `length` bytes, in place (the words stay in `bytes`);
// nullptr, or what is wrong. No allocation.
const char* slot_request_parse(char* bytes, std::size_t length, SlotTest* test);
// The answer after a test: the wait status of its first process, and what
// the test said on its way to the program when it could not start it.
std::size_t slot_answer_format(int status, const char* said, char* buffer, std::size_t capacity);
bool slot_answer_parse(const std::string& text, int* status, std::string* said);
