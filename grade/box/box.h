// The box: a bubblewrap sandbox with its limits, its supervisor (pid 1 of
// the box) and what it reports. It knows Linux, not tasks or verdicts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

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
// A box (sandbox.cpp, supervisor.cpp)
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
  bool any_case = false; // when the exact name is missing, one that differs only in ASCII case
};

struct BoxSpec {
  Limits limits;
  std::vector<BoxInput> inputs;
  std::vector<BoxOutput> outputs;
  std::string log_name;               // stdout and stderr to this box file; "" = /dev/null
  int stdout_fd = -1;                 // else the program's stdout goes here (open for writing)
  int stderr_fd = -1;                 // and its stderr here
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
  int exec_error = 0;            // errno of the exec that failed; 0 when it started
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
// Makes every running box end at once and run_box return false with
// *error "interrupted"; no box starts afterwards. Async-signal-safe: grade's
// SIGINT and SIGTERM handler calls it.
void request_box_stop();
bool box_stop_requested();
// The internal mode: grade as the supervisor inside a box.
[[noreturn]] void supervise(int argc, char** argv);
constexpr char SUPERVISOR_FLAG[] = "--box-supervisor";
