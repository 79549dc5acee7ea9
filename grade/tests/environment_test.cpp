// The environment check on trees of the kernel's files made by each case:
// what it finds, what it counts against the clocks, and its one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "box/environment.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// One row of the table: the tree to build and what the check must report about it. The vectors
// fair and found run parallel to the findings, so a row needs five entries in each, in the same
// order.
struct Machine {
  const char* name;
  Files files;                      // path below the root -> content
  std::vector<bool> fair;           // governor, turbo, SMT, swap, huge pages
  // Only a prefix is compared, so a row may stop before wording it does not want to pin: "always:"
  // leaves the text after the colon open.
  std::vector<const char*> found;   // the start of each finding
  const char* line;
};

// A swaps file with this header alone means no swap, and the first row expects "off"; the laptop
// adds one device line and expects "on (1 device)". With no file at all the answer is "not known",
// which still counts as fair.
const char SWAPS_HEADER[] = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

TEST(Environment, ReadsEachKnobAndCountsWhatMakesTimesUnreliable) {
  const Machine machines[] = {
      {"a judge machine",
       {{"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n"},
        {"sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "performance\n"},
        {"sys/devices/system/cpu/cpu0/topology/thread_siblings_list", "0\n"},
        {"sys/devices/system/cpu/intel_pstate/no_turbo", "1\n"},
        {"sys/devices/system/cpu/smt/active", "0\n"},
        {"proc/swaps", SWAPS_HEADER},
        {"sys/kernel/mm/transparent_hugepage/enabled", "always madvise [never]\n"}},
       {true, true, true, true, true},
       {"performance on 2 of 2", "off", "off", "off", "never"},
       "clocks: nothing found that makes CPU times unreliable"},
      {"a laptop",
       {{"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n"},
        {"sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "powersave\n"},
        {"sys/devices/system/cpu/cpu2/cpufreq/scaling_governor", "performance\n"},
        {"sys/devices/system/cpu/cpu3/cpufreq/scaling_governor", "powersave\n"},
        {"sys/devices/system/cpu/cpu0/topology/thread_siblings_list", "0,2\n"},
        {"sys/devices/system/cpu/cpufreq/boost", "1\n"},
        {"sys/devices/system/cpu/smt/active", "1\n"},
        {"proc/swaps", std::string(SWAPS_HEADER) + "/dev/sda2 partition 8388604 0 -2\n"},
        {"sys/kernel/mm/transparent_hugepage/enabled", "[always] madvise never\n"}},
       {false, false, false, false, false},
       {"performance on 1 of 4, powersave on 3 of 4", "on (cpufreq boost)",
        "on, 2 threads per core: boxes take one thread of each of the 2 cores first", "on (1 device)", "always:"},
       "clocks: unreliable by CPU frequency governor performance on 1 of 4, turbo on, SMT (hyper-threads) on, "
       "swap on, transparent huge pages always (see grade --check-environment)"},
      // A container or virtual machine that shows none of the knobs.
      {"nothing exposed",
       {},
       {true, true, true, true, true},
       {"not exposed (no cpufreq", "not exposed", "off", "not known", "not exposed"},
       "clocks: nothing found that makes CPU times unreliable"},
      // Siblings listed as a range, with no smt folder (older kernels).
      {"siblings as a range",
       {{"sys/devices/system/cpu/cpu0/topology/thread_siblings_list", "0-1\n"},
        {"sys/devices/system/cpu/cpu1/topology/thread_siblings_list", "0-1\n"}},
       {true, true, false, true, true},
       {"not exposed", "not exposed", "on, 2 threads per core: boxes take one thread of each of the 1 cores", "not known",
        "not exposed"},
       nullptr},
  };
  for (const Machine& m : machines) {
    // A fresh root for each row keeps the knobs of one machine out of the next; the row without
    // files depends on an empty tree.
    testkit::ScratchDir root;
    for (const auto& [path, text] : m.files) {
      fs::create_directories((root / path).parent_path());
      testkit::write_file(root / path, text);
    }
    std::vector<EnvironmentFinding> f = check_environment(root.path().string());
    // The loop below indexes fair and found by the finding's number, so a wrong count must end the
    // test here instead of reading past their ends.
    ASSERT_EQ(f.size(), 5u) << m.name;
    for (std::size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(f[i].fair, m.fair[i]) << m.name << ": " << f[i].what << ": " << f[i].found;
      // With start position 0, rfind can match only at the beginning, so a result of 0 means that
      // the finding starts with the expected text.
      EXPECT_EQ(f[i].found.rfind(m.found[i], 0), 0u) << m.name << ": " << f[i].what << ": " << f[i].found;
      // Advice on what to change must be there exactly when the finding counts against the clocks.
      EXPECT_EQ(f[i].change.empty(), f[i].fair) << m.name << ": " << f[i].what;
    }
    // A row with nullptr leaves the summary line unchecked; comparing a string with a null pointer
    // would be undefined.
    if (m.line) {
      EXPECT_EQ(environment_line(f), m.line) << m.name;
    }
  }
}

}  // namespace
