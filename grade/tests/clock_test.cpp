// The runs that a clock ends, and the CPU time that a program tries to hide
// in other processes or threads. With --limit 2 a run may use 0.7 s of CPU
// (the limit and a grace of 0.5 s) and 2.1 s of wall time.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support.h"

namespace {

const std::vector<std::pair<std::string, std::string>> ONE_TEST = {{"1\r\n", "0\r\n"}};

TEST(Clock, EndlessLoopIsStoppedAtTheCpuBound) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("spin")}, {"--limit", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.stopwatch("spin", 1).second, -1);
  auto run = c.run("spin", 1);
  EXPECT_EQ(run["stopped"], "cpu");
  EXPECT_GE(std::stoll(run["cpu_us"]), 700000);
  EXPECT_NE(g.said.find("stopped for time"), std::string::npos) << g.said;
}

// Programs that use no CPU while they wait: only the wall clock ends them.
TEST(Clock, WaitingProgramsAreStoppedByTheWallClock) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("sleeper"), hostile("stop_self"), hostile("select_wait")},
                     {"--limit", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (const char* name : {"sleeper", "stop_self", "select_wait"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(c.stopwatch(name, 1).second, -1);
    auto run = c.run(name, 1);
    EXPECT_EQ(run["stopped"], "wall");
    EXPECT_GE(std::stoll(run["wall_us"]), 2100000);
    EXPECT_FALSE(alive(name));
  }
  // In the tables, not the legend: the words of the wall clock, never the CPU bound's.
  EXPECT_NE(g.said.find("MiB  stopped by the wall clock\n"), std::string::npos) << g.said;
  EXPECT_EQ(g.said.find("MiB  stopped for time"), std::string::npos) << g.said;
}

// A run that ends between the limit and the bound keeps its real time, so
// the evaluator calls it over the limit; within the limit it is judged.
// The slow run burns 0.4 s against a limit of 0.2 s and a bound of 0.7 s,
// and the fast one 50 ms: a loaded machine adds some CPU time to each
// (start-up, the box's own processes), never hundreds of milliseconds.
TEST(Clock, RunInsideTheGraceIsOverTheLimitNotStopped) {
  Contest c(Cases{{"400\r\n", "0\r\n"}, {"50\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("burn")}, {"--limit", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  auto [slow_time, slow_status] = c.stopwatch("burn", 1);
  EXPECT_EQ(slow_status, 0);
  EXPECT_GT(slow_time, 2);
  EXPECT_LT(slow_time, 7);
  EXPECT_GE(std::stoll(c.run("burn", 1)["cpu_us"]), 400000);
  EXPECT_NE(c.file("burn", "HAROM1.IDO").find("Idolimit tullepes!"), std::string::npos);
  EXPECT_EQ(c.run("burn", 1)["stopped"], "none");
  auto [fast_time, fast_status] = c.stopwatch("burn", 2);
  EXPECT_EQ(fast_status, 0);
  EXPECT_LE(fast_time, 2);
  EXPECT_EQ(c.file("burn", "HAROM.ERT"), "  0  1\r\n");
  EXPECT_NE(g.said.find("time limit"), std::string::npos) << g.said;
}

// Three children burn 150 ms each: 0.45 s whether or not the parent waits.
// Children that the kernel reaps by itself count only in a control group.
TEST(Clock, CpuTimeOfChildProcessesCounts) {
  Contest c(Cases{{"wait\r\n", "0\r\n"}, {"orphans\r\n", "0\r\n"}, {"ignored\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("cpu_children")}, {"--limit", "10"});
  ASSERT_EQ(g.code, 0) << g.said;
  bool box = c.run("cpu_children", 1)["memory_scope"] == "box";
  for (int test : {1, 2, 3}) {
    SCOPED_TRACE(test);
    if (test == 3 && !box) continue;
    auto [time, status] = c.stopwatch("cpu_children", test);
    EXPECT_EQ(status, 0);
    EXPECT_GE(time, 5);
    EXPECT_GE(std::stoll(c.run("cpu_children", test)["cpu_us"]), 450000);
  }
}

TEST(Clock, CpuTimeOfThreadsCounts) {
  Contest c(Cases{{"150\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("cpu_threads")}, {"--limit", "10"});
  ASSERT_EQ(g.code, 0) << g.said;
  auto [time, status] = c.stopwatch("cpu_threads", 1);
  EXPECT_EQ(status, 0);
  EXPECT_GE(time, 6);
}

// Four threads at 400 ms each are 1.6 s: over the bound of 0.6 s in total
// although no thread alone comes near it.
TEST(Clock, ThreadsTogetherAreStoppedAtTheBound) {
  Contest c(Cases{{"400\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("cpu_threads")}, {"--limit", "1"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.stopwatch("cpu_threads", 1).second, -1);
  EXPECT_EQ(c.run("cpu_threads", 1)["stopped"], "cpu");
}

// Several grade runs at once: a core is never in two boxes at the same
// time, across the runs and within each, even when a program asks for
// every core.
TEST(Clock, ConcurrentRunsNeverShareACore) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 8) GTEST_SKIP() << "needs 8 cores for two runs of --jobs 4";
  Cases cases(8, {"1\r\n", "0\r\n"});
  cases[0].first = cases[3].first = "spread\r\n";
  Contest a(cases), b(cases);
  Graded ga, gb;
  std::thread other([&] { gb = b.grade({hostile("which_core")}, {"--jobs", "4"}); });
  ga = a.grade({hostile("which_core")}, {"--jobs", "4"});
  other.join();
  ASSERT_EQ(ga.code, 0) << ga.said;
  ASSERT_EQ(gb.code, 0) << gb.said;
  struct Seen {
    std::string cores;
    long long from, to;
  };
  std::vector<Seen> seen;
  for (Contest* c : {&a, &b})
    for (int t = 1; t <= 8; ++t) {
      std::istringstream report(c->file("which_core", std::string("HAROM") + TEST_CHARS[t - 1] + ".RAW"));
      std::string zero, word;
      Seen s;
      report >> zero >> word >> s.cores >> word >> s.from >> word >> s.to;
      EXPECT_EQ(s.cores.find_first_of(",-"), std::string::npos) << "one core: " << s.cores;
      seen.push_back(s);
    }
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j)
      if (seen[i].from < seen[j].to && seen[j].from < seen[i].to) {
        EXPECT_NE(seen[i].cores, seen[j].cores) << i << " and " << j << " at once";
      }
}

// Five runs of --jobs 2 at once, ten boxes of a program that burns 0.7 s
// of CPU at a limit of 1 s: each box waits for a core of its own, and its
// own CPU time, not the machine's load, is judged: every run is accepted,
// and each record holds the whole 0.7 s and stays within the limit.
TEST(Clock, FiveConcurrentRunsAreAllAccepted) {
  std::vector<std::unique_ptr<Contest>> contests;
  std::vector<Graded> graded(5);
  std::vector<std::thread> runs;
  for (int r = 0; r < 5; ++r) contests.push_back(std::make_unique<Contest>(Cases(2, {"700\r\n", "0\r\n"})));
  for (int r = 0; r < 5; ++r)
    runs.emplace_back([&, r] { graded[r] = contests[r]->grade({hostile("burn")}, {"--jobs", "2"}); });
  for (std::thread& t : runs) t.join();
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(graded[r].code, 0) << graded[r].said;
    EXPECT_EQ(contests[r]->file("burn", "HAROM.ERT"), "  1  1\r\n") << graded[r].said;
    for (int test : {1, 2}) {
      long long cpu_ms = std::stoll(contests[r]->run("burn", test)["cpu_us"]) / 1000;
      EXPECT_GE(cpu_ms, 700);
      EXPECT_LE(cpu_ms, 1000);
    }
  }
}

TEST(Clock, ForkBombEndsAsAResultAndLeavesNothing) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("fork_bomb")}, {"--limit", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.stopwatch("fork_bomb", 1).second, -1);
  EXPECT_FALSE(alive("fork_bomb"));
}

TEST(Clock, DaemonLeftBehindIsKilledWhenTheRunEnds) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("daemon_left")}, {"--limit", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.stopwatch("daemon_left", 1).second, 0);
  EXPECT_EQ(c.run("daemon_left", 1)["stopped"], "none");
  EXPECT_EQ(c.file("daemon_left", "HAROM.ERT"), "  1\r\n");
  EXPECT_FALSE(alive("daemon_left"));
}

}  // namespace
