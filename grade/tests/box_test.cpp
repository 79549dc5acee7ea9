// The box layer on its own: the control-file protocol of both cgroup
// interfaces over a folder laid out like the kernel's (on every build), and
// on this machine's real groups a box ended by request_box_stop. The
// interrupting test is last: the stop holds for the rest of the process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "box/box.h"
#include "box/cgroup.h"
#include "box/slot.h"
#include "box/sandbox.h"
#include "fail.h"
#include "run/run.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& text) { testkit::write_file(p, text); }
std::string got(const fs::path& p) { return testkit::read_file(p); }
// What a box wrote to the memfd it was given, from its start; the memfd closed.
std::string read_back(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  read_all(fd, &text);
  close(fd);
  return text;
}

// A new group folder holds the control files of its hierarchy, as the
// kernel's do: the hierarchy is the folder's first part below the root.
fs::path fake_root;
int fake_mkdir(const char* path, mode_t mode) {
  if (mkdir(path, mode) != 0) return -1;
  std::string rel = fs::path(path).lexically_relative(fake_root).string();
  std::string h = rel.substr(0, rel.find('/'));
  std::vector<const char*> files = {"cgroup.procs", "tasks"};
  if (h == "memory")
    files.insert(files.end(), {"memory.limit_in_bytes", "memory.usage_in_bytes", "memory.max_usage_in_bytes",
                               "memory.failcnt", "memory.oom_control", "memory.swappiness",
                               "memory.kmem.tcp.limit_in_bytes"});
  if (h == "pids") files.push_back("pids.max");
  if (h == "cpuacct") files.push_back("cpuacct.usage");
  if (h == "cpuset") files.insert(files.end(), {"cpuset.cpus", "cpuset.mems"});
  if (h == "freezer") files.push_back("freezer.state");
  if (h == "blkio")
    files.insert(files.end(), {"blkio.throttle.read_bps_device", "blkio.throttle.write_bps_device",
                               "blkio.throttle.read_iops_device", "blkio.throttle.write_iops_device"});
  if (h == "unified")
    files.insert(files.end(), {"cgroup.controllers", "cgroup.subtree_control", "cgroup.kill",
                               "memory.max", "memory.swap.max", "memory.peak", "memory.events",
                               "pids.max", "pids.peak", "cpu.stat", "cpuset.cpus", "io.max"});
  for (const char* f : files) put(fs::path(path) / f, "");
  return 0;
}
int fake_rmdir(const char* path) {
  std::error_code e;
  return fs::remove_all(path, e) > 0 ? 0 : -1;
}

struct FakeKernel : ::testing::Test {
  testkit::ScratchDir scratch;
  void SetUp() override {
    fake_root = scratch.path();
    cg_mkdir_call = fake_mkdir;
    cg_rmdir_call = fake_rmdir;
  }
  void TearDown() override {
    cg_mkdir_call = mkdir;
    cg_rmdir_call = rmdir;
  }
  // The group grade runs in, in hierarchy h.
  fs::path own(const char* h) {
    fs::path p = scratch / h / "own";
    fs::create_directories(p);
    return p;
  }
};

const GroupLimits LIMITS = {64 << 20, 64, 3, true, {"8:0"}, IoBound{}};
// What the grading's group holds for all its boxes.
constexpr std::int64_t ALL_BOXES = std::int64_t{3} << 30;

TEST_F(FakeKernel, Version1WritesLimitsAndReadsTheKernelsFigures) {
  CgroupLayout l;
  l.backend = &CGROUP_V1;
  for (int h = 0; h < CGROUP_HIERARCHIES; ++h) l.v1[h] = own(V1_NAMES[h]);
  const fs::path cpuset = l.v1[V1_CPUSET], pids = l.v1[V1_PIDS], freezer = l.v1[V1_FREEZER];
  put(cpuset / "cpuset.cpus", "0-7\n");
  put(cpuset / "cpuset.mems", "0\n");
  CgroupRun run;
  std::string error;
  ASSERT_EQ(cg_init(l, ALL_BOXES, &run, &error), 0) << error;
  std::string name = "grade-" + std::to_string(getpid());
  EXPECT_EQ(got(cpuset / name / "cpuset.cpus"), "0-7");
  EXPECT_EQ(got(fs::path(l.v1[V1_MEMORY]) / name / "memory.limit_in_bytes"), "3221225472");

  BoxGroup g;
  ASSERT_EQ(cg_prepare(run, "box-7", LIMITS, &g, &error), 0) << error;
  fs::path memory = fs::path(l.v1[V1_MEMORY]) / name / "box-7";
  EXPECT_EQ(got(memory / "memory.limit_in_bytes"), "67108864");
  EXPECT_EQ(got(memory / "memory.kmem.tcp.limit_in_bytes"), "67108864");
  EXPECT_EQ(got(pids / name / "box-7" / "pids.max"), "64");
  EXPECT_EQ(got(cpuset / name / "box-7" / "cpuset.cpus"), "3");
  EXPECT_EQ(got(cpuset / name / "box-7" / "cpuset.mems"), "0");
  EXPECT_TRUE(g.pinned);
  // Each throttle file takes its line per disk; the fake keeps the last.
  fs::path blkio = fs::path(l.v1[V1_BLKIO]) / name / "box-7";
  EXPECT_EQ(got(blkio / "blkio.throttle.read_bps_device"), "8:0 134217728");
  EXPECT_EQ(got(blkio / "blkio.throttle.write_iops_device"), "8:0 1000");
  // The first process joins by the v1 file; no descriptor is needed for it.
  EXPECT_EQ(cg_clone_fd(g), -1);

  put(fs::path(l.v1[V1_CPUACCT]) / name / "box-7" / "cpuacct.usage", "1500000000\n");
  put(memory / "memory.max_usage_in_bytes", "50331648\n");
  put(memory / "memory.failcnt", "3\n");
  put(memory / "memory.oom_control", "oom_kill_disable 0\nunder_oom 0\noom_kill 1\n");
  GroupStats s;
  cg_stats(g, &s);
  EXPECT_EQ(s.cpu_us, 1500000);
  EXPECT_EQ(s.memory_peak_bytes, 50331648);
  EXPECT_EQ(s.oom_kills, 1);
  EXPECT_TRUE(s.limit_hit);
  EXPECT_EQ(s.pids_peak, -1);

  int fd = cg_usage_fd(g);
  ASSERT_GE(fd, 0);
  std::string text;
  read_all(fd, &text);
  close(fd);
  EXPECT_EQ(cg_usage_us(text.c_str()), 1500000);

  EXPECT_EQ(cg_enter(g), 0);
  EXPECT_EQ(got(memory / "tasks"), "0");
  // A process of the box: killed while the group is frozen, and gone from
  // the list a moment later, as the kernel does.
  pid_t member = fork();
  if (member == 0) {
    pause();
    _exit(0);
  }
  // Listed where the box's processes are alone: its memory folder.
  fs::path procs = memory / "cgroup.procs";
  put(procs, std::to_string(member) + "\n");
  std::thread kernel([&] {
    int status;
    waitpid(member, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    put(procs, "");
  });
  EXPECT_EQ(cg_kill(g), 0);
  kernel.join();
  EXPECT_EQ(got(freezer / name / "box-7" / "freezer.state"), "THAWED");

  // Emptied, the group serves another box: the next box's limits and core,
  // the CPU counted on from a baseline. Memory is reset where the last box
  // left next to nothing charged (the kernel resets the peak and failures,
  // the OOM kills are counted on from the baseline), else made again, as
  // pids always is (its peak is never reset).
  const GroupLimits next = {32 << 20, 16, 5, true, {"8:0"}, IoBound{}};
  struct Reuse {
    const char* left;       // memory.usage_in_bytes of the emptied group
    bool remade;
  } reuses[] = {{"262144\n", false}, {"8388608\n", true}};
  for (const Reuse& c : reuses) {
    SCOPED_TRACE(c.left);
    put(memory / "memory.usage_in_bytes", c.left);
    put(memory / "memory.oom_control", "oom_kill_disable 0\nunder_oom 0\noom_kill 1\n");
    // The fake's files keep what is not written over; the kernel's take a
    // write whole.
    put(memory / "memory.max_usage_in_bytes", "");
    put(memory / "memory.failcnt", "");
    put(cpuset / name / "box-7" / "cpuset.cpus", "");
    put(fs::path(l.v1[V1_CPUACCT]) / name / "box-7" / "cpuacct.usage", "1000000000\n");
    put(pids / name / "box-7" / "pids.max", "64");
    GroupStats baseline;
    ASSERT_EQ(cg_reuse(g, next, &baseline, &error), 0) << error;
    EXPECT_EQ(got(memory / "memory.max_usage_in_bytes"), c.remade ? "" : "0");
    EXPECT_EQ(got(memory / "memory.failcnt"), c.remade ? "" : "0");
    EXPECT_EQ(got(memory / "memory.limit_in_bytes"), "33554432");
    EXPECT_EQ(got(pids / name / "box-7" / "pids.max"), "16");
    EXPECT_EQ(got(cpuset / name / "box-7" / "cpuset.cpus"), "5");
    put(fs::path(l.v1[V1_CPUACCT]) / name / "box-7" / "cpuacct.usage", "1250000000\n");
    cg_stats(g, &s);
    cg_since(baseline, &s);
    EXPECT_EQ(s.cpu_us, 250000);
    EXPECT_EQ(s.oom_kills, 0);
    EXPECT_FALSE(s.limit_hit);
  }
  // The group of a slot's boxes beside the slot's own: memory and CPU
  // folders of its own, which alone its boxes join (and leave for the
  // slot's, once reported), and the slot's other folders, which it neither
  // removes nor reads a peak from.
  BoxGroup tests;
  ASSERT_EQ(cg_prepare_beside(run, g, "box-7-tests", next, &tests, &error), 0) << error;
  EXPECT_TRUE(fs::exists(fs::path(l.v1[V1_MEMORY]) / name / "box-7-tests" / "tasks"));
  EXPECT_TRUE(fs::exists(fs::path(l.v1[V1_CPUACCT]) / name / "box-7-tests" / "tasks"));
  EXPECT_FALSE(fs::exists(pids / name / "box-7-tests"));
  EXPECT_EQ(std::string(tests.dir[tests.pids]), (pids / name / "box-7").string());
  int joins[SLOT_JOIN_CAPACITY];
  int count = cg_join_fds(tests, joins, SLOT_JOIN_CAPACITY);
  EXPECT_EQ(count, 2);
  for (int i = 0; i < count; ++i) close(joins[i]);
  count = cg_leave_fds(tests, g, joins, SLOT_JOIN_CAPACITY);
  EXPECT_EQ(count, 2);
  for (int i = 0; i < count; ++i) close(joins[i]);
  put(pids / name / "box-7" / "pids.peak", "9\n");
  cg_stats(tests, &s);
  EXPECT_EQ(s.pids_peak, -1);
  EXPECT_EQ(cg_remove(&tests), 0);
  EXPECT_FALSE(fs::exists(fs::path(l.v1[V1_MEMORY]) / name / "box-7-tests"));
  EXPECT_FALSE(fs::exists(fs::path(l.v1[V1_CPUACCT]) / name / "box-7-tests"));
  EXPECT_TRUE(fs::exists(pids / name / "box-7"));
  EXPECT_EQ(cg_remove(&g), 0);
  EXPECT_FALSE(fs::exists(memory));
  cg_finish(&run);
  EXPECT_FALSE(fs::exists(fs::path(l.v1[V1_MEMORY]) / name));
}

TEST_F(FakeKernel, Version2WritesLimitsAndReadsTheKernelsFigures) {
  fs::path base = own("unified");
  put(base / "cgroup.controllers", "cpuset cpu io memory pids\n");
  put(base / "cgroup.subtree_control", "");
  CgroupLayout l;
  std::string why;
  ASSERT_EQ(cg_detect(base.string(), &l, &why), 2) << why;
  EXPECT_TRUE(l.delegated);
  CgroupRun run;
  std::string error;
  ASSERT_EQ(cg_init(l, ALL_BOXES, &run, &error), 0) << error;
  EXPECT_EQ(got(base / "cgroup.subtree_control"), "+memory +pids +cpuset +io");
  fs::path runs = base / ("grade-" + std::to_string(getpid()));
  EXPECT_EQ(got(runs / "cgroup.subtree_control"), "+memory +pids +cpuset +io");
  EXPECT_EQ(got(runs / "memory.max"), "3221225472");

  BoxGroup g;
  ASSERT_EQ(cg_prepare(run, "box-2", LIMITS, &g, &error), 0) << error;
  fs::path box = runs / "box-2";
  EXPECT_EQ(got(box / "memory.max"), "67108864");
  EXPECT_EQ(got(box / "memory.swap.max"), "0");
  EXPECT_EQ(got(box / "pids.max"), "64");
  EXPECT_EQ(got(box / "cpuset.cpus"), "3");
  EXPECT_EQ(got(box / "io.max"), "8:0 rbps=134217728 wbps=67108864 riops=2000 wiops=1000");

  put(box / "cpu.stat", "usage_usec 250000\nuser_usec 200000\nsystem_usec 50000\n");
  put(box / "memory.peak", "1234567\n");
  put(box / "memory.events", "low 0\nhigh 0\nmax 4\noom 1\noom_kill 1\n");
  put(box / "pids.peak", "9\n");
  GroupStats s;
  EXPECT_FALSE(cg_needs_sampling(g));
  cg_stats(g, &s);
  EXPECT_EQ(s.cpu_us, 250000);
  int usage = cg_usage_fd(g);
  ASSERT_GE(usage, 0);
  std::string text;
  read_all(usage, &text);
  close(usage);
  EXPECT_EQ(cg_usage_us(text.c_str()), 250000);
  int clone = cg_clone_fd(g);
  EXPECT_GE(clone, 0);
  if (clone >= 0) close(clone);
  EXPECT_EQ(cg_enter(g), 0);
  EXPECT_EQ(got(box / "cgroup.procs"), "0");
  EXPECT_EQ(s.memory_peak_bytes, 1234567);
  EXPECT_EQ(s.oom_kills, 1);
  EXPECT_TRUE(s.limit_hit);
  EXPECT_EQ(s.pids_peak, 9);

  // A kernel without memory.peak: the peak is the largest sample.
  fs::remove(box / "memory.peak");
  put(box / "memory.current", "777\n");
  GroupStats sampled;
  EXPECT_TRUE(cg_needs_sampling(g));
  cg_sample(g, &sampled);
  EXPECT_EQ(sampled.memory_peak_bytes, 777);

  // The fake kernel empties the group once it is told to kill it, as the
  // real one does: no sleep that a loaded machine could stretch.
  put(box / "cgroup.procs", "4242\n");
  std::thread kernel([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got(box / "cgroup.kill") != "1" && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    put(box / "cgroup.procs", "");
  });
  EXPECT_EQ(cg_kill(g), 0);
  kernel.join();
  EXPECT_EQ(got(box / "cgroup.kill"), "1");
  // v2's memory.peak is reset only by a newer kernel than grade may meet:
  // each box of a slot gets a fresh group.
  GroupStats baseline;
  EXPECT_EQ(cg_reuse(g, LIMITS, &baseline, &error), ENOTSUP);
  EXPECT_EQ(cg_remove(&g), 0);
  cg_finish(&run);
  EXPECT_FALSE(fs::exists(runs));
}

// A killed grade leaves its groups: the next one removes them, and never
// touches those of a grade that still runs.
TEST_F(FakeKernel, LeftoversOfAnEndedGradeAreRemoved) {
  fs::path base = own("unified");
  put(base / "cgroup.controllers", "memory pids\n");
  put(base / "cgroup.subtree_control", "");
  fs::path ended = base / "grade-999999999", running = base / ("grade-" + std::to_string(getppid()));
  fs::create_directories(ended / "box-3");
  fs::create_directories(running / "box-1");
  CgroupLayout l;
  std::string why;
  ASSERT_EQ(cg_detect(base.string(), &l, &why), 2) << why;
  CgroupRun run;
  ASSERT_EQ(cg_init(l, 0, &run, &why), 0) << why;
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running / "box-1"));
  cg_finish(&run);
}

TEST_F(FakeKernel, NoMemoryControllerMeansNoGroups) {
  fs::path base = own("unified");
  put(base / "cgroup.controllers", "cpu io pids\n");
  CgroupLayout l;
  std::string why;
  EXPECT_EQ(cg_detect(base.string(), &l, &why), 0);
  EXPECT_NE(why.find("no memory and pids controllers"), std::string::npos) << why;
}

// ---------------------------------------------------------------------------
// What the boxes of a grading may hold together
// ---------------------------------------------------------------------------

constexpr std::int64_t GIB = std::int64_t{1} << 30;

// Compiles (2 GiB each here) and runs are lowered each on their own to what
// the machine has available; the grading's group holds the larger phase and
// grade's own room.
TEST(MemoryBudget, JobsAreLoweredToWhatTheMachineHolds) {
  struct Row {
    int jobs;
    std::int64_t memory_mib;
    std::int64_t available;
    int compile_jobs, run_jobs;
  } rows[] = {
      {15, 256, 23 * GIB, 11, 15},      // compiles alone are lowered
      {4, 8192, 20 * GIB, 4, 2},        // runs alone
      {8, 256, 64 * GIB, 8, 8},         // everything fits
      {15, 4096, 12 * GIB, 6, 3},       // both
      {3, 256, -1, 3, 3},               // an unknown machine: as asked
  };
  // A row that compiles nothing makes no compile box, whatever its figure.
  std::vector<Language> languages(3);
  languages[0].compile = {"cc"};
  languages[0].compile_memory_mib = 2048;
  languages[1].compile = {"cc"};
  languages[1].compile_memory_mib = 512;
  languages[2].compile_memory_mib = 65536;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.jobs) + " jobs, --memory " + std::to_string(r.memory_mib));
    Options o;
    o.jobs = r.jobs;
    o.memory_mib = r.memory_mib;
    MemoryBudget b;
    RunError error;
    ASSERT_TRUE(memory_budget(o, languages, r.available, &b, &error)) << error.message;
    EXPECT_EQ(b.compile_jobs, r.compile_jobs);
    EXPECT_EQ(b.run_jobs, r.run_jobs);
    std::int64_t compiles = b.compile_jobs * 2 * GIB, runs = b.run_jobs * (r.memory_mib << 20);
    EXPECT_EQ(b.total_bytes, std::max(compiles, runs) + (std::int64_t{256} << 20));
    EXPECT_EQ(b.compile_warning.empty(), r.compile_jobs == r.jobs);
    EXPECT_EQ(b.run_warning.empty(), r.run_jobs == r.jobs);
  }
}

TEST(MemoryBudget, OneBoxLargerThanTheMachineIsRefused) {
  Options o;
  o.jobs = 1;
  o.memory_mib = 32768;
  std::vector<Language> languages(1);
  MemoryBudget b;
  RunError error;
  EXPECT_FALSE(memory_budget(o, languages, 16 * GIB, &b, &error));
  EXPECT_EQ(error.kind, RunError::Kind::usage);
  EXPECT_EQ(error.message, "one run box may hold 32.0 GiB, more than the 16.0 GiB of memory available");
}

// ---------------------------------------------------------------------------
// On this machine's groups
// ---------------------------------------------------------------------------

BoxConfig box_config(const fs::path& scratch) {
  BoxConfig c;
  c.bwrap = "/usr/bin/bwrap";
  c.hidden = {(scratch / "tests").string(), (scratch / "out").string()};
  return c;
}

// A second of CPU, the memory and files of a small test.
Limits test_limits() {
  Limits l;
  l.cpu_ms = 1500;
  l.wall_ms = 4500;
  l.memory_bytes = std::int64_t{256} << 20;
  l.stack_bytes = 0;
  l.file_size_bytes = std::int64_t{64} << 20;
  l.open_files = 64;
  l.processes = 64;
  return l;
}

// A box that runs a shell script, in `slot` where it is kept, its standard
// output to `out`.
BoxSpec script_spec(int slot, const std::string& script, int out) {
  BoxSpec spec;
  spec.limits = test_limits();
  spec.slot = slot;
  spec.stdout_fd = out;
  spec.command = {"/bin/sh", "-c", script};
  return spec;
}

void start_boxes(const BoxConfig& config, SandboxSetup& setup) {
  BoxError error;
  ASSERT_TRUE(setup_sandbox(config, setup, &error)) << error.message;
}

// How many processes of that name the groups below dir hold: the boxes'
// own and those that slots keep for their runs.
int box_holds(const std::string& dir, const std::string& name) {
  int count = 0;
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(dir, e)) {
    if (!entry.is_directory()) continue;
    std::istringstream procs(testkit::read_file(entry.path() / "cgroup.procs"));
    for (std::string pid; procs >> pid;)
      if (testkit::read_file("/proc/" + pid + "/comm") == name + "\n") ++count;
  }
  return count;
}

// The folder of the unified group this process runs in, or "".
std::string own_unified_group() {
  std::istringstream lines(testkit::read_file("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("0::", 0) == 0)
      for (const char* mount : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"})
        if (fs::exists(std::string(mount) + "/cgroup.controllers"))
          return mount + (line.substr(3) == "/" ? std::string() : line.substr(3));
  return {};
}

// The process helper starts a child straight in a v2 group, without moving
// it there: the unified hierarchy needs no controller for that.
TEST(Process, ChildStartsInTheGroupItIsGiven) {
  std::string base = own_unified_group();
  if (geteuid() != 0 || base.empty() || access(base.c_str(), W_OK) != 0)
    GTEST_SKIP() << "needs root and a writable unified hierarchy";
  struct Group {
    std::string dir;
    ~Group() { rmdir(dir.c_str()); }
  } group{base + "/grade-clone-" + std::to_string(getpid())};
  ASSERT_EQ(mkdir(group.dir.c_str(), 0755), 0);
  int fd = open(group.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ProcessSpec p;
  p.argv = {"/bin/cat", "/proc/self/cgroup"};
  p.cgroup_fd = fd;
  std::string said;
  int status;
  ASSERT_EQ(run_process(p, &said, &status), 0);
  close(fd);
  EXPECT_EQ(exit_code_of(status), 0);
  std::string rel = group.dir.substr(group.dir.find("/grade-clone-"));
  std::size_t line = said.find("\n0::");
  ASSERT_NE(line, std::string::npos) << said;
  std::string unified = said.substr(line + 1, said.find('\n', line + 1) - line - 1);
  EXPECT_EQ(unified.substr(unified.size() - rel.size()), rel) << said;
}

// cgroup v2 for real, where the unified hierarchy has the controllers.
TEST(Version2, ABoxRunsInAGroupOfItsOwn) {
  std::string base = own_unified_group();
  std::string have = base.empty() ? "" : testkit::read_file(base + "/cgroup.controllers");
  if (geteuid() != 0 || have.find("memory") == std::string::npos ||
      have.find("pids") == std::string::npos)
    GTEST_SKIP() << "the unified hierarchy here (" << (base.empty() ? "none" : base)
                 << ") has no memory and pids controllers: cgroup v2 is checked on the fake "
                    "kernel's files only";
  testkit::ScratchDir scratch;
  BoxConfig config = box_config(scratch.path());
  config.cgroup_root = base;
  SandboxSetup setup;
  start_boxes(config, setup);
  ASSERT_TRUE(setup.groups);
  BoxSpec spec;
  spec.limits = test_limits();
  spec.command = {"/bin/sh", "-c", "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done"};
  BoxResult r;
  std::string error;
  ASSERT_TRUE(run_box(setup, spec, &r, &error)) << error;
  EXPECT_TRUE(r.in_group);
  EXPECT_TRUE(r.exited);
  EXPECT_GT(r.cpu_us, 0);
  EXPECT_GT(r.memory_kib, 0);
  finish_sandbox();
  EXPECT_FALSE(fs::exists(base + "/grade-" + std::to_string(getpid())));
}

// What a box is given takes neither its memory nor its room: a sparse file
// of 256 MiB is bound whole and read-only into a box of 64 MiB with 8 MiB
// of room for files, and cannot be removed to make more.
TEST(Inputs, AreBoundNotHeld) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  fs::path big = scratch / "big";
  put(big, "");
  fs::resize_file(big, std::uintmax_t{256} << 20);
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  BoxSpec spec;
  spec.limits = test_limits();
  spec.limits.memory_bytes = std::int64_t{64} << 20;
  spec.limits.file_size_bytes = std::int64_t{8} << 20;
  int input = open(big.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  spec.inputs = {{input, "big", 0644}};
  int out = memfd_create("box-out", MFD_CLOEXEC);
  ASSERT_GE(out, 0);
  spec.stdout_fd = out;
  spec.command = {"/bin/sh", "-c",
                  "stat -c %s big; rm -f big 2>/dev/null; test -e big && echo kept;"
                  "df -k /box /tmp | while read f size rest; do echo $size; done"};
  BoxResult r;
  std::string error;
  ASSERT_TRUE(run_box(setup, spec, &r, &error)) << error;
  close(input);
  std::string said = read_back(out);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.exit_code << " " << r.signal;
  EXPECT_EQ(said, "268435456\nkept\n1K-blocks\n8192\n8192\n");
  if (r.in_group) {
    EXPECT_LT(r.memory_kib, 32 * 1024);
  }
  finish_sandbox();
}

// How many files the grading's staging folder holds.
std::ptrdiff_t staged(const SandboxSetup& setup) {
  return std::distance(fs::directory_iterator(setup.stage), fs::directory_iterator());
}

// An input whose bytes cannot change unseen (a sealed memfd, as every
// run's test input is) is staged once for all the boxes given it; one that
// can (an unsealed memfd) is staged for each box, so that a box sees what
// it holds then, and its copy goes with the box.
TEST(Inputs, WhatCannotChangeIsStagedOnce) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(write(sealed, "fixed\n", 6), 6);
  ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW), 0);
  int open_one = memfd_create("unsealed", MFD_CLOEXEC);
  auto run = [&](const std::string& now) {
    ASSERT_EQ(ftruncate(open_one, 0), 0);
    ASSERT_EQ(pwrite(open_one, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
    int out = memfd_create("box-out", MFD_CLOEXEC);
    BoxSpec spec;
    spec.limits = test_limits();
    spec.inputs = {{sealed, "sealed", 0644}, {open_one, "unsealed", 0644}};
    spec.stdout_fd = out;
    spec.command = {"/bin/cat", "sealed", "unsealed"};
    BoxResult r;
    std::string error;
    ASSERT_TRUE(run_box(setup, spec, &r, &error)) << error;
    EXPECT_EQ(read_back(out), "fixed\n" + now);
    close(out);
  };
  auto before = staged(setup);
  run("first\n");
  run("second, longer\n");
  run("third\n");
  EXPECT_EQ(staged(setup) - before, 1) << "the sealed input once; each unsealed copy gone with its box";
  close(sealed);
  close(open_one);
  finish_sandbox();
}

// A program placed ahead for two submissions stays placed until the last
// of them is done with it, and a box's input given to it alone (a run's
// output, for its evaluator) goes with that box: the staging folder holds
// what later boxes need, not every file ever given.
TEST(Inputs, PlacedCopiesGoWhenNoBoxNeedsThem) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  put(scratch / "program", "#!/bin/sh\necho ran\n");
  put(scratch / "output", "an output\n");
  int program = open((scratch / "program").c_str(), O_RDONLY | O_CLOEXEC);
  int output = open((scratch / "output").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(program, 0);
  ASSERT_GE(output, 0);
  auto run = [&](bool single) {
    int out = memfd_create("box-out", MFD_CLOEXEC);
    BoxSpec spec;
    spec.limits = test_limits();
    spec.inputs = {{program, "program", 0755}, {output, "output", 0644, false, single}};
    spec.stdout_fd = out;
    spec.command = {"/bin/sh", "-c", "./program; cat output"};
    BoxResult r;
    std::string error;
    EXPECT_TRUE(run_box(setup, spec, &r, &error)) << error;
    EXPECT_EQ(read_back(out), "ran\nan output\n");
    close(out);
  };
  auto before = staged(setup);
  std::string error;
  BoxInput in = {program, "program", 0755};
  ASSERT_EQ(place_ahead(setup, in, &error), 0) << error;
  ASSERT_EQ(place_ahead(setup, in, &error), 0) << error;
  EXPECT_EQ(staged(setup) - before, 1) << "placed once for both";
  run(true);
  EXPECT_EQ(staged(setup) - before, 1) << "the single input gone with its box";
  unplace(setup, in);
  run(true);
  EXPECT_EQ(staged(setup) - before, 1) << "still placed for the second submission";
  unplace(setup, in);
  EXPECT_EQ(staged(setup) - before, 0) << "gone with the last";
  run(false);
  EXPECT_EQ(staged(setup) - before, 2) << "a shared input is kept for later boxes";
  close(program);
  close(output);
  finish_sandbox();
}

// A slot's next run is sent before the last one's first process has ended,
// whose answer comes later: over many runs in one slot, each answer is
// matched with its run and the slot's one kept box serves them all.
TEST(Slot, RunsFollowEachOtherInOneKeptBox) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  if (!setup.groups) GTEST_SKIP() << "no control groups here: every run gets a box of its own";
  std::int64_t made = slot_boxes_made();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    int out = memfd_create("box-out", MFD_CLOEXEC);
    BoxSpec spec;
    spec.limits = test_limits();
    spec.stdout_fd = out;
    // Every third run fails, so that exit codes would show a mix-up.
    spec.command = {"/bin/sh", "-c", "echo " + std::to_string(i) + "; exit " + std::to_string(i % 3 == 2 ? 3 : 0)};
    BoxResult r;
    std::string error;
    ASSERT_TRUE(run_box(setup, spec, &r, &error)) << error;
    EXPECT_EQ(read_back(out), std::to_string(i) + "\n");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, i % 3 == 2 ? 3 : 0);
    close(out);
  }
  EXPECT_EQ(slot_boxes_made() - made, 1);
  EXPECT_TRUE(slots_in_use());
  finish_sandbox();
}

// A slot keeps its box from one run to the next, which may be another
// submission's: a first that leaves behind all it can, then a second that
// looks for each, both in the same kept box, and the second finds none.
TEST(Slot, NothingOfOneRunReachesTheNext) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  if (!setup.groups) GTEST_SKIP() << "no control groups here: every run gets a box of its own";
  std::int64_t made = slot_boxes_made();
  auto run = [&](const char* mode, BoxResult* r) {
    int program = open(HOSTILE_DIR "/left_behind", O_RDONLY | O_CLOEXEC);
    int out = memfd_create("box-out", MFD_CLOEXEC);
    BoxSpec spec;
    spec.limits = test_limits();
    spec.inputs = {{program, "left_behind", 0755}};
    spec.stdout_fd = out;
    spec.command = {"./left_behind", mode};
    std::string error;
    EXPECT_TRUE(run_box(setup, spec, r, &error)) << error;
    std::string said = read_back(out);
    close(program);
    return said;
  };
  BoxResult left, looked;
  // Where the box lets it: its folders, a process, a SysV segment, a
  // socket, its environment and working folder; no key, no message queue
  // (their limit is 0), no file outside the box. No capability in any set,
  // the bounding set dropped once by the slot's supervisor.
  EXPECT_EQ(run("leave", &left),
            "/box/left FOUND\n/tmp/left FOUND\n/dev/shm/left clean\n/var/tmp/left clean\n"
            "/left clean\n/run/left clean\nprocess FOUND\nshm FOUND\nqueue clean\n"
            "socket FOUND\nkey clean\nenvironment FOUND\nfolder FOUND\ncapabilities clean\n");
  EXPECT_TRUE(left.exited && left.exit_code == 0) << left.exit_code << " " << left.signal;
  EXPECT_EQ(run("look", &looked),
            "/box/left clean\n/tmp/left clean\n/dev/shm/left clean\n/var/tmp/left clean\n"
            "/left clean\n/run/left clean\nprocess clean\nshm clean\nqueue clean\n"
            "socket clean\nkey clean\nenvironment clean\nfolder clean\ncapabilities clean\n");
  EXPECT_EQ(slot_boxes_made() - made, 1) << "both runs in the slot's one kept box";
  EXPECT_TRUE(slots_in_use());
  // The detached process's CPU and memory were the first run's.
  EXPECT_LT(looked.cpu_us, 200'000);
  EXPECT_LT(looked.memory_kib, 16 * 1024);
  EXPECT_GE(left.memory_kib, 32 * 1024);
  finish_sandbox();
}

// The program may signal the box's pid 1, its supervisor, which is the
// same user: a SIGTERM must not end the box as grade's failure, in a kept
// box nor in one of its own.
TEST(Slot, TheProgramCannotStopItsSupervisor) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept box" : "box of its own");
    BoxConfig config = box_config(scratch.path());
    config.keep_slots = keep;
    SandboxSetup setup;
    start_boxes(config, setup);
    int out = memfd_create("out", MFD_CLOEXEC);
    BoxSpec spec;
    spec.limits = test_limits();
    spec.stdout_fd = out;
    spec.command = {"/bin/sh", "-c", "kill -TERM 1; kill -HUP 1; kill -INT 1; sleep 0.2; echo ran on"};
    BoxResult r;
    std::string error;
    EXPECT_TRUE(run_box(setup, spec, &r, &error)) << error;
    std::string said = read_back(out);
    EXPECT_EQ(said, "ran on\n");
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.exit_code << " " << r.signal;
    finish_sandbox();
  }
}

// A sandbox of two slots, whose groups are seen in the v1 pids hierarchy.
class TwoSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
    BoxConfig config = box_config(scratch.path());
    config.slots = 2;
    start_boxes(config, setup);
    if (!setup.groups || !fs::exists(pids)) GTEST_SKIP() << "needs the v1 pids hierarchy";
  }
  void TearDown() override { finish_sandbox(); }
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  std::string pids = "/sys/fs/cgroup/pids/grade-" + std::to_string(getpid());
};

// A box of a slot that is busy (an evaluation asks for slot 0 from any
// worker) runs in another slot's kept box that is idle, and that slot's
// box answers it: neither slot's box is made again.
TEST_F(TwoSlots, ABoxWhoseSlotIsBusyRunsInAnIdleOne) {
  std::string error;
  BoxResult first, busy, moved;
  int out1 = memfd_create("out", MFD_CLOEXEC), out0 = memfd_create("out", MFD_CLOEXEC),
      out2 = memfd_create("out", MFD_CLOEXEC);
  ASSERT_TRUE(run_box(setup, script_spec(1, "echo up", out1), &first, &error)) << error;
  std::int64_t made = slot_boxes_made();
  bool ran = false;
  std::thread holder([&] { ran = run_box(setup, script_spec(0, "sleep 2; echo slept", out0), &busy, &error); });
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (box_holds(pids, "sleep") < 1 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string moved_error;
  EXPECT_TRUE(run_box(setup, script_spec(0, "echo moved", out2), &moved, &moved_error)) << moved_error;
  holder.join();
  ASSERT_TRUE(ran) << error;
  EXPECT_EQ(read_back(out1), "up\n");
  EXPECT_EQ(read_back(out2), "moved\n");
  EXPECT_EQ(read_back(out0), "slept\n");
  EXPECT_EQ(slot_boxes_made() - made, 1) << "slot 0's box made, slot 1's kept";
  BoxResult again;
  int out3 = memfd_create("out", MFD_CLOEXEC);
  ASSERT_TRUE(run_box(setup, script_spec(1, "echo again", out3), &again, &error)) << error;
  EXPECT_EQ(read_back(out3), "again\n");
  EXPECT_EQ(slot_boxes_made() - made, 1) << "slot 1's box answered the moved box";
}

// What a box prints that runs `look`: a slot's kept box or a box of its
// own, its devices as one bound folder of nodes (where grade makes one) or
// a bind each; nothing where there are no control groups, and so no kept
// box. *folder: whether grade made the folder of nodes.
struct Looked {
  std::string seen;
  bool folder;
};
std::optional<Looked> look_in_box(const fs::path& scratch, bool keep, bool bind_each_device,
                                  const std::string& look) {
  BoxConfig config = box_config(scratch);
  config.keep_slots = keep;
  SandboxSetup setup;
  start_boxes(config, setup);
  std::optional<Looked> looked;
  if (!keep || setup.groups) {
    bool folder = !setup.devices.empty();
    if (bind_each_device) setup.devices.clear();
    int out = memfd_create("out", MFD_CLOEXEC);
    BoxResult r;
    std::string error;
    EXPECT_TRUE(run_box(setup, script_spec(BoxSpec().slot, look, out), &r, &error)) << error;
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.exit_code << " " << r.signal;
    looked = Looked{read_back(out), folder};
    close(out);
  }
  finish_sandbox();
  return looked;
}

// A slot's kept box makes the view's /etc in its own root rather than
// binding it: what a program sees there (names, kinds, modes, link targets,
// contents) is what a box of its own sees, and it is read-only all the same.
TEST(Slot, TheKeptBoxSeesTheSameEtcAsABoxOfItsOwn) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  const std::string look =
      "cd /etc && find . -mindepth 1 -printf '%p %y %m %l\\n' | sort && "
      "find . -type f | sort | xargs cat | cksum && "
      "{ touch /etc/new 2>/dev/null && echo WRITABLE || echo read-only; }";
  std::optional<Looked> kept = look_in_box(scratch.path(), true, false, look);
  if (!kept) GTEST_SKIP() << "no control groups here: no kept box";
  std::optional<Looked> own = look_in_box(scratch.path(), false, false, look);
  ASSERT_TRUE(own);
  EXPECT_NE(own->seen.find("./alternatives d"), std::string::npos) << own->seen;
  EXPECT_NE(own->seen.find("./ld.so.cache f"), std::string::npos) << own->seen;
  EXPECT_NE(own->seen.find("read-only"), std::string::npos);
  EXPECT_EQ(kept->seen, own->seen);
}

// A box's /dev holds the four devices and the link to the descriptors,
// whether it is one bound folder of nodes (grade as root, where the staging
// folder's file system honours devices) or a bind per device, in a kept box
// or a box of its own: each device works, and nothing can be added there.
TEST(Slot, EveryBoxHasTheSameDevices) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  const std::string look =
      "cd /dev && find . -mindepth 1 -printf '%p %y %m %l\\n' | sort && "
      "head -c 4 /dev/zero | od -An -tx1 && echo gone >/dev/null && "
      "head -c 16 /dev/urandom | wc -c && head -c 16 /dev/random | wc -c && "
      "{ touch /dev/new 2>/dev/null && echo WRITABLE || echo read-only; }";
  const std::string expected =
      "./fd l 777 /proc/self/fd\n./null c 666 \n./random c 666 \n./urandom c 666 \n"
      "./zero c 666 \n 00 00 00 00\n16\n16\nread-only\n";
  struct statvfs tmp;
  bool nodes_allowed = statvfs("/tmp", &tmp) == 0 && !(tmp.f_flag & ST_NODEV);
  const struct {
    const char* name;
    bool keep;
    bool bind_each_device;
  } cases[] = {{"kept box, one folder", true, false},
               {"box of its own, one folder", false, false},
               {"box of its own, a bind per device", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Looked> looked = look_in_box(scratch.path(), c.keep, c.bind_each_device, look);
    if (!looked) GTEST_SKIP() << "no control groups here: no kept box";
    if (nodes_allowed) {
      EXPECT_TRUE(looked->folder);
    }
    EXPECT_EQ(looked->seen, expected);
  }
}

// A worker with no more boxes retires its slot: that slot's box and groups
// go at once, while the other slot's stay, and a later box of that worker
// runs in the idle slot that is left, without a box made for it.
TEST_F(TwoSlots, ARetiredSlotEndsAtOnceAndItsWorkerRunsElsewhere) {
  auto groups = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(pids)) n += e.is_directory();
    return n;
  };
  auto run = [&](int slot, const std::string& word) {
    int out = memfd_create("out", MFD_CLOEXEC);
    BoxResult r;
    std::string error;
    EXPECT_TRUE(run_box(setup, script_spec(slot, "echo " + word, out), &r, &error)) << error;
    EXPECT_EQ(read_back(out), word + "\n");
    close(out);
  };
  run(0, "zero");
  run(1, "one");
  int both = groups();
  std::int64_t made = slot_boxes_made();
  retire_kept_box(0);
  EXPECT_EQ(groups(), both / 2) << "slot 0's groups gone, slot 1's kept";
  run(0, "moved");
  EXPECT_EQ(slot_boxes_made() - made, 0) << "run in slot 1's box, slot 0's not made again";
  EXPECT_EQ(groups(), both / 2);
}

// A bubblewrap that will not make a kept box (one that refuses to keep
// capabilities, as a setuid one does): the run goes on in a box of its
// own, and so does every later one.
TEST(Slot, WhereNoKeptBoxCanBeMadeEachRunGetsItsOwn) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  fs::path bwrap = scratch / "bwrap";
  put(bwrap,
      "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = --cap-add ] && "
      "{ echo 'bwrap: --cap-add: not permitted' >&2; exit 1; }; done\nexec /usr/bin/bwrap \"$@\"\n");
  fs::permissions(bwrap, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  BoxConfig config = box_config(scratch.path());
  config.bwrap = bwrap.string();
  SandboxSetup setup;
  start_boxes(config, setup);
  if (!setup.groups) GTEST_SKIP() << "no control groups here: every run gets a box of its own";
  for (const char* word : {"first", "second"}) {
    SCOPED_TRACE(word);
    int out = memfd_create("out", MFD_CLOEXEC);
    BoxSpec spec;
    spec.limits = test_limits();
    spec.stdout_fd = out;
    spec.command = {"/bin/echo", word};
    BoxResult r;
    std::string error;
    EXPECT_TRUE(run_box(setup, spec, &r, &error)) << error;
    std::string said = read_back(out);
    EXPECT_EQ(said, std::string(word) + "\n");
  }
  EXPECT_FALSE(slots_in_use());
  finish_sandbox();
}

// The kernel takes the box's I/O bound on the disk its view lies on: read
// from the box's own blkio group while the box waits on a pipe it was given.
TEST(Io, TheKernelHoldsTheBoundOfTheViewsDisk) {
  const fs::path blkio = "/sys/fs/cgroup/blkio";
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0 || !fs::exists(blkio))
    GTEST_SKIP() << "needs root, bwrap and the v1 blkio hierarchy";
  std::string disk = disk_of("/usr");
  if (disk.empty()) GTEST_SKIP() << "/usr lies on no disk";
  testkit::ScratchDir scratch;
  fs::path sync = scratch / "sync";
  fs::create_directories(sync);
  for (const fs::path& p : {scratch.path(), sync}) chmod(p.c_str(), 0755);
  fs::path fifo = sync / "go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  chmod(fifo.c_str(), 0666);
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  if (!setup.groups) GTEST_SKIP() << "no control groups here";
  BoxSpec spec;
  spec.limits = test_limits();
  spec.limits.wall_ms = 60000;
  spec.binds = {{sync.string(), "/sync", false}};
  spec.command = {"/bin/sh", "-c", "read line < /sync/go"};
  BoxResult r;
  std::string error;
  bool ran = false;
  std::thread box([&] { ran = run_box(setup, spec, &r, &error); });
  // The write end opens once the box reads: then its group is there.
  int w = -1;
  for (int tries = 0; w < 0 && tries < 30000; ++tries) {
    w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string bound;
  fs::path runs = blkio / ("grade-" + std::to_string(getpid()));
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(runs, e))
    if (entry.path().filename().string().rfind("box-", 0) == 0)
      bound = got(entry.path() / "blkio.throttle.read_bps_device");
  if (w >= 0) {
    (void)!write(w, "go\n", 3);
    close(w);
  }
  box.join();
  ASSERT_GE(w, 0) << "the box never read its pipe";
  ASSERT_TRUE(ran) << error;
  EXPECT_TRUE(r.exited && r.exit_code == 0);
  EXPECT_NE(bound.find(disk + " " + std::to_string(IoBound{}.read_bps)), std::string::npos)
      << bound;
  finish_sandbox();
}

// A killed grade leaves its staging folder of inputs: the next removes
// it, and never one of a grade that still runs.
TEST(Inputs, StagingFoldersOfEndedGradersAreRemoved) {
  if (access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs bwrap";
  fs::path ended = "/tmp/grade-inputs-999999999-left", running =
      "/tmp/grade-inputs-" + std::to_string(getppid()) + "-kept";
  fs::create_directories(ended / "inner");
  fs::create_directories(running);
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(setup.stage.rfind("/tmp/grade-inputs-" + std::to_string(getpid()) + "-", 0), 0u)
      << setup.stage;
  fs::remove_all(running);
  finish_sandbox();
  EXPECT_FALSE(fs::exists(setup.stage));
}

// Settings that cannot work come back as a usage error, before anything
// is made; grade decides what to do with it.
TEST(Setup, SettingsThatCannotWorkAreRefused) {
  struct Case {
    const char* user;
    const char* cgroup_root;
    bool needs_root;
    const char* said;
  } cases[] = {
      {"no-such-user-here", "", true, "no such user"},
      {"0", "", true, "must not run as root"},
      {"nobody", "/nonexistent/cgroup", false, "no memory and pids controllers"},
  };
  testkit::ScratchDir scratch;
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) continue;
    BoxConfig config = box_config(scratch.path());
    config.user = c.user;
    config.cgroup_root = c.cgroup_root;
    SandboxSetup setup;
    BoxError error;
    EXPECT_FALSE(setup_sandbox(config, setup, &error)) << c.user << " " << c.cgroup_root;
    EXPECT_EQ(error.kind, BoxError::Kind::usage) << error.message;
    EXPECT_NE(error.message.find(c.said), std::string::npos) << error.message;
    if (setup.self_fd >= 0) close(setup.self_fd);
  }
}

// A host folder bound read-only is read and never written; one bound
// writable, even inside the box's own folder, takes what the program writes.
TEST(Binds, HostFoldersAreSeenReadOnlyOrWritable) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  fs::path given = scratch / "given", work = scratch / "work";
  fs::create_directories(given);
  fs::create_directories(work);
  put(given / "data", "from the host\n");
  // The box's user reaches both, and may write to the writable one.
  for (const fs::path& p : {scratch.path(), given, work})
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  BoxSpec spec;
  spec.limits = test_limits();
  spec.binds = {{given.string(), "/given", false}, {work.string(), "/box/work", true}};
  int out = memfd_create("box-out", MFD_CLOEXEC);
  ASSERT_GE(out, 0);
  spec.stdout_fd = out;
  spec.command = {"/bin/sh", "-c",
                  "cat /given/data; echo no > /given/refused 2>/dev/null && exit 3;"
                  "echo made > /box/work/made"};
  BoxResult r;
  std::string error;
  ASSERT_TRUE(run_box(setup, spec, &r, &error)) << error;
  std::string said = read_back(out);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.exit_code << " " << r.signal;
  EXPECT_EQ(said, "from the host\n");
  EXPECT_FALSE(fs::exists(given / "refused"));
  EXPECT_EQ(got(work / "made"), "made\n");
  finish_sandbox();
}

TEST(Interrupt, StopEndsTheRunningBoxAndEveryLaterOne) {
  if (geteuid() != 0 || access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs root and bwrap";
  testkit::ScratchDir scratch;
  SandboxSetup setup;
  start_boxes(box_config(scratch.path()), setup);
  BoxSpec spec;
  spec.limits = test_limits();
  spec.limits.wall_ms = 60000;
  // A shell whose child ignores the stop signals: only the kill of the
  // whole box ends both.
  spec.command = {"/bin/sh", "-c", "trap '' TERM INT HUP; sleep 60 & sleep 60"};
  BoxResult result;
  std::string error;
  bool ran = false;
  std::string pids = "/sys/fs/cgroup/pids/grade-" + std::to_string(getpid());
  std::thread box([&] { ran = run_box(setup, spec, &result, &error); });
  // The stop comes while the box runs: once both sleeps are in its group
  // where there are groups, else after half a second.
  if (setup.groups && fs::exists(pids)) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (box_holds(pids, "sleep") < 2 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(box_holds(pids, "sleep"), 2);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  auto stopped = std::chrono::steady_clock::now();
  request_box_stop();
  box.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  ASSERT_TRUE(ran) << error;
  EXPECT_TRUE(result.interrupted);
  // Far below the 60 s that the sleeps would take if the stop did not end
  // the box, however loaded the machine.
  EXPECT_LT(seconds, 30.0);
  if (setup.groups && fs::exists(pids)) {
    EXPECT_EQ(box_holds(pids, "sleep"), 0);
  }

  BoxResult later;
  ASSERT_TRUE(run_box(setup, spec, &later, &error)) << error;
  EXPECT_TRUE(later.interrupted);
  finish_sandbox();
  EXPECT_FALSE(fs::exists(pids));
}

}  // namespace

// The boxes' supervisor is the program that started them: this one.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], SUPERVISOR_FLAG) == 0) supervise(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
