// The resource limits of a box: one table of {limit, resource} driving one
// helper, applied by the supervisor to the contestant between fork and exec.
#include <sys/resource.h>

#include <cerrno>

#include "box/box.h"

// Without a group: the C library reserves a thread's stack at the size of
// the stack limit, so a limit as large as the address space would leave no
// room for a second thread.
constexpr std::int64_t PROCESS_STACK_BYTES = std::int64_t{8} << 20;

enum class Scope : std::uint8_t { always, process_only };

struct LimitRow {
  int resource;
  std::int64_t Limits::*field;  // nullptr: the fixed value
  std::int64_t fixed;
  Scope scope;                  // process_only: a control group bounds it instead
};

// RTPRIO, NICE and RTTIME at 0: nothing inherited from whoever started grade
// lets the program outrank its supervisor.
static const LimitRow LIMIT_TABLE[] = {
    {RLIMIT_AS, &Limits::memory_bytes, 0, Scope::process_only},
    {RLIMIT_DATA, &Limits::memory_bytes, 0, Scope::process_only},
    {RLIMIT_NPROC, &Limits::processes, 0, Scope::process_only},
    {RLIMIT_FSIZE, &Limits::file_size_bytes, 0, Scope::always},
    {RLIMIT_NOFILE, &Limits::open_files, 0, Scope::always},
    {RLIMIT_CORE, nullptr, 0, Scope::always},
    {RLIMIT_MEMLOCK, nullptr, 0, Scope::always},
    {RLIMIT_MSGQUEUE, nullptr, 0, Scope::always},
    {RLIMIT_RTPRIO, nullptr, 0, Scope::always},
    {RLIMIT_NICE, nullptr, 0, Scope::always},
    {RLIMIT_RTTIME, nullptr, 0, Scope::always},
};

// One limit, soft and hard alike, so the program cannot raise it again.
static int set_limit(int resource, std::int64_t value) {
  struct rlimit r;
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(value);
  return setrlimit(resource, &r) == 0 ? 0 : errno;
}

// The stack: --stack when given, else the memory limit in a group (the
// group bounds it anyway) and 8 MiB without one.
static std::int64_t stack_of(const Limits& limits, bool in_group) {
  if (limits.stack_bytes > 0) return limits.stack_bytes;
  return in_group ? limits.memory_bytes : PROCESS_STACK_BYTES;
}

int apply_limits(const Limits& limits, bool in_group) {
  for (const LimitRow& row : LIMIT_TABLE) {
    if (in_group && row.scope == Scope::process_only) continue;
    int error = set_limit(row.resource, row.field ? limits.*row.field : row.fixed);
    if (error) return error;
  }
  int error = set_limit(RLIMIT_STACK, stack_of(limits, in_group));
  if (error) return error;
  // The supervisor stops the tree at the CPU bound; the per-process limit is
  // only a backstop, a whole second later (its unit is the second).
  struct rlimit cpu;
  cpu.rlim_cur = static_cast<rlim_t>(limits.cpu_ms / 1000 + 2);
  cpu.rlim_max = cpu.rlim_cur + 1;
  return setrlimit(RLIMIT_CPU, &cpu) == 0 ? 0 : errno;
}
