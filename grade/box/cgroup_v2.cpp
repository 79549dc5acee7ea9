// cgroup v2: one hierarchy, one folder per group holding every controller.
// A group that hands controllers to its children may hold no process of its
// own: when the base is grade's own group and grade is its only process,
// grade moves itself into a leaf of its run group ("grade-<pid>/self") for
// the run and back at its end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "box/cgroup.h"

namespace {

std::string controllers_to_enable(const std::string& base) {
  std::string have = cg_read(base, "cgroup.controllers");
  std::string want;
  for (const char* c : {"memory", "pids", "cpuset", "io"}) {
    std::istringstream in(have);
    for (std::string w; in >> w;)
      if (w == c) want += std::string(want.empty() ? "" : " ") + "+" + c;
  }
  return want;
}

std::string only_ours(const std::string& base) {
  std::istringstream in(cg_read(base, "cgroup.procs"));
  std::string pid, first;
  int count = 0;
  while (in >> pid) {
    first = pid;
    ++count;
  }
  return count == 1 && first == std::to_string(getpid()) ? first : std::string();
}

// grade, the only process of the base, into a leaf of its run group, so
// that the base may hand its controllers down.
int move_self(CgroupRun* run, const std::string& want, std::string* error) {
  int e = cg_make(run->run[0], "self", error);
  if (e) return e;
  e = cg_write(run->run[0] + "/self", "cgroup.procs", "0", error);
  if (e) return e;
  run->self = run->run[0] + "/self";
  return cg_write(run->layout.unified, "cgroup.subtree_control", want, error);
}

int init(CgroupRun* run, std::int64_t memory_bytes, std::string* error) {
  const std::string& base = run->layout.unified;
  std::string name = "grade-" + std::to_string(getpid());
  cg_sweep(base);
  int e = cg_make(base, name, error);
  if (e) return e;
  run->run[0] = base + "/" + name;
  std::string want = controllers_to_enable(base);
  e = cg_write(base, "cgroup.subtree_control", want);
  if (e == EBUSY && !only_ours(base).empty()) e = move_self(run, want, error);
  else if (e && error)
    *error = "cannot enable " + want + " in " + base + "/cgroup.subtree_control: " +
             std::strerror(e);
  if (e) return e;
  run->enabled = want;
  e = cg_write(run->run[0], "cgroup.subtree_control", want, error);
  if (!e && memory_bytes > 0)
    e = cg_write(run->run[0], "memory.max", std::to_string(memory_bytes), error);
  return e;
}

void finish(CgroupRun* run) {
  const std::string& base = run->layout.unified;
  if (!run->self.empty()) {
    // Back where grade was: the base may hold processes once it hands no
    // controllers down.
    std::string off = run->enabled;
    for (char& c : off)
      if (c == '+') c = '-';
    cg_write(base, "cgroup.subtree_control", off);
    cg_write(base, "cgroup.procs", "0");
    cg_rmdir(run->self.c_str());
    run->self.clear();
  }
  if (!run->run[0].empty()) cg_rmdir(run->run[0].c_str());
  run->run[0].clear();
}

// io.max: one line per device, "major:minor rbps=... wbps=... riops=... wiops=...".
int limit_io(const std::string& dir, const GroupLimits& limits, std::string* error) {
  const std::pair<const char*, std::int64_t> keys[] = {{"rbps", limits.io.read_bps},
                                                       {"wbps", limits.io.write_bps},
                                                       {"riops", limits.io.read_iops},
                                                       {"wiops", limits.io.write_iops}};
  for (const std::string& device : limits.devices) {
    std::string line = device;
    for (const auto& [key, value] : keys)
      if (value > 0) line += std::string(" ") + key + "=" + std::to_string(value);
    if (int e = cg_write(dir, "io.max", line, error)) return e;
  }
  return 0;
}

int prepare(const CgroupRun& run, const std::string& name, const GroupLimits& limits,
            BoxGroup* g, std::string* error) {
  std::string dir = run.run[0] + "/" + name;
  if (dir.size() >= CG_PATH_CAPACITY) return ENAMETOOLONG;
  int e = cg_make(run.run[0], name, error);
  if (e) return e;
  std::memcpy(g->dir[0], dir.c_str(), dir.size() + 1);
  g->count = 1;
  g->memory = g->pids = g->cpuacct = 0;
  e = cg_write(dir, "memory.max", std::to_string(limits.memory_bytes), error);
  if (!e) e = cg_write(dir, "?memory.swap.max", "0", error);
  if (!e) e = cg_write(dir, "pids.max", std::to_string(limits.tasks), error);
  if (!e && run.enabled.find("io") != std::string::npos) e = limit_io(dir, limits, error);
  if (!e && limits.core >= 0 && run.enabled.find("cpuset") != std::string::npos) {
    e = cg_write(dir, "cpuset.cpus", std::to_string(limits.core), error);
    g->cpuset = 0;
    g->pinned = !e;
  }
  return e;
}

// cpu.stat's usage_usec line.
std::int64_t usage_us(const char* text) { return cg_key(text, "usage_usec"); }

int clone_fd(const BoxGroup& g) { return open(g.dir[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool needs_sampling(const BoxGroup& g) {
  return access((std::string(g.dir[0]) + "/memory.peak").c_str(), F_OK) != 0;
}

void sample(const BoxGroup& g, GroupStats* s) {
  std::int64_t now = std::strtoll(cg_read(g.dir[0], "memory.current").c_str(), nullptr, 10);
  if (now > s->memory_peak_bytes) s->memory_peak_bytes = now;
}

void stats(const BoxGroup& g, GroupStats* s) {
  const std::string dir = g.dir[0];
  s->cpu_us = usage_us(cg_read(dir, "cpu.stat").c_str());
  if (s->cpu_us < 0) s->cpu_us = 0;
  std::string peak = cg_read(dir, "?memory.peak");
  if (!peak.empty()) s->memory_peak_bytes = std::strtoll(peak.c_str(), nullptr, 10);
  else sample(g, s);
  std::string events = cg_read(dir, "memory.events");
  std::int64_t kills = cg_key(events, "oom_kill");
  s->oom_kills = kills < 0 ? 0 : kills;
  s->limit_hit = cg_key(events, "max") > 0 || s->oom_kills > 0;
  std::string pids = cg_read(dir, "?pids.peak");
  s->pids_peak = pids.empty() ? -1 : std::strtoll(pids.c_str(), nullptr, 10);
}

// cgroup.kill ends every process at once (Linux 5.14); before it, a kill
// of each listed one, which pids.max keeps short.
int kill_round(const BoxGroup& g) {
  return cg_write(g.dir[0], "cgroup.kill", "1") == 0 ? 0 : cg_kill_listed(g.dir[0]);
}

int kill(const BoxGroup& g) { return cg_kill_until_empty(g, g.dir[0], kill_round); }

}  // namespace

const CgroupBackend CGROUP_V2 = {2,        init,           finish,    prepare, "cpu.stat",
                                 usage_us, "/cgroup.procs", clone_fd, needs_sampling, sample,
                                 stats,    kill, nullptr, nullptr};
