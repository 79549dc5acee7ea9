// What both cgroup backends share: finding the groups, the one pair of
// control-file helpers, and the verbs that dispatch to the backend.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "box/box.h"
#include "box/cgroup.h"

namespace {

// One line of /proc/self/mountinfo cut down to what locating a group needs: root is the folder of
// the hierarchy that is mounted, point is where it appears.
struct Mount {
  std::string root, point, type, options;
};

std::vector<Mount> cgroup_mounts() {
  std::vector<Mount> all;
  std::string text;
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  read_all(fd, &text);
  close(fd);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string id, parent, dev, root, point, opts, word;
    f >> id >> parent >> dev >> root >> point >> opts;
    // A mountinfo line has a varying number of optional fields after the mount options, closed by
    // a lone "-". Reading up to it keeps the type and what follows in step however many there are.
    while (f >> word && word != "-") {
    }
    Mount m{root, point, "", ""};
    std::string source;
    // These are the super options, after the "-". For a v1 mount they name its controllers, which
    // v1_layout searches; the per-mount options read into opts do not.
    f >> m.type >> source >> m.options;
    if (m.type == "cgroup" || m.type == "cgroup2") all.push_back(m);
  }
  return all;
}

// Compares whole words, so "cpu" is not found in "cpuset,cpuacct", as a substring search would
// have it.
bool has_word(const std::string& list, const std::string& word, char separator) {
  std::istringstream in(list);
  for (std::string w; std::getline(in, w, separator);)
    if (w == word) return true;
  return false;
}

// The folder of `path` (a group as /proc/self/cgroup names it) under a mount.
std::string folder_of(const Mount& m, const std::string& path) {
  std::string rel = path;
  // Where only part of the hierarchy is mounted, as in a container, that part is cut from the
  // path. With root "/docker/ab" mounted at "/sys/fs/cgroup", the path "/docker/ab/x" becomes
  // "/sys/fs/cgroup/x".
  if (m.root != "/" && rel.rfind(m.root, 0) == 0) rel = rel.substr(m.root.size());
  // The group at the top of the mount is then the mount point itself, without a trailing slash,
  // because callers append "/" and a name.
  if (rel == "/") rel.clear();
  return m.point + rel;
}

// The empty string stands for a missing group throughout the layout, so it must fail here.
bool writable_dir(const std::string& dir) { return !dir.empty() && access(dir.c_str(), W_OK) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The control-file pair
// ---------------------------------------------------------------------------

int cg_write(const std::string& dir, const char* name, const std::string& value,
             std::string* error) {
  bool optional = name[0] == '?';
  std::string path = dir + "/" + (optional ? name + 1 : name);
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  int e = fd < 0 ? errno : write_all(fd, value.data(), value.size());
  // The descriptor is closed in any case, but an error of close is reported only if nothing failed
  // before it: the first cause is the one worth naming.
  if (fd >= 0 && close(fd) != 0 && !e) e = errno;
  // "?" forgives a missing file only. A file that exists but refuses the value, with EINVAL or
  // EACCES for instance, is still an error.
  if (e == ENOENT && optional) return 0;
  if (e && error) *error = "cannot write " + value + " to " + path + ": " + std::strerror(e);
  return e;
}

// *error is set on success too, to 0, so the caller need not clear it first. Without that pointer
// a failure shows only as missing text.
std::string cg_read(const std::string& dir, const char* name, int* error) {
  bool optional = name[0] == '?';
  std::string path = dir + "/" + (optional ? name + 1 : name);
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int e = fd < 0 ? errno : read_all(fd, &text);
  if (fd >= 0) close(fd);
  if (e == ENOENT && optional) e = 0;
  if (error) *error = e;
  return text;
}

std::int64_t cg_key(const std::string& text, const char* key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string k;
    long long v;
    // The key must match as a whole: in "oom 2" and "oom_kill 1", asking for "oom_kill" gives 1.
    // Lines whose second word is no number are passed over.
    if (f >> k >> v && k == key) return v;
  }
  return -1;
}

// The first backend that recognises the text decides, v2 before v1. Text that neither knows counts
// as 0 µs, not as -1, so a caller cannot tell it from a group that has used no CPU.
std::int64_t cg_usage_us(const char* text) {
  for (const CgroupBackend* b : {&CGROUP_V2, &CGROUP_V1}) {
    std::int64_t us = b->usage_us(text);
    if (us >= 0) return us;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Finding the groups
// ---------------------------------------------------------------------------

namespace {

// The lines of /proc/self/cgroup: the unified group's folder (under its
// mount), and per v1 hierarchy its controllers and path.
struct OwnGroups {
  // Stays "" when no cgroup2 mount is found, which makes cg_detect go on to v1.
  std::string unified;
  std::vector<std::pair<std::string, std::string>> v1;
};

OwnGroups own_groups(const std::vector<Mount>& mounts) {
  OwnGroups own;
  std::string text;
  int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    read_all(fd, &text);
    close(fd);
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The form is "id:controllers:path". Only the first two colons split, so a path may hold
    // colons itself: "4:cpu,cpuacct:/a:b" gives "cpu,cpuacct" and "/a:b".
    std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    // The unified hierarchy is the line "0::/path", with id 0 and no controllers. On a host that
    // mounts both interfaces it stands beside the v1 lines.
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      for (const Mount& m : mounts)
        if (m.type == "cgroup2") own.unified = folder_of(m, path);
    } else {
      own.v1.emplace_back(controllers, path);
    }
  }
  return own;
}

bool has_memory_and_pids(const std::string& unified) {
  std::string have = unified.empty() ? "" : cg_read(unified, "?cgroup.controllers");
  // The file ends in a newline, which would otherwise stick to the last word: "memory pids\n"
  // would yield "pids\n" and pids would seem absent.
  if (std::size_t end = have.find('\n'); end != std::string::npos) have.resize(end);
  return has_word(have, "memory", ' ') && has_word(have, "pids", ' ');
}

// v1: the folder of grade's group in each hierarchy; memory, pids and
// cpuacct must be there and writable, cpuset and freezer may be missing.
int v1_layout(const OwnGroups& own, const std::vector<Mount>& mounts, CgroupLayout* layout,
              std::string* why) {
  // One hierarchy can carry several controllers, so a line "cpu,cpuacct" is tested against each
  // name in V1_NAMES. A name with no matching line or mount leaves its entry "", which the next
  // loop treats as not writable.
  for (const auto& [controllers, path] : own.v1)
    for (int i = 0; i < CGROUP_HIERARCHIES; ++i)
      if (has_word(controllers, V1_NAMES[i], ','))
        for (const Mount& m : mounts)
          if (m.type == "cgroup" && has_word(m.options, V1_NAMES[i], ','))
            layout->v1[i] = folder_of(m, path);
  for (int i = 0; i < CGROUP_HIERARCHIES; ++i) {
    if (writable_dir(layout->v1[i])) continue;
    // The enum order matters here: V1_REQUIRED is 3, so indices 0 to 2 end the search with a
    // reason, while from cpuset on the entry is only cleared and later reads as missing.
    if (i >= V1_REQUIRED) {
      layout->v1[i].clear();
      continue;
    }
    *why = std::string("no writable ") + V1_NAMES[i] + " control group";
    *layout = CgroupLayout{};
    return 0;
  }
  layout->backend = &CGROUP_V1;
  return CGROUP_V1.version;
}

}  // namespace

// v2 first when its controllers are there: it is the whole story then.
int cg_detect(const std::string& root, CgroupLayout* layout, std::string* why) {
  *layout = CgroupLayout{};
  std::vector<Mount> mounts = cgroup_mounts();
  OwnGroups own = own_groups(mounts);
  // A given root replaces the detected group and is used as it stands, with no mount lookup.
  std::string unified = root.empty() ? own.unified : root;
  if (has_memory_and_pids(unified)) {
    if (!writable_dir(unified)) {
      *why = "the control group " + unified + " is not writable";
      // There is no fallback to v1 here: the controllers were found in v2, so they are not to be
      // had in a v1 hierarchy.
      return 0;
    }
    layout->backend = &CGROUP_V2;
    layout->unified = unified;
    layout->delegated = !root.empty();
    return CGROUP_V2.version;
  }
  // A root names a v2 folder, so failing its test is final; v1 is tried only when no root was
  // given.
  if (!root.empty()) {
    *why = "--cgroup-root " + root + " has no memory and pids controllers";
    return 0;
  }
  return v1_layout(own, mounts, layout, why);
}

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

int (*cg_mkdir_call)(const char* path, mode_t mode) = mkdir;
int (*cg_rmdir_call)(const char* path) = rmdir;

int cg_rmdir(const char* dir) {
  // A group whose last process has just been reaped may stay busy a moment.
  for (int tries = 0;; ++tries) {
    // A folder that is already gone is the wanted result, so ENOENT counts as success.
    if (cg_rmdir_call(dir) == 0 || errno == ENOENT) return 0;
    // Only EBUSY is worth waiting for. After 200 pauses of 1 ms, about 0.2 s, it is returned as
    // well.
    if (errno != EBUSY || tries == 200) return errno;
    struct timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

// A leftover group of an earlier grade: its own box groups first. Only
// empty groups can go; one that still holds processes stays, and is passed
// over.
static int remove_leftover(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    // The names are collected first and the directory closed, so that nothing is removed from it
    // while readdir walks it.
    std::vector<std::string> children;
    while (struct dirent* e = readdir(d))
      if (e->d_type == DT_DIR && e->d_name[0] != '.') children.push_back(dir + "/" + e->d_name);
    closedir(d);
    for (const std::string& c : children) remove_leftover(c);
  }
  // The control files need no deleting, since the kernel drops them with the group. Results for
  // the children are not kept: a child that stays makes this call fail too, and its errno reaches
  // the caller.
  return cg_rmdir_call(dir.c_str()) == 0 ? 0 : errno;
}

void cg_sweep(const std::string& base) {
  DIR* d = opendir(base.c_str());
  if (!d) return;
  std::vector<std::string> dead;
  while (struct dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, "grade-", 6) != 0) continue;
    char* end;
    long pid = std::strtol(e->d_name + 6, &end, 10);
    // Signal 0 only probes. ESRCH means no such process, whereas EPERM means one is alive under
    // another user, so its group is left. The whole suffix must be a positive number: "grade-123"
    // qualifies, "grade-12x" and "grade-" do not.
    if (*end == 0 && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      dead.push_back(base + "/" + e->d_name);
  }
  closedir(d);
  for (const std::string& dir : dead) remove_leftover(dir);
}

int cg_make(const std::string& parent, const std::string& name, std::string* error) {
  std::string dir = parent + "/" + name;
  if (cg_mkdir_call(dir.c_str(), 0755) == 0) return 0;
  int e = errno;
  // The retry happens once, and only after the leftover has really gone. Otherwise EEXIST stays
  // the reported error.
  if (e == EEXIST && remove_leftover(dir) == 0 && cg_mkdir_call(dir.c_str(), 0755) == 0) return 0;
  if (e != EEXIST) e = errno;
  if (error) *error = "cannot make the control group " + dir + ": " + std::strerror(e);
  return e;
}

int cg_kill_listed(const char* dir) {
  // "/cgroup.procs" and its terminator take 14 bytes, so the 16 extra are enough for the longest
  // folder a BoxGroup can hold.
  char path[CG_PATH_CAPACITY + 16];
  std::snprintf(path, sizeof path, "%s/cgroup.procs", dir);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string text;
  int e = read_all(fd, &text);
  close(fd);
  if (e) return -1;
  int count = 0;
  std::istringstream in(text);
  // Values of 0 or below must not reach kill, which would take them as process groups, 0 being the
  // caller's own.
  for (long pid; in >> pid;)
    if (pid > 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++count;
  // Counts signals sent, not processes gone: a killed process can stay listed for a while, which
  // is why cg_kill_until_empty looks again.
  return count;
}

// Rests on cg_read giving "" for a file it cannot open, so a folder that has already been removed
// counts as empty.
bool cg_empty(const char* dir) {
  return cg_read(dir, "cgroup.procs").find_first_not_of(" \n") == std::string::npos;
}

int cg_kill_until_empty(const BoxGroup& group, const char* listed,
                        int (*round)(const BoxGroup& group)) {
  // The bound is 10000 rounds with a 200 µs pause, so at least 2 s pass before EBUSY.
  for (int rounds = 0; rounds < 10000; ++rounds) {
    // The common case at the first look: a box whose pid namespace ended
    // with its pid 1.
    if (cg_empty(listed)) return 0;
    // One round may not do: a process can fork after the list was read, and its child appears only
    // in the next reading.
    if (round(group) < 0) return EIO;
    struct timespec pause = {0, 200'000};
    nanosleep(&pause, nullptr);
  }
  return EBUSY;
}

// ---------------------------------------------------------------------------
// The verbs
// ---------------------------------------------------------------------------

int cg_init(const CgroupLayout& layout, std::int64_t memory_bytes, CgroupRun* run,
            std::string* error) {
  run->layout = layout;
  // The layout must come from a successful detection; when cg_detect returns 0 the backend is null
  // and must not get here.
  return layout.backend->init(run, memory_bytes, error);
}

void cg_finish(CgroupRun* run) {
  if (run->layout.backend) run->layout.backend->finish(run);
}

int cg_prepare(const CgroupRun& run, const std::string& name, const GroupLimits& limits,
               BoxGroup* group, std::string* error) {
  *group = BoxGroup{};
  group->backend = run.layout.backend;
  int e = group->backend->prepare(run, name, limits, group, error);
  // Removes the folders the backend had recorded in group before it failed. The error returned is
  // that of prepare, not of the clean-up.
  if (e) cg_remove(group);
  return e;
}

int cg_prepare_beside(const CgroupRun& run, const BoxGroup& host, const std::string& name,
                      const GroupLimits& limits, BoxGroup* group, std::string* error) {
  if (!run.layout.backend->prepare_beside) return cg_prepare(run, name, limits, group, error);
  *group = BoxGroup{};
  group->backend = run.layout.backend;
  int e = group->backend->prepare_beside(run, host, name, limits, group, error);
  if (e) cg_remove(group);
  return e;
}

// "0" to the interface's join file: the calling process.
int cg_enter(const BoxGroup& group) {
  // From here on only stack buffers and plain system calls are used, since after fork another
  // thread's heap lock could be held for good.
  const char* file = group.backend->join_file;
  std::size_t file_len = std::strlen(file);
  for (int i = 0; i < group.count; ++i) {
    if (cg_shared(group, i)) continue;
    char path[CG_PATH_CAPACITY + 16];
    std::size_t n = std::strlen(group.dir[i]);
    // The 1 is for the terminating zero, which the second memcpy copies along with the name.
    // Folders joined before an error stay joined.
    if (n + file_len + 1 > sizeof path) return ENAMETOOLONG;
    std::memcpy(path, group.dir[i], n);
    std::memcpy(path + n, file, file_len + 1);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = write(fd, "0", 1) == 1 ? 0 : errno;
    close(fd);
    if (e) return e;
  }
  return 0;
}

namespace {

// host's folder of the hierarchy of group's dir[i]; -1 when it has none.
int same_hierarchy(const BoxGroup& group, int i, const BoxGroup& host) {
  // An index can differ between the two groups, because a missing hierarchy shifts those after it:
  // with group.pids 1 and host.pids 2, i = 1 gives 2. If several members hold i, the first in this
  // order decides.
  for (int BoxGroup::*h : {&BoxGroup::memory, &BoxGroup::pids, &BoxGroup::cpuacct, &BoxGroup::cpuset,
                           &BoxGroup::freezer, &BoxGroup::blkio})
    if (group.*h == i) return host.*h;
  return -1;
}

// The join files of the folders of group that are its own, of host's
// where host is given.
int open_joins(const BoxGroup& group, const BoxGroup* host, int* fds, int capacity) {
  int n = 0;
  for (int i = 0; i < group.count; ++i) {
    if (cg_shared(group, i)) continue;
    int at = host ? same_hierarchy(group, i, *host) : i;
    // Host has no folder in that hierarchy, so there is nothing to go back to and the entry is
    // skipped; the count can be smaller than the number of own folders.
    if (at < 0) continue;
    const char* dir = host ? host->dir[at] : group.dir[i];
    std::string path = std::string(dir) + group.backend->join_file;
    int fd = n < capacity ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
      // Saved before the closes below, which may change errno. A full array is reported as EMFILE.
      // On failure nothing stays open, so the caller has descriptors to close only when the result
      // is positive.
      int e = n < capacity ? errno : EMFILE;
      while (n > 0) close(fds[--n]);
      return -e;
    }
    fds[n++] = fd;
  }
  return n;
}

}  // namespace

int cg_join_fds(const BoxGroup& group, int* fds, int capacity) {
  return open_joins(group, nullptr, fds, capacity);
}

int cg_leave_fds(const BoxGroup& group, const BoxGroup& host, int* fds, int capacity) {
  return open_joins(group, &host, fds, capacity);
}

// Both interfaces name the folder that holds the usage file cpuacct.
int cg_usage_fd(const BoxGroup& group) {
  if (group.count == 0 || group.cpuacct < 0) return -1;
  // usage_file is a bare name and gets its slash here, unlike join_file, which brings its own.
  std::string path = std::string(group.dir[group.cpuacct]) + "/" + group.backend->usage_file;
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int cg_clone_fd(const BoxGroup& group) {
  // A default BoxGroup has a null backend, so the count is tested before the pointer is used, here
  // and in the verbs below. After cg_remove the count is 0 and they do nothing.
  return group.count > 0 ? group.backend->clone_fd(group) : -1;
}

bool cg_needs_sampling(const BoxGroup& group) {
  return group.count > 0 && group.backend->needs_sampling(group);
}

void cg_sample(const BoxGroup& group, GroupStats* stats) {
  if (group.count > 0) group.backend->sample(group, stats);
}

void cg_stats(const BoxGroup& group, GroupStats* stats) {
  if (group.count > 0) group.backend->stats(group, stats);
}

int cg_kill(const BoxGroup& group) { return group.count > 0 ? group.backend->kill(group) : 0; }

int cg_reuse(const BoxGroup& group, const GroupLimits& limits, GroupStats* baseline,
             std::string* error) {
  // ENOTSUP tells the caller to make a fresh group, not that something broke.
  if (group.count == 0 || !group.backend->reuse) return ENOTSUP;
  return group.backend->reuse(group, limits, baseline, error);
}

void cg_since(const GroupStats& baseline, GroupStats* stats) {
  // CPU time and OOM kills only grow, so the earlier boxes' share is subtracted: 12000 µs now
  // against a baseline of 5000 leaves 7000. The peaks are left alone because cg_reuse resets them.
  stats->cpu_us -= baseline.cpu_us;
  stats->oom_kills -= baseline.oom_kills;
}

int cg_remove(BoxGroup* group) {
  int first = 0;
  // In the reverse order of making.
  for (int i = group->count - 1; i >= 0; --i) {
    if (cg_shared(*group, i)) continue;
    // A failure does not end the loop: the remaining folders are still tried, and the first error
    // is the one returned.
    int e = cg_rmdir(group->dir[i]);
    if (e && !first) first = e;
  }
  // Cleared even if a folder stayed, so a second cg_remove is harmless but will not try that
  // folder again.
  group->count = 0;
  group->shared = 0;
  return first;
}
