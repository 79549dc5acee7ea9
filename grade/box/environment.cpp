// The machine's clocks as the kernel describes them. Each check reads a few
// files under /sys or /proc; a file that is missing means the machine does
// not have that knob (a virtual machine often exposes no cpufreq), which
// is said, not counted against it. grade only reads: changing a machine's
// settings is its administrator's decision.
#include "box/environment.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "fdio.h"

namespace {

// The first line of a kernel file, without its line end; false when absent.
bool read_line(const std::string& path, std::string* line) {
  bool ok;
  // A file without a line end gives its whole text, since substr clips npos. An empty file gives
  // an empty line and still true.
  std::string text = read_whole(path, &ok);
  // On failure *line keeps what it held, so a caller may use it only after true.
  if (!ok) return false;
  *line = text.substr(0, text.find('\n'));
  return true;
}

// The numbered cpuN folders of the kernel's CPU list.
std::vector<std::string> cpu_folders(const std::string& root) {
  std::string base = root + "/sys/devices/system/cpu";
  std::vector<std::string> cpus;
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // The length test drops a bare "cpu", which the digit search alone would let through; that
      // search drops names such as "cpufreq" and "cpuidle".
      if (name.size() > 3 && name.rfind("cpu", 0) == 0 &&
          name.find_first_not_of("0123456789", 3) == std::string::npos)
        cpus.push_back(base + "/" + name);
    }
    closedir(d);
  }
  // The order is that of text, not of numbers: cpu10 comes before cpu2. cpu0 still comes first,
  // and smt() reads the first entry.
  std::sort(cpus.begin(), cpus.end());
  return cpus;
}

EnvironmentFinding governor(const std::string& root) {
  EnvironmentFinding f{"CPU frequency governor", "", true, ""};
  std::map<std::string, int> count;
  int cpus = 0;
  for (const std::string& cpu : cpu_folders(root)) {
    std::string g;
    // A CPU without this file is left out of the total too, so "of N" counts the CPUs that have a
    // governor, not all folders.
    if (read_line(cpu + "/cpufreq/scaling_governor", &g)) {
      ++count[g];
      ++cpus;
    }
  }
  if (cpus == 0) {
    f.found = "not exposed (no cpufreq: a fixed clock, or a virtual machine's)";
    return f;
  }
  // With six CPUs on performance and two on powersave, found reads "performance on 6 of 8,
  // powersave on 2 of 8". One CPU on another governor is enough to make the finding unfair.
  for (const auto& [name, n] : count) {
    f.found += (f.found.empty() ? "" : ", ") + name + " on " + std::to_string(n) + " of " + std::to_string(cpus);
    if (name != "performance") f.fair = false;
  }
  if (!f.fair) f.change = "run at a fixed frequency: cpupower frequency-set -g performance";
  return f;
}

EnvironmentFinding turbo(const std::string& root) {
  EnvironmentFinding f{"turbo", "", true, ""};
  std::string value;
  std::string intel = root + "/sys/devices/system/cpu/intel_pstate/no_turbo";
  std::string boost = root + "/sys/devices/system/cpu/cpufreq/boost";
  // The two files have opposite senses: no_turbo holds 1 when turbo is off, boost holds 0. The
  // second is read only where the first is absent.
  if (read_line(intel, &value)) {
    f.fair = value == "1";
    f.found = f.fair ? "off" : "on (intel_pstate)";
    if (!f.fair) f.change = "echo 1 > /sys/devices/system/cpu/intel_pstate/no_turbo";
  } else if (read_line(boost, &value)) {
    f.fair = value == "0";
    f.found = f.fair ? "off" : "on (cpufreq boost)";
    if (!f.fair) f.change = "echo 0 > /sys/devices/system/cpu/cpufreq/boost";
  } else {
    f.found = "not exposed";
  }
  return f;
}

// How many CPUs a list such as "0,8" or "0-1" names.
int list_size(const std::string& list) {
  // For "0-3,8" the part "0-3" adds 3 - 0 + 1 = 4 and "8" adds 1, so 5. An empty list gives 0.
  int n = 0;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string part = list.substr(at, end - at);
    std::size_t dash = part.find('-');
    n += dash == std::string::npos ? 1 : std::strtol(part.c_str() + dash + 1, nullptr, 10) - std::strtol(part.c_str(), nullptr, 10) + 1;
    at = end + 1;
  }
  return n;
}

EnvironmentFinding smt(const std::string& root) {
  EnvironmentFinding f{"SMT (hyper-threads)", "", true, ""};
  std::string active, siblings;
  std::vector<std::string> cpus = cpu_folders(root);
  // Without smt/active the sibling list alone decides: more than one thread per core counts as on.
  bool on = read_line(root + "/sys/devices/system/cpu/smt/active", &active) ? active == "1" : false;
  int per_core = !cpus.empty() && read_line(cpus[0] + "/topology/thread_siblings_list", &siblings)
                     ? list_size(siblings)
                     : 1;
  if (!on && per_core <= 1) {
    f.found = "off";
    return f;
  }
  // The first CPU's sibling count stands for every core: 16 folders and "0,8" give 16 / 2 = 8
  // cores. The max keeps an empty sibling list, counted as 0, from dividing by zero.
  int cores = static_cast<int>(cpus.size()) / std::max(per_core, 1);
  f.fair = false;
  f.found = "on, " + std::to_string(per_core) + " threads per core: boxes take one thread of each of the " +
            std::to_string(cores) + " cores first, and share a core only with --jobs above " + std::to_string(cores);
  f.change = "for more boxes than cores, turn SMT off: echo off > /sys/devices/system/cpu/smt/control";
  return f;
}

EnvironmentFinding swap(const std::string& root) {
  EnvironmentFinding f{"swap", "off", true, ""};
  bool ok;
  std::string text = read_whole(root + "/proc/swaps", &ok);
  if (!ok) {
    f.found = "not known (no /proc/swaps)";
    return f;
  }
  int devices = 0;
  // The first line of /proc/swaps is a heading, so only line ends with text after them count. A
  // heading and one row give 1; the heading alone gives 0.
  for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1))
    ++devices;
  if (devices == 0) return f;
  f.fair = false;
  f.found = "on (" + std::to_string(devices) + (devices == 1 ? " device" : " devices") +
            "): a box's pages may be swapped out, and its run slowed by the disk";
  f.change = "swapoff -a on a judge machine";
  return f;
}

EnvironmentFinding huge_pages(const std::string& root) {
  EnvironmentFinding f{"transparent huge pages", "", true, ""};
  std::string line;
  if (!read_line(root + "/sys/kernel/mm/transparent_hugepage/enabled", &line)) {
    f.found = "not exposed";
    return f;
  }
  // The kernel lists every mode and brackets the one in force: "always [madvise] never" gives
  // "madvise". A line without brackets is taken whole.
  std::size_t open = line.find('['), close = line.find(']');
  std::string mode = open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : line;
  f.fair = mode != "always";
  f.found = mode + (f.fair ? "" : ": a program's memory may be compacted into huge pages while it runs");
  if (!f.fair) f.change = "echo madvise > /sys/kernel/mm/transparent_hugepage/enabled";
  return f;
}

}  // namespace

std::vector<EnvironmentFinding> check_environment(const std::string& root) {
  // Braces evaluate left to right, and both reports keep this order. The default root makes paths
  // start with "//", which Linux reads as "/".
  return {governor(root), turbo(root), smt(root), swap(root), huge_pages(root)};
}

std::string environment_line(const std::vector<EnvironmentFinding>& findings) {
  std::string unfair;
  for (const EnvironmentFinding& f : findings) {
    if (f.fair) continue;
    // Keeps the verdict before the explanation: "on (1 device): a box's pages..." becomes "on",
    // and the line says "swap on". A new check's found text must therefore open with its short
    // verdict.
    std::string brief = f.found.substr(0, f.found.find_first_of(",:("));
    while (!brief.empty() && brief.back() == ' ') brief.pop_back();
    unfair += (unfair.empty() ? "" : ", ") + f.what + " " + brief;
  }
  if (unfair.empty()) return "clocks: nothing found that makes CPU times unreliable";
  return "clocks: unreliable by " + unfair + " (see grade --check-environment)";
}

void print_environment(const std::vector<EnvironmentFinding>& findings) {
  int unfair = 0;
  for (const EnvironmentFinding& f : findings) {
    std::printf("%-4s %s: %s\n", f.fair ? "ok" : "warn", f.what.c_str(), f.found.c_str());
    if (!f.fair) {
      std::printf("     change: %s\n", f.change.c_str());
      ++unfair;
    }
  }
  // Both formats take the int and then the size_t, so one argument list serves either.
  std::printf(unfair ? "%d of %zu make CPU times unreliable; grade changes none of them itself\n"
                     : "%d of %zu: nothing found that makes CPU times unreliable\n",
              unfair, findings.size());
}
