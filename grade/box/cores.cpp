// Core claims: one lock file per core, flock'd by the box that runs there.
// The kernel drops a claim when its holder dies, so a killed grade leaves
// none behind.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "box/cores.h"

namespace {

std::string folder;
// The first thread of each core first, then the others: two boxes share a
// core's threads (and its caches and execution units) only when every core
// holds a box already.
std::vector<int> cores;
std::size_t first_threads = 0;
std::mutex turn;            // one claimant of this run looks at a time
unsigned next_start = 0;    // spreads this run's boxes over the first threads

constexpr long CLAIM_POLL_NS = 2'000'000;

std::string runtime_folder() {
  if (geteuid() == 0) return "/run/grade";
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return std::string(xdg) + "/grade";
  return "/tmp/grade-" + std::to_string(geteuid());
}

// The lock of `core`, taken without waiting; -1 when another holds it.
int try_core(int core) {
  std::string path = folder + "/core-" + std::to_string(core);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether no thread of `cpu`'s core that grade may use has a lower number,
// from the kernel's sibling list ("0,8" or "0-1"); true where it has none.
bool first_of_its_core(int cpu, const cpu_set_t& allowed) {
  std::string path = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return true;
  char list[256] = "";
  bool read = std::fgets(list, sizeof list, f) != nullptr;
  (void)std::fclose(f);  // read only: nothing to lose
  for (char* at = list; read && *at;) {
    char* end;
    long low = std::strtol(at, &end, 10);
    long high = *end == '-' ? std::strtol(end + 1, &end, 10) : low;
    if (end == at) break;
    for (long s = low; s <= high && s < cpu; ++s)
      if (s >= 0 && s < CPU_SETSIZE && CPU_ISSET(s, &allowed)) return false;
    at = *end == ',' ? end + 1 : end;
    if (*end != ',') break;
  }
  return true;
}

}  // namespace

int cores_init(std::string* error) {
  folder = runtime_folder();
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    int e = errno;
    *error = "cannot make " + folder + ": " + std::strerror(e);
    return e;
  }
  struct stat st;
  // A folder of another user could hold links or locks it never releases.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *error = folder + " is not a folder of grade's user";
    return EPERM;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    int e = errno;
    *error = std::string("sched_getaffinity: ") + std::strerror(e);
    return e;
  }
  std::vector<int> others;
  cores.clear();
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) (first_of_its_core(cpu, allowed) ? cores : others).push_back(cpu);
  first_threads = cores.size();
  cores.insert(cores.end(), others.begin(), others.end());
  return 0;
}

bool claim_core(CoreClaim* claim, const volatile std::sig_atomic_t* stop) {
  while (!*stop) {
    {
      std::lock_guard<std::mutex> hold(turn);
      for (std::size_t i = 0; i < cores.size(); ++i) {
        std::size_t at = i < first_threads ? (next_start + i) % first_threads : i;
        int core = cores[at];
        int fd = try_core(core);
        if (fd >= 0) {
          if (i < first_threads) next_start = static_cast<unsigned>((at + 1) % first_threads);
          claim->core = core;
          claim->fd = fd;
          return true;
        }
      }
    }
    struct timespec pause = {0, CLAIM_POLL_NS};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void release_core(CoreClaim* claim) {
  if (claim->fd >= 0) close(claim->fd);
  claim->fd = -1;
  claim->core = -1;
}

int core_at(int i) {
  return cores.empty() || i < 0 ? -1 : cores[static_cast<std::size_t>(i) % cores.size()];
}
