// Runs near the limit on a loaded machine: measured again and judged on
// their fastest, so that a program that needs 0.9 of the limit is accepted
// beside busy neighbours every time, and one that needs 1.1 never is. The
// neighbours are busy loops this test forks and kills by pid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

using json = nlohmann::json;

// The limit, in tenths: short, so that 40 gradings of up to three runs stay
// a few seconds of CPU each way.
constexpr int LIMIT_TENTHS = 3;
constexpr int GRADINGS = 20;
constexpr int BUSY_LOOPS = 15;

// Processes that spin until the fixture ends, also when a check fails.
struct BusyLoops {
  std::vector<pid_t> pids;
  explicit BusyLoops(int n) {
    for (int i = 0; i < n; ++i) {
      pid_t pid = fork();
      // The empty asm keeps the compiler from dropping the loop.
      if (pid == 0)
        for (;;) __asm__ __volatile__("" ::: "memory");
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

// GRADINGS copies of the burn program (each its own file, graded once
// each) on one test that asks it to burn `ms` of CPU.
struct Borderline {
  Contest c;
  std::vector<std::string> copies;
  explicit Borderline(int ms) : c({{std::to_string(ms) + "\r\n", "0\r\n"}}) {
    for (int i = 0; i < GRADINGS; ++i) {
      fs::path copy = c.scratch / ("burn" + std::to_string(i + 10));
      fs::copy_file(hostile("burn"), copy);
      copies.push_back(copy.string());
    }
  }
  json results() { return json::parse(testkit::read_file(c.out / "results.json")); }
};

int accepted(const json& results) {
  int n = 0;
  for (const json& s : results["submissions"]) n += s["tests"][0]["verdict"] == "accepted";
  return n;
}

int measured_again(const json& results) {
  int n = 0;
  for (const json& s : results["submissions"]) n += !s["tests"][0].value("cpu_us_runs", "").empty();
  return n;
}

TEST(NearTheLimit, NineTenthsAlwaysPassAndElevenTenthsNeverBesideBusyLoops) {
  Borderline inside(LIMIT_TENTHS * 100 * 9 / 10), outside(LIMIT_TENTHS * 100 * 11 / 10);
  BusyLoops neighbours(BUSY_LOOPS);
  std::vector<std::string> limit = {"--limit", std::to_string(LIMIT_TENTHS), "--jobs", "2", "-q"};
  Graded in = inside.c.grade(inside.copies, limit);
  ASSERT_EQ(in.code, 0) << in.said;
  Graded out = outside.c.grade(outside.copies, limit);
  ASSERT_EQ(out.code, 0) << out.said;
  json a = inside.results(), b = outside.results();
  std::printf("near the limit beside %d busy loops: 0.9 of it accepted %d of %d (%d measured again), "
              "1.1 of it accepted %d of %d (%d measured again)\n",
              BUSY_LOOPS, accepted(a), GRADINGS, measured_again(a), accepted(b), GRADINGS, measured_again(b));
  EXPECT_EQ(accepted(a), GRADINGS) << in.said;
  EXPECT_EQ(accepted(b), 0) << out.said;
}

// A run well inside the band is measured three times: the record keeps
// every measurement, the fastest is the one judged, and the page shows all.
TEST(NearTheLimit, TheRecordKeepsEveryMeasurementAndThePageShowsThem) {
  Borderline at(LIMIT_TENTHS * 100 * 95 / 100);
  at.copies.resize(1);
  Graded g = at.c.grade(at.copies, {"--limit", std::to_string(LIMIT_TENTHS)});
  ASSERT_EQ(g.code, 0) << g.said;
  std::string runs = at.results()["submissions"][0]["tests"][0].value("cpu_us_runs", "");
  std::vector<long long> measured;
  std::istringstream words(runs);
  for (long long us; words >> us;) measured.push_back(us);
  ASSERT_EQ(measured.size(), 3u) << runs;
  long long fastest = *std::min_element(measured.begin(), measured.end());
  EXPECT_EQ(std::stoll(at.c.run("burn10", 1)["cpu_us"]), fastest) << runs;
  std::string page = testkit::read_file(at.c.out / "results.html");
  EXPECT_NE(page.find(">3 runs: 0."), std::string::npos) << page.substr(0, 4000);

  // --rerun-band 0: one measurement.
  Borderline once(LIMIT_TENTHS * 100 * 95 / 100);
  once.copies.resize(1);
  g = once.c.grade(once.copies, {"--limit", std::to_string(LIMIT_TENTHS), "--rerun-band", "0"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(once.results()["submissions"][0]["tests"][0].value("cpu_us_runs", ""), "") << g.said;
}

}  // namespace
