// Control groups of the boxes: a group of this grade run's own below the
// group grade runs in (per hierarchy), and a group per box below that, with
// the memory, pids, CPU-accounting and (where there is one) cpuset
// controllers. cgroup v1 (cgroup_v1.cpp) and v2 (cgroup_v2.cpp) are behind
// the one set of verbs here; the caller never asks which one it has.
//
// The phases of a box: cg_prepare (make the group, set its limits),
// cg_enter (the box's first process joins, between fork and exec),
// cg_usage_fd (the supervisor watches the CPU), cg_stats (after the run),
// cg_kill (nothing of the box is left), cg_remove.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "box/box.h"

struct CgroupBackend;

// cgroup v1's hierarchies, the index of every table of them. Their names
// are listed once, in cgroup_v1.cpp (V1_NAMES).
enum Hierarchy : int {
  V1_MEMORY, V1_PIDS, V1_CPUACCT, V1_CPUSET, V1_FREEZER, V1_BLKIO, CGROUP_HIERARCHIES
};
extern const char* const V1_NAMES[CGROUP_HIERARCHIES];
// memory, pids and cpuacct must be there; the others may be missing.
constexpr int V1_REQUIRED = V1_CPUACCT + 1;

// Where the groups go. Filled by cg_detect from /proc/self/cgroup and
// /proc/self/mountinfo, or by a test over a folder laid out like the kernel's.
struct CgroupLayout {
  const CgroupBackend* backend = nullptr;  // nullptr: no usable groups
  // v1: the folder of the group grade runs in, per hierarchy; "" = missing.
  std::string v1[CGROUP_HIERARCHIES];
  // v2: the folder of the group grade runs in (or --cgroup-root).
  std::string unified;
  bool delegated = false;  // --cgroup-root named it
};

// This run's group (below the base, per hierarchy), made by cg_init.
struct CgroupRun {
  CgroupLayout layout;
  std::string run[CGROUP_HIERARCHIES];  // v2 uses run[0] only
  std::string self;                     // v2: the leaf grade moved itself into, or ""
  std::string enabled;                  // v2: controllers grade enabled in the base
};

struct GroupLimits {
  std::int64_t memory_bytes;
  std::int64_t tasks;
  int core;     // -1: no cpuset
  bool freeze;  // v1: a freezer group, for a box that is no pid namespace
  std::vector<std::string> devices = {};  // "major:minor" of the disks io bounds
  IoBound io = {};
};

constexpr std::size_t CG_PATH_CAPACITY = 512;

// One box's group. Plain arrays: cg_enter runs between fork and exec.
struct BoxGroup {
  const CgroupBackend* backend = nullptr;
  int count = 0;                                          // folders in dir
  // Folders of dir that are another group's (a slot's own), shared: not
  // joined, not removed, and their peaks are not this group's.
  unsigned shared = 0;                                    // bit i: dir[i]
  char dir[CGROUP_HIERARCHIES][CG_PATH_CAPACITY] = {};
  int memory = -1, pids = -1, cpuacct = -1, cpuset = -1, freezer = -1, blkio = -1;  // in dir
  bool pinned = false;                                    // a cpuset holds its core
};

struct GroupStats {
  std::int64_t cpu_us = 0;
  std::int64_t memory_peak_bytes = 0;
  std::int64_t oom_kills = 0;
  bool limit_hit = false;
  std::int64_t pids_peak = -1;
};

// The group grade runs in, per hierarchy; `root` (a --cgroup-root) replaces
// it. Returns the version found, 1 or 2 (0 with *why when there are none to
// use); only messages and tests read the number.
int cg_detect(const std::string& root, CgroupLayout* layout, std::string* why);
// Makes this run's group, which holds at most `memory_bytes` for all its
// boxes (0: no bound of its own); a leftover of an earlier grade of the
// same name is removed, or passed over. 0 or the errno, with *error.
int cg_init(const CgroupLayout& layout, std::int64_t memory_bytes, CgroupRun* run,
            std::string* error);
// Removes this run's group (the boxes' are gone by then).
void cg_finish(CgroupRun* run);

// Makes the group `name` below this run's with its limits.
int cg_prepare(const CgroupRun& run, const std::string& name, const GroupLimits& limits,
               BoxGroup* group, std::string* error);
// Makes the group `name` for the boxes whose first process `host`'s
// processes start: where the interface allows, it has a memory folder of
// its own and shares host's other folders (tasks, CPU, core, I/O), so that
// the process joins one folder alone. Elsewhere a group like cg_prepare's.
int cg_prepare_beside(const CgroupRun& run, const BoxGroup& host, const std::string& name,
                      const GroupLimits& limits, BoxGroup* group, std::string* error);
// Whether dir[index] is another group's.
inline bool cg_shared(const BoxGroup& group, int index) {
  return index >= 0 && (group.shared >> index & 1u) != 0;
}
// Joins the calling process to every folder of the group. Async-signal-safe.
int cg_enter(const BoxGroup& group);
// Opens the join file of every folder of the group for writing, into
// fds[0..]: writing "0" there later joins the writer to the group, whoever
// it is then (the kernel checks who opened it). The count, or -errno; the
// caller closes them.
int cg_join_fds(const BoxGroup& group, int* fds, int capacity);
// The same for the way back: the join files of host's folders where group
// has folders of its own, so that a process of group that writes "0" to
// each is back in host's group alone.
int cg_leave_fds(const BoxGroup& group, const BoxGroup& host, int* fds, int capacity);
// A descriptor of the file that holds the group's CPU usage, for the
// supervisor; -1 on failure. The caller closes it.
int cg_usage_fd(const BoxGroup& group);
// The CPU usage in microseconds in the text of that file, of either
// interface: the text says its form. Async-signal-safe enough for the
// supervisor (no allocation).
std::int64_t cg_usage_us(const char* text);
// A descriptor of the group's folder for clone3's CLONE_INTO_CGROUP, where
// the interface has it; else -1 and the child joins with cg_enter. The
// caller closes it.
int cg_clone_fd(const BoxGroup& group);
// Whether the peak memory must be sampled (v2 without memory.peak), and a sample.
bool cg_needs_sampling(const BoxGroup& group);
void cg_sample(const BoxGroup& group, GroupStats* stats);
void cg_stats(const BoxGroup& group, GroupStats* stats);
// Kills every process of the group until none is left; 0 or the errno.
int cg_kill(const BoxGroup& group);
// Makes an empty group ready for another box, where the interface can
// reset what it counts: the last box's page cache dropped, the limits
// set, the peaks and failure counts reset, and what cannot be reset (CPU,
// OOM kills) read into *baseline. 0, ENOTSUP where a fresh group is needed
// for exact figures, or the errno.
int cg_reuse(const BoxGroup& group, const GroupLimits& limits, GroupStats* baseline,
             std::string* error);
// The figures of a reused group since its baseline.
void cg_since(const GroupStats& baseline, GroupStats* stats);
// Removes the group's folders; 0 or the errno of the first that stayed.
int cg_remove(BoxGroup* group);

// The one pair through which every control file is read and written: the
// path in the error. A name starting with "?" is optional: a missing file is
// no error (cg_read gives "").
int cg_write(const std::string& dir, const char* name, const std::string& value,
             std::string* error = nullptr);
std::string cg_read(const std::string& dir, const char* name, int* error = nullptr);
// The number after `key` on its line of a "key value" file; -1 when absent.
std::int64_t cg_key(const std::string& text, const char* key);

// ---------------------------------------------------------------------------
// The backends: one table of verbs per kernel interface
// ---------------------------------------------------------------------------

struct CgroupBackend {
  int version;
  int (*init)(CgroupRun* run, std::int64_t memory_bytes, std::string* error);
  void (*finish)(CgroupRun* run);
  int (*prepare)(const CgroupRun& run, const std::string& name, const GroupLimits& limits,
                 BoxGroup* group, std::string* error);
  const char* usage_file;
  // The usage in microseconds, or -1 when the text is not this interface's.
  std::int64_t (*usage_us)(const char* text);
  const char* join_file;  // "/tasks" or "/cgroup.procs", below each folder
  int (*clone_fd)(const BoxGroup& group);
  bool (*needs_sampling)(const BoxGroup& group);
  void (*sample)(const BoxGroup& group, GroupStats* stats);
  void (*stats)(const BoxGroup& group, GroupStats* stats);
  int (*kill)(const BoxGroup& group);
  // nullptr: the figures cannot be reset (v2's memory.peak, before 6.12).
  int (*reuse)(const BoxGroup& group, const GroupLimits& limits, GroupStats* baseline,
               std::string* error);
  // nullptr: cg_prepare_beside makes a group of its own.
  int (*prepare_beside)(const CgroupRun& run, const BoxGroup& host, const std::string& name,
                        const GroupLimits& limits, BoxGroup* group, std::string* error);
};

extern const CgroupBackend CGROUP_V1;
extern const CgroupBackend CGROUP_V2;

// The folder calls of the groups, which a test swaps for a fake kernel that
// fills a new folder with its control files.
extern int (*cg_mkdir_call)(const char* path, mode_t mode);
extern int (*cg_rmdir_call)(const char* path);

// Shared by the backends (cgroup.cpp).
// Makes `parent/name`; a leftover of that name is removed first (EEXIST
// when it cannot be). 0 or the errno.
int cg_make(const std::string& parent, const std::string& name, std::string* error);
// Removes the groups "grade-<pid>" below `base` whose grade has ended (a
// killed one leaves them), those that hold no process; the others stay.
void cg_sweep(const std::string& base);
// Kills every process listed in dir/cgroup.procs; the count it signalled,
// -1 when the file cannot be read.
int cg_kill_listed(const char* dir);
// Whether dir/cgroup.procs lists no process.
bool cg_empty(const char* dir);
// Runs `round` (one attempt at killing what is left; negative when it
// cannot) until `listed`'s cgroup.procs is empty. 0, EIO when a round
// failed, or EBUSY when the group never emptied.
int cg_kill_until_empty(const BoxGroup& group, const char* listed,
                        int (*round)(const BoxGroup& group));
// Removes a group folder, waiting a little for the kernel to let go of it.
int cg_rmdir(const char* dir);
