// cgroup v1: a hierarchy per controller. The box's group is one folder in
// each of memory, pids, cpuacct, and cpuset and freezer where they are
// mounted; the box's first process joins all of them.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "box/cgroup.h"

const char* const V1_NAMES[CGROUP_HIERARCHIES] = {"memory", "pids",    "cpuacct",
                                                  "cpuset", "freezer", "blkio"};

namespace {

// Where each hierarchy's folder of a box goes in BoxGroup, in Hierarchy order.
int BoxGroup::* const INDEX[CGROUP_HIERARCHIES] = {&BoxGroup::memory,  &BoxGroup::pids,
                                                   &BoxGroup::cpuacct, &BoxGroup::cpuset,
                                                   &BoxGroup::freezer, &BoxGroup::blkio};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A new cpuset group has no cores and no memory nodes: its parent's are
// copied, or only the one core.
int fill_cpuset(const std::string& parent, const std::string& dir, int core, std::string* error) {
  int e = cg_write(dir, "cpuset.mems", trimmed(cg_read(parent, "cpuset.mems")), error);
  if (e) return e;
  std::string cpus = core >= 0 ? std::to_string(core) : trimmed(cg_read(parent, "cpuset.cpus"));
  return cg_write(dir, "cpuset.cpus", cpus, error);
}

// The memory bound of a group: memory, memory and swap alike (where swap is
// accounted), and the socket buffers, which v1 charges to no group unless
// their own limit is set. The kernel keeps memory's limit at most memory
// and swap's: a limit that grows (a folder reused for a larger box) is
// raised there first.
int limit_memory(const std::string& dir, std::int64_t bytes, std::string* error) {
  std::string value = std::to_string(bytes);
  bool grows = std::strtoll(cg_read(dir, "memory.limit_in_bytes").c_str(), nullptr, 10) < bytes;
  int e = grows ? cg_write(dir, "?memory.memsw.limit_in_bytes", value, error) : 0;
  if (!e) e = cg_write(dir, "memory.limit_in_bytes", value, error);
  if (!e && !grows) e = cg_write(dir, "?memory.memsw.limit_in_bytes", value, error);
  if (!e) e = cg_write(dir, "?memory.kmem.tcp.limit_in_bytes", value, error);
  return e;
}

// blkio's throttle files take a "major:minor value" line per device.
int limit_io(const std::string& dir, const GroupLimits& limits, std::string* error) {
  const std::pair<const char*, std::int64_t> files[] = {
      {"blkio.throttle.read_bps_device", limits.io.read_bps},
      {"blkio.throttle.write_bps_device", limits.io.write_bps},
      {"blkio.throttle.read_iops_device", limits.io.read_iops},
      {"blkio.throttle.write_iops_device", limits.io.write_iops},
  };
  for (const std::string& device : limits.devices)
    for (const auto& [file, value] : files)
      if (value > 0)
        if (int e = cg_write(dir, file, device + " " + std::to_string(value), error)) return e;
  return 0;
}

int init(CgroupRun* run, std::int64_t memory_bytes, std::string* error) {
  std::string name = "grade-" + std::to_string(getpid());
  for (int i = 0; i < CGROUP_HIERARCHIES; ++i) {
    const std::string& base = run->layout.v1[i];
    if (base.empty()) continue;
    cg_sweep(base);
    int e = cg_make(base, name, error);
    if (!e) run->run[i] = base + "/" + name;
    if (!e && i == V1_CPUSET) e = fill_cpuset(base, run->run[i], -1, error);
    if (!e && i == V1_MEMORY && memory_bytes > 0) e = limit_memory(run->run[i], memory_bytes, error);
    if (e) return e;
  }
  return 0;
}

void finish(CgroupRun* run) {
  for (std::string& dir : run->run)
    if (!dir.empty()) {
      cg_rmdir(dir.c_str());
      dir.clear();
    }
}

int prepare(const CgroupRun& run, const std::string& name, const GroupLimits& limits,
            BoxGroup* g, std::string* error) {
  const bool wanted[CGROUP_HIERARCHIES] = {true, true, true, limits.core >= 0, limits.freeze,
                                           !limits.devices.empty()};
  for (int i = 0; i < CGROUP_HIERARCHIES; ++i) {
    if (run.run[i].empty() || !wanted[i]) continue;
    std::string dir = run.run[i] + "/" + name;
    if (dir.size() >= CG_PATH_CAPACITY) return ENAMETOOLONG;
    int e = cg_make(run.run[i], name, error);
    if (e) return e;
    std::memcpy(g->dir[g->count], dir.c_str(), dir.size() + 1);
    g->*INDEX[i] = g->count++;
  }
  int e = limit_memory(g->dir[g->memory], limits.memory_bytes, error);
  if (!e) e = cg_write(g->dir[g->pids], "pids.max", std::to_string(limits.tasks), error);
  if (!e && g->blkio >= 0) e = limit_io(g->dir[g->blkio], limits, error);
  if (!e && g->cpuset >= 0) {
    e = fill_cpuset(run.run[V1_CPUSET], g->dir[g->cpuset], limits.core, error);
    g->pinned = !e;
  }
  return e;
}

// The limits a box of a slot sets again on its group: memory, tasks and
// its core.
int box_limits(const BoxGroup& g, const GroupLimits& limits, std::string* error) {
  int e = limit_memory(g.dir[g.memory], limits.memory_bytes, error);
  if (!e) e = cg_write(g.dir[g.pids], "pids.max", std::to_string(limits.tasks), error);
  if (!e && g.cpuset >= 0 && limits.core >= 0)
    e = cg_write(g.dir[g.cpuset], "cpuset.cpus", std::to_string(limits.core), error);
  return e;
}

// Memory and CPU count what a slot's box must not hand on: the boxes' own
// folders. CPU too, for a box's first process goes back to the slot's own
// group once it has reported, and the kernel then tears down its
// namespaces (frees its tmpfs, say) while the next box runs: that CPU is
// the slot's, never the next program's. Tasks, core and I/O are the
// host's, which the box's first process is born in: it joins two folders,
// not five, each a turn of the kernel's global group lock.
int prepare_beside(const CgroupRun& run, const BoxGroup& host, const std::string& name,
                   const GroupLimits& limits, BoxGroup* g, std::string* error) {
  g->count = 0;
  for (int i : {V1_MEMORY, V1_CPUACCT}) {
    if (run.run[i].empty()) continue;
    std::string dir = run.run[i] + "/" + name;
    if (dir.size() >= CG_PATH_CAPACITY) return ENAMETOOLONG;
    if (int e = cg_make(run.run[i], name, error)) return e;
    std::memcpy(g->dir[g->count], dir.c_str(), dir.size() + 1);
    g->*INDEX[i] = g->count++;
  }
  for (int i = 0; i < CGROUP_HIERARCHIES; ++i) {
    int at = host.*INDEX[i];
    if (i == V1_MEMORY || i == V1_CPUACCT || at < 0) continue;
    std::memcpy(g->dir[g->count], host.dir[at], sizeof host.dir[at]);
    g->shared |= 1u << g->count;
    g->*INDEX[i] = g->count++;
  }
  g->pinned = host.pinned;
  return box_limits(*g, limits, error);
}

// cpuacct.usage: one number, nanoseconds.
std::int64_t usage_us(const char* text) {
  char* end;
  long long ns = std::strtoll(text, &end, 10);
  return end == text || (*end != 0 && *end != '\n') ? -1 : ns / 1000;
}

int clone_fd(const BoxGroup&) { return -1; }

bool needs_sampling(const BoxGroup&) { return false; }
void sample(const BoxGroup&, GroupStats*) {}

void stats(const BoxGroup& g, GroupStats* s) {
  s->cpu_us = usage_us(cg_read(g.dir[g.cpuacct], "cpuacct.usage").c_str());
  if (s->cpu_us < 0) s->cpu_us = 0;
  std::string memory = g.dir[g.memory];
  s->memory_peak_bytes = std::strtoll(cg_read(memory, "memory.max_usage_in_bytes").c_str(), nullptr, 10);
  // With swap accounting the memory+swap limit, equal to the other, may be
  // the one that refuses.
  s->limit_hit = std::strtoll(cg_read(memory, "memory.failcnt").c_str(), nullptr, 10) > 0 ||
                 std::strtoll(cg_read(memory, "?memory.memsw.failcnt").c_str(), nullptr, 10) > 0;
  std::int64_t kills = cg_key(cg_read(memory, "memory.oom_control"), "oom_kill");
  s->oom_kills = kills < 0 ? 0 : kills;
  std::string peak =
      g.pids < 0 || cg_shared(g, g.pids) ? "" : cg_read(g.dir[g.pids], "?pids.peak");
  s->pids_peak = peak.empty() ? -1 : std::strtoll(peak.c_str(), nullptr, 10);
}

// Frozen, no process can fork while the others are killed; then thawed, the
// kills take effect. Without a freezer the loop outruns the forks: pids.max
// bounds them.
int frozen_kill(const BoxGroup& g) {
  const char* freezer = g.freezer >= 0 ? g.dir[g.freezer] : nullptr;
  if (freezer) cg_write(freezer, "freezer.state", "FROZEN");
  // The memory folder holds the box's processes alone, also where the
  // others are shared with a slot's own.
  int killed = cg_kill_listed(g.dir[g.memory]);
  if (freezer) cg_write(freezer, "freezer.state", "THAWED");
  return killed;
}

int kill(const BoxGroup& g) { return cg_kill_until_empty(g, g.dir[g.memory], frozen_kill); }

// What the last box of a group may leave charged to it for the next to
// start from: above it (page cache it read, say) the folder is made again.
// Below it is the kernel's own per-CPU charge batch, which the next box's
// first charges use up, so its peak reads as in a new folder.
constexpr std::int64_t REUSE_LEFT_BYTES = std::int64_t{1} << 20;

// The kernel resets memory's peaks and failure counts, not its OOM kills,
// which the baseline holds.
int reset_memory(const std::string& dir, GroupStats* baseline, std::string* error) {
  for (const char* file : {"memory.max_usage_in_bytes", "memory.failcnt",
                           "?memory.memsw.max_usage_in_bytes", "?memory.memsw.failcnt"})
    if (int e = cg_write(dir, file, "0", error)) return e;
  std::int64_t kills = cg_key(cg_read(dir, "memory.oom_control"), "oom_kill");
  baseline->oom_kills = kills < 0 ? 0 : kills;
  return 0;
}

int remake(const std::string& dir, std::string* error) {
  std::size_t slash = dir.rfind('/');
  if (int e = cg_rmdir(dir.c_str())) {
    *error = "cannot remove the control group " + dir + ": " + std::strerror(e);
    return e;
  }
  return cg_make(dir.substr(0, slash), dir.substr(slash + 1), error);
}

// Between two boxes the group is empty. Its memory folder is reset where
// the last box left next to nothing charged to it, else made again; so is
// its tasks folder, whose peak the kernel never resets. Every mkdir and
// rmdir of a group takes the kernel's global group lock, which at 15 slots
// was most of a grading's wait. Its CPU goes on counting: the
// baseline holds it.
int reuse(const BoxGroup& g, const GroupLimits& limits, GroupStats* baseline, std::string* error) {
  *baseline = GroupStats{};
  if (g.memory >= 0 && !cg_shared(g, g.memory)) {
    std::string dir = g.dir[g.memory];
    char* end;
    std::string used = cg_read(dir, "memory.usage_in_bytes");
    long long left = std::strtoll(used.c_str(), &end, 10);
    int e = end != used.c_str() && left <= REUSE_LEFT_BYTES ? reset_memory(dir, baseline, error)
                                                             : remake(dir, error);
    if (e) return e;
  }
  if (g.pids >= 0 && !cg_shared(g, g.pids))
    if (int e = remake(g.dir[g.pids], error)) return e;
  baseline->cpu_us = usage_us(cg_read(g.dir[g.cpuacct], "cpuacct.usage").c_str());
  if (baseline->cpu_us < 0) baseline->cpu_us = 0;
  return box_limits(g, limits, error);
}

}  // namespace

// "0" to "tasks" moves the calling thread alone, which after fork is the
// whole process, and spares the kernel the global lock (a wait for an RCU
// grace period, milliseconds) that a move through cgroup.procs takes.
const CgroupBackend CGROUP_V1 = {1,     init,     finish,         prepare, "cpuacct.usage",
                                 usage_us, "/tasks", clone_fd, needs_sampling, sample,
                                 stats, kill, reuse, prepare_beside};
