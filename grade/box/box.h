// The box: a bubblewrap sandbox in a control group of its own, with its
// limits, its supervisor (pid 1 of the box) and what it reports; and the one
// helper that runs a process. It knows Linux, not tasks or verdicts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fdio.h"

// ---------------------------------------------------------------------------
// A process (process.cpp): start, capture, wait
// ---------------------------------------------------------------------------

struct ProcessSpec {
  std::vector<std::string> argv;
  std::string program;                // "" = argv[0]
  std::vector<std::string> env;       // empty: grade's own environment
  std::string folder;                 // "" = grade's working folder
  int stdin_fd = -1;                  // -1 = /dev/null
  int stdout_fd = -1;                 // -1 = captured by run_process, else this fd
  int stderr_fd = -1;                 // -1 = grade's own standard error
  std::vector<int> keep;              // descriptors the program inherits
  // A process group of its own: a Ctrl-C meant for grade does not reach it.
  bool own_group = false;
  // A cgroup v2 folder, open: the child starts in it (clone3's
  // CLONE_INTO_CGROUP), or, on a kernel without, is started as usual and
  // told so. -1: none.
  int cgroup_fd = -1;
  // Runs in the child between fork and exec: async-signal-safe calls only.
  // `in_cgroup`: the child already is in cgroup_fd's group. A non-zero
  // return is the errno that ends the child before exec.
  int (*before_exec)(const void* context, bool in_cgroup) = nullptr;
  const void* context = nullptr;
};

// Forks and execs; if it returns 0, *pid is the child, which the caller
// waits for with wait_process. Else the errno.
int start_process(const ProcessSpec& spec, pid_t* pid);
// Waits for pid, retrying EINTR; its wait status in *status. 0 or the errno.
int wait_process(pid_t pid, int* status);
// start_process, then what it writes on standard output (when stdout_fd is
// -1) into *output, then wait_process. 0 or the errno.
int run_process(const ProcessSpec& spec, std::string* output, int* status);
// The exit code of a wait status, or 128 + the signal.
int exit_code_of(int status);

// ---------------------------------------------------------------------------
// Limits (limits.cpp)
// ---------------------------------------------------------------------------

struct Limits {
  std::int64_t cpu_ms;          // the CPU bound of the whole tree
  std::int64_t wall_ms;         // the wall-clock bound
  std::int64_t memory_bytes;    // per process; with a group, the box's total
                                // beside the copies of its inputs
  std::int64_t stack_bytes;     // 0: the memory limit with a group, else 8 MiB
  std::int64_t file_size_bytes; // largest file a process may write
  std::int64_t open_files;
  std::int64_t processes;       // tasks of the box, threads included
};

// Sets every limit of the table on the calling process; 0 or the errno of
// the first refusal. `in_group`: the control group bounds memory and tasks,
// so no address-space or process-count limit is set. Async-signal-safe: it
// runs between fork and exec.
int apply_limits(const Limits& limits, bool in_group);

// ---------------------------------------------------------------------------
// A box (sandbox.cpp, supervisor.cpp)
// ---------------------------------------------------------------------------

// A file the box is given, read-only: bound into the box in the sandbox
// (neither its memory nor its room for files holds it), copied into the
// box's folder without.
struct BoxInput {
  int fd;                // open for reading, positioned at the start
  std::string name;      // file name in the box
  int mode;              // permission bits it needs: 0755 for a program
  // The program may write it: copied into the box by its supervisor, so
  // its bytes count toward the box's memory and room for files.
  bool copied = false;
  // No other box is given it (a run's output, for its evaluator): placed
  // for this box alone and removed after it, whatever it is.
  bool single = false;
};

struct BoxOutput {
  std::string name;      // file name in the box
  int fd;                // open for writing, receives the plain bytes
  std::int64_t max_bytes;
  bool any_case = false; // when the exact name is missing, one that differs only in ASCII case
};

constexpr std::int64_t STREAM_BYTES = 64 << 10;

// A host folder seen in the box. `box` is an absolute path in the box,
// made when missing; `writable`: the program may write there (as the box's
// user, who must be allowed to by the folder's owner and mode), else it
// only reads. Without the sandbox nothing is enforced: a `box` path below
// /box/ becomes a link to `host` in the box's folder, and any other is an
// error of run_box.
struct BoxBind {
  std::string host;
  std::string box;
  bool writable = false;
};

struct BoxSpec {
  Limits limits;
  std::vector<BoxInput> inputs;
  std::vector<BoxBind> binds;          // after the box's own folders: one may lie in /box
  std::vector<BoxOutput> outputs;
  std::string log_name;               // stdout and stderr to this box file; "" = /dev/null
  int stdout_fd = -1;                 // else the program's stdout goes here (open for writing)
  int stderr_fd = -1;                 // and its stderr here
  // The program's stdout_fd and stderr_fd are diagnostics: the supervisor
  // drains them through pipes, keeps the first `stream_bytes` of each and
  // drops the rest, so that no flood of them stops the program or counts
  // as its output. 0: the descriptors are the program's own.
  std::int64_t stream_bytes = STREAM_BYTES;
  std::vector<std::string> command;   // argv; a relative program is in the box
  int slot = 0;                       // 0..jobs-1: the user of the box
  // Runs to its end after request_box_stop too: a short job that finishes
  // what was done before an interrupt (the evaluation of whole runs).
  bool past_stop = false;
};

enum class Stop : std::uint8_t { none, cpu, wall };

struct BoxResult {
  std::int64_t cpu_us = 0;       // user + system of every process of the tree
  std::int64_t wall_us = 0;
  std::int64_t memory_kib = 0;   // the peak: of the group, else of the largest process
  bool exited = false;           // ended by itself with exit_code
  int exit_code = 0;
  int signal = 0;                // the signal that ended it, when not exited
  Stop stopped = Stop::none;
  int exec_error = 0;            // errno of the exec that failed; 0 when it started
  std::vector<std::int64_t> output_bytes;  // per output; -1 when none was left
  bool in_group = false;         // memory_scope: box (a control group) or process
  std::int64_t oom_kills = 0;    // the kernel's OOM kills in the group
  bool memory_limit_hit = false; // the group's memory limit refused a charge
  std::int64_t pids_peak = -1;   // -1 where the kernel does not report it
  bool too_large = false;        // an input did not fit the box: nothing ran
  // What the program wrote to stdout_fd and stderr_fd in all, of which
  // stream_bytes were kept; -1 where the streams were not drained.
  std::int64_t stdout_bytes = -1, stderr_bytes = -1;
  bool interrupted = false;      // ended by request_box_stop: no other field holds
};

// The machine's available memory in bytes (memory.cpp); -1 when unknown.
std::int64_t available_memory();

// A box's bound on the disks it reaches: bytes and operations per second,
// reading and writing; 0 is no bound. The default is far above what a
// program that reads its input and the runtime's files ever asks of a disk,
// and far below what a reader of the whole disk would take from the machine.
struct IoBound {
  std::int64_t read_bps = std::int64_t{128} << 20;
  std::int64_t write_bps = std::int64_t{64} << 20;
  std::int64_t read_iops = 2000;
  std::int64_t write_iops = 1000;
};

// What the boxes of one grading are made of: plain values, filled once by
// the caller from its options.
struct BoxConfig {
  bool sandbox = true;                 // false: no namespaces, the limits alone
  std::string user = "nobody";         // who runs the boxes when grade runs as root
  std::int64_t slot_uid_base = 1900000000;  // the users of slots 1, 2, ...
  int slots = 1;                       // boxes at once; more than one pins each to a core
  std::string bwrap;                   // the bubblewrap program, absolute
  std::string cgroup_root;             // a delegated control group; "" = grade's own
  std::vector<std::string> hidden;     // host folders the read-only view must not show
  std::int64_t memory_bytes = 0;       // what every box together may hold; 0: no bound
  IoBound io;
  // Each slot keeps one box for all its tests (slot.h); false: every run
  // gets a box built from nothing.
  bool keep_slots = true;
};

// Why the boxes cannot be set up: a setting that cannot work (usage) or a
// failure of the machine (system).
struct BoxError {
  enum class Kind : std::uint8_t { usage, system } kind = Kind::system;
  std::string message;
};

// Set once at start-up by setup_sandbox: who runs the boxes and how.
struct SandboxSetup {
  bool sandbox = true;
  bool drop_user = false;        // grade runs as root: boxes run as box_uid(slot)
  uid_t uid = 65534;
  gid_t gid = 65534;
  std::int64_t slot_uid_base = 0;
  bool pin = false;              // --jobs > 1: each box on a core claimed for its life
  int self_fd = -1;              // grade's own executable, for the supervisor
  std::string bwrap;
  std::vector<std::string> view; // bwrap arguments of the read-only view
  std::string stage;             // where the inputs are placed to be bound into the boxes
  std::string devices;           // the box's /dev as one folder to bind; "": a bind per device
  IoBound io;
  std::vector<std::string> io_devices;  // "major:minor" of the disks the view lies on
  bool keep_slots = true;        // runs go to their slot's kept box where they can
  bool groups = false;           // boxes run in control groups
  std::string groups_missing;    // why not, when not: said once at the start
};

// Fills the setup, and the control groups of this run when the machine
// allows them (else setup.groups is false and groups_missing says why).
// False with *error when the boxes cannot run.
bool setup_sandbox(const BoxConfig& config, SandboxSetup& setup, BoxError* error);
// Starts the kept boxes of the first `count` slots, to be built while the
// grading's first steps run. One after another: side by side they only wait
// on each other for the kernel's group lock; on a thread beside the steps
// their forks slowed the reading of the submissions (the forks hold the
// address space's lock). The groups of their tests are made on a thread
// while the submissions are read, not by each slot's first test beside
// fourteen others. Where one cannot be, its boxes run as ever.
void start_kept_boxes(const SandboxSetup& setup, int count);
// A new empty folder, mode 0755, for host files that boxes see through
// BoxSpec::binds: below the staging folder in the sandbox, where a slot's
// kept box sees it too, else below /tmp. It goes with the sandbox; "" with
// *error when it cannot be made.
std::string make_box_folder(const SandboxSetup& setup, std::string* error);
// Places an input that later boxes will be given (a submission's program)
// in the staging folder now, where it is placed once for all of them: 0, or
// the errno with *error. Without the sandbox, or for an input that can
// change unseen, there is nothing to do ahead.
int place_ahead(const SandboxSetup& setup, const BoxInput& in, std::string* error);
// Says that the boxes of one place_ahead of `in` have all run: after the
// last such, its placed copy is removed.
void unplace(const SandboxSetup& setup, const BoxInput& in);
// The worker of `slot` has no more boxes to run: its kept box ends now,
// beside the other slots' last tests, rather than with all the others at
// the end, where removing each box's groups waits its turn at the kernel's
// group lock (at 15 slots, 10 ms). A later box of that worker runs on its
// own, or in another idle slot.
void retire_kept_box(int slot);
// No box is to run any more: the kept boxes are told to end, and end with
// this run's groups and staging folder while grade writes the results.
void close_kept_boxes();
// Waits for what close_kept_boxes began, or ends the kept boxes and removes
// this run's control groups and staging folder itself. Also called at exit.
void finish_sandbox();
// Runs one box. If it returns true, *result is filled; else *error says why
// (a failure of the system or the sandbox, never of the contestant).
bool run_box(const SandboxSetup& setup, const BoxSpec& spec, BoxResult* result,
             std::string* error);
// Makes every running run_box end its box now (every process, its groups
// removed) and return a result marked interrupted, and every later one
// return such a result at once. Async-signal-safe.
void request_box_stop();
bool box_stop_requested();
// The internal mode: grade as the supervisor inside a box.
[[noreturn]] void supervise(int argc, char** argv);
constexpr char SUPERVISOR_FLAG[] = "--box-supervisor";
