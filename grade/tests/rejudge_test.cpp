// A resumed grading runs again only the runs whose fingerprint changed: a
// test's input, a reference (evaluated again, nothing run) or a setting
// that shapes every run. A run counts as redone when its record was
// written again: the test dates every record far back before resuming.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

using nlohmann::json;

const char* const SUBMISSIONS[] = {"zero", "five"};
// A whole second near the epoch, which no record written during the test can carry, so an exact
// comparison of times is enough.
constexpr time_t LONG_AGO = 1000;

// The file's name matters later: it becomes the submission's folder in record() and its name in
// results.json.
std::string script(Contest& c, const std::string& name, const std::string& body) {
  fs::path path = c.scratch / name;
  testkit::write_file(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path.string();
}

// Tests count from 1 and TEST_CHARS from 0, hence the shift.
fs::path record(Contest& c, const std::string& sub, int test) {
  return c.out / sub / (std::string("HAROM") + TEST_CHARS[test - 1] + ".RUN");
}

// The tests, by character, on which some submission's record was written again.
std::string rerun_tests(Contest& c, int tests) {
  std::string rerun;
  for (int t = 1; t <= tests; ++t)
    for (const char* sub : SUBMISSIONS) {
      struct stat st{};
      // A missing record fails the test here but does not end it: st stays zeroed, so the run also
      // counts as written again.
      EXPECT_EQ(stat(record(c, sub, t).c_str(), &st), 0) << record(c, sub, t);
      if (st.st_mtime != LONG_AGO) {
        rerun += TEST_CHARS[t - 1];
        // Leaves only the loop over submissions, so a test that both ran again is listed once:
        // "123", not "112233".
        break;
      }
    }
  return rerun;
}

struct Rejudge {
  const char* what;
  std::function<void(Contest&)> change;
  std::vector<std::string> options;
  const char* line;         // what grade says of the cause
  const char* rerun;        // the tests run again
  const char* zero_verdicts;  // of "zero" on tests 1..3 after it
};

TEST(Rejudge, RunsAgainOnlyWhatChangedAndSaysWhy) {
  // The new input keeps the reference 5, so "zero" stays wrong on test 2 (AWA). The new reference
  // 0 makes its old output right (AAA) without a run.
  auto input = [](Contest& c) { testkit::write_file(c.tests / "HAROM2.BE", "2\r\n1\r\n2 4\r\n"); };
  auto reference = [](Contest& c) { testkit::write_file(c.tests / "HAROM2.KI", "0\r\n"); };
  // In the narrowed case test 2 may not run again, yet its new reference still counts: 0 runs, and
  // AAA.
  const Rejudge cases[] = {
      {"an input", input, {}, "test 2's input changed: 2 runs", "2", "AWA"},
      {"a reference", reference, {}, "the reference of test 2 changed: re-evaluated, no run", "", "AAA"},
      {"the limit", [](Contest&) {}, {"--limit", "20"}, "--limit changed: all runs", "123", "AWA"},
      {"an input and a reference, narrowed to another test", [&](Contest& c) { input(c); reference(c); },
       {"--only-tests", "3"}, "test 2's input changed: 0 runs", "", "AAA"},
      {"nothing", [](Contest&) {}, {}, "resumed: 2 of 2 submissions kept from the earlier run", "", "AWA"},
  };
  for (const Rejudge& k : cases) {
    SCOPED_TRACE(k.what);
    Contest c(Cases{{"1\r\n7\r\n", "0\r\n"}, {"2\r\n1\r\n2 3\r\n", "5\r\n"}, {"1\r\n9\r\n", "0\r\n"}});
    std::vector<std::string> subs = {script(c, "zero", "echo 0 > harom.ki"),
                                     script(c, "five", "echo 5 > harom.ki")};
    Graded first = c.grade(subs);
    ASSERT_EQ(first.code, 0) << first.said;
    // Dating comes after the first grading, which writes the records, and before the resume, whose
    // writes are to show.
    for (int t = 1; t <= 3; ++t)
      for (const char* sub : SUBMISSIONS) {
        utimbuf old{LONG_AGO, LONG_AGO};
        ASSERT_EQ(utime(record(c, sub, t).c_str(), &old), 0);
      }
    k.change(c);
    std::vector<std::string> again = {"--resume", c.out.string()};
    again.insert(again.end(), k.options.begin(), k.options.end());
    Graded resumed = c.grade(subs, again);
    ASSERT_EQ(resumed.code, 0) << resumed.said;
    // The newline ties the match to the end of a printed line, so text added after the cause would
    // fail.
    EXPECT_NE(resumed.said.find(std::string(k.line) + "\n"), std::string::npos) << resumed.said;
    EXPECT_EQ(rerun_tests(c, 3), k.rerun);
    json j = json::parse(testkit::read_file(c.out / "results.json"));
    std::string verdicts;
    // Only "zero" is read, found by name so that the order of submissions does not matter; W
    // stands for any verdict but accepted.
    for (const json& s : j["submissions"])
      if (s["name"] == "zero")
        for (const json& t : s["tests"]) verdicts += t["verdict"] == "accepted" ? 'A' : 'W';
    EXPECT_EQ(verdicts, k.zero_verdicts);
  }
}

TEST(Rejudge, OnlyTestsTakesTestCharactersWithResume) {
  Contest c(Cases{{"1\r\n7\r\n", "0\r\n"}});
  std::string sub = script(c, "zero", "echo 0 > harom.ki");
  EXPECT_NE(c.grade({sub}, {"--only-tests", "1"}).said.find("--only-tests narrows a --resume"),
            std::string::npos);
  // Fills the output folder that the next call resumes.
  ASSERT_EQ(c.grade({sub}).code, 0);
  // One bad entry refuses the whole list, though 1 is a test here.
  Graded bad = c.grade({sub}, {"--resume", c.out.string(), "--only-tests", "1,g"});
  EXPECT_NE(bad.code, 0);
  EXPECT_NE(bad.said.find("--only-tests 1,g: not a list of test characters"), std::string::npos) << bad.said;
}

}  // namespace
