// What grade makes of the runs, end to end: the test set check before the
// first run, marks and hints, the terminal's tables, interrupts and
// --resume, and grade report merging result folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support.h"

namespace {

using nlohmann::json;

// A submission that is a shell script, in the contest's scratch folder.
std::string script(Contest& c, const std::string& name, const std::string& body) {
  fs::path path = c.scratch / name;
  testkit::write_file(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path.string();
}

json results_json(const fs::path& folder) {
  return json::parse(testkit::read_file(folder / "results.json"));
}

// results.json is written in parts side by side: the whole must be laid out
// as the library lays out what it holds.
void expect_library_layout(const fs::path& folder) {
  std::string text = testkit::read_file(folder / "results.json");
  EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
}

const Cases ONE_TEST_OF_ONE = {{"1\r\n", "0\r\n"}};

// Test 1 has the answer 0 (a single number), test 2 the answer 5.
const Cases TRIANGLES = {{"1\r\n7\r\n", "0\r\n"}, {"2\r\n1\r\n2 3\r\n", "5\r\n"}};

// ---------------------------------------------------------------------------
// The test set check
// ---------------------------------------------------------------------------

struct BadSet {
  const char* what;
  const char* task;
  std::vector<std::pair<std::string, std::string>> files;
  const char* says;
};

TEST(TestSet, AFaultIsNamedBeforeAnythingRuns) {
  const BadSet cases[] = {
      {"reference not a number", "harom",
       {{"HAROM1.BE", "1\r\n7\r\n"}, {"HAROM1.KI", "0\r\n"}, {"HAROM2.BE", "1\r\n7\r\n"}, {"HAROM2.KI", "abc\r\n"}},
       "test 2, HAROM2.KI: line 1: \"abc\" is not a number"},
      {"input out of range", "harom",
       {{"HAROM1.BE", "2\r\n1\r\n300 3\r\n"}, {"HAROM1.KI", "4\r\n"}},
       "test 1, HAROM1.BE: line 3: a number 300 is outside 0 to 255"},
      {"input cut short", "darabol",
       {{"DARABOL1.BE", "3\r\n4 6\r\n"}, {"DARABOL1.KI", "14\r\n10 4\r\n4 0\r\n"}},
       "test 1, DARABOL1.BE: the file ends after 2 of 3 lengths"},
      // The right cost with a plan that cuts a piece that does not exist.
      {"reference plan refused", "darabol",
       {{"DARABOL1.BE", "4\r\n5 3 3 2\r\n"}, {"DARABOL1.KI", "26\r\n8 3\r\n13 5\r\n5 2\r\n"}},
       "test 1, DARABOL1.KI: the reference, evaluated as an output, does not earn every flag of darabol_ert"},
      // A valid plan, but not the cheapest: the kit's solution proves it wrong.
      {"reference cost not the least", "darabol",
       {{"DARABOL1.BE", "4\r\n5 3 3 2\r\n"}, {"DARABOL1.KI", "26\r\n13 5\r\n8 3\r\n5 2\r\n"},
        {"DARABOL2.BE", "4\r\n5 3 3 2\r\n"}, {"DARABOL2.KI", "32\r\n13 2\r\n11 3\r\n8 3\r\n"}},
       "test 2, DARABOL2.KI: the cost is 32, but the kit's solution darabol gives 26 "
       "(--own-references takes the references as the organiser's own)"},
      {"reference answer not the game's", "harom",
       {{"HAROM1.BE", "2\r\n1\r\n2 3\r\n"}, {"HAROM1.KI", "4\r\n"}},
       "test 1, HAROM1.KI: the answer is 4, but the kit's solution harom gives 5 "
       "(--own-references takes the references as the organiser's own)"},
  };
  for (const BadSet& b : cases) {
    SCOPED_TRACE(b.what);
    Contest c({});
    for (auto& [name, bytes] : b.files) testkit::write_file(c.tests / name, bytes);
    Graded g = run_grade({b.task, script(c, "probe", "touch ran"), "--tests", c.tests.string(),
                          "--out", c.out.string()},
                         c.scratch.path());
    EXPECT_EQ(g.code, 100) << g.said;
    std::string says = b.says;
    if (says.back() != ')') says += " (--no-check-tests skips this check)";
    EXPECT_EQ(g.said, "grade: fatal: " + says + "\n");
    EXPECT_FALSE(fs::exists(c.out)) << "nothing ran";
  }
}

// References the organiser vouches for are taken as they are; a valid plan
// cheaper than one of them shows that it is wrong, on the terminal and the
// page. A cheaper cost whose plan does not hold shows nothing.
TEST(TestSet, AValidPlanCheaperThanTheOwnReferenceIsWarned) {
  Contest c({});
  const std::pair<const char*, const char*> files[] = {
      {"DARABOL1.BE", "4\r\n5 3 3 2\r\n"}, {"DARABOL1.KI", "26\r\n13 5\r\n8 3\r\n5 2\r\n"},
      {"DARABOL2.BE", "4\r\n5 3 3 2\r\n"}, {"DARABOL2.KI", "32\r\n13 2\r\n11 3\r\n8 3\r\n"}};
  for (auto [name, bytes] : files) testkit::write_file(c.tests / name, bytes);
  std::string right = script(c, "right", "printf '26\\r\\n13 5\\r\\n8 3\\r\\n5 2\\r\\n' > darabol.ki");
  std::string bogus = script(c, "bogus", "printf '20\\r\\n13 5\\r\\n8 3\\r\\n5 2\\r\\n' > darabol.ki");
  Graded g = run_grade({"darabol", right, bogus, "--tests", c.tests.string(), "--out", c.out.string(),
                        "--own-references"},
                       c.scratch.path());
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_NE(g.said.find("grade: warning: the reference of test 2 is wrong: right wrote a valid plan "
                        "cheaper than it (cost 26, expected 32)\n"),
            std::string::npos)
      << g.said;
  EXPECT_EQ(g.said.find("bogus wrote"), std::string::npos) << g.said;
  EXPECT_EQ(g.said.find("test 1 is wrong"), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("grade: warning: the references are the organiser's own"), std::string::npos)
      << g.said;
  EXPECT_EQ(results_json(c.out)["settings"]["own_references"], true);
  EXPECT_NE(testkit::read_file(c.out / "results.html").find("id=\"wrong-reference\""), std::string::npos);
  // Held by name: a range over a temporary's member outlives the temporary.
  json results = results_json(c.out);
  for (const json& sub : results["submissions"]) {
    if (sub["name"] != "right") continue;
    EXPECT_EQ(sub["tests"][0]["verdict"], "accepted");
    EXPECT_EQ(sub["tests"][1]["hint"], "cost 26, expected 32: a valid plan cheaper than the reference's");
  }
}

// An empty output passes test 1, whose answer is 0: the organiser is told,
// and the acceptance is marked. The check is kept in the output folder.
TEST(TestSet, EmptyOutputPassesAreWarnedAndTheCheckIsCached) {
  Contest c(TRIANGLES);
  c.check_tests = true;
  std::string probe = script(c, "probe", ": > harom.ki");
  Graded g = c.grade({probe});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_NE(g.said.find("test set checked in "), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("grade: warning: an empty output passes test 1 (the answer is 0"),
            std::string::npos)
      << g.said;
  EXPECT_NE(g.said.find("accepted, empty output"), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("   1  probe       a W      1\n"), std::string::npos) << g.said;
  EXPECT_NE(testkit::read_file(c.out / "results.html").find("id=\"empty-passes\""), std::string::npos);
  json j = results_json(c.out);
  EXPECT_EQ(j["tests"][0]["empty_output_passes"], true);
  EXPECT_EQ(j["tests"][1]["empty_output_passes"], false);
  EXPECT_EQ(j["submissions"][0]["tests"][1]["hint"], "empty output");

  Graded refused = c.grade({probe});
  EXPECT_EQ(refused.code, 100);
  EXPECT_NE(refused.said.find("exists and is not empty (--resume " + c.out.string() + " continues"),
            std::string::npos)
      << refused.said;
  Graded again = c.grade({probe}, {"--resume", c.out.string()});
  ASSERT_EQ(again.code, 0) << again.said;
  EXPECT_NE(again.said.find("test set checked before"), std::string::npos) << again.said;
  EXPECT_NE(again.said.find("resumed: 1 of 1 submissions kept"), std::string::npos) << again.said;
}

// ---------------------------------------------------------------------------
// Marks, hints and the terminal
// ---------------------------------------------------------------------------

// The right answer on test 2, then exit code 1: accepted but marked, or
// crashed with --runtime-errors-fail. Test 1, wrong, is crashed either way,
// with a hint.
TEST(Verdicts, AnExitCodeMarksAnAcceptanceOrFailsIt) {
  struct Mode {
    std::vector<std::string> extra;
    const char* row;
    const char* verdict;
    const char* mark;
  };
  const Mode modes[] = {
      {{}, "   1  five        X a      1\n", "accepted", "exit code 1"},
      {{"--runtime-errors-fail"}, "   1  five        X X      0\n", "crashed", ""},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.verdict);
    Contest c(TRIANGLES);
    Graded g = c.grade({script(c, "five", "echo 5 > harom.ki; exit 1")}, m.extra);
    ASSERT_EQ(g.code, 0) << g.said;
    EXPECT_NE(g.said.find(m.row), std::string::npos) << g.said;
    json t = results_json(c.out)["submissions"][0]["tests"];
    EXPECT_EQ(t[0]["hint"], "answer 5, expected 0");
    EXPECT_EQ(t[1]["verdict"], m.verdict);
    EXPECT_EQ(t[1]["mark"], m.mark);
    EXPECT_EQ(t[1]["exit_code"], 1);
    EXPECT_EQ(t[1]["stopped"], "none");
    std::string csv = testkit::read_file(c.out / "results.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "rank,submission,test,verdict,mark,time,time_tenths,status,cpu_ms,wall_ms,memory_kib,"
              "exit_code,signal,stopped,output_bytes,output_limit,out_of_memory,flag1,hint");
    EXPECT_NE(csv.find(",five,2," + std::string(m.verdict) + "," + m.mark + ","), std::string::npos) << csv;
  }
}

TEST(Terminal, TablesForUpToThreeUnlessVerboseOrQuiet) {
  struct Mode {
    int submissions;
    std::vector<std::string> extra;
    int tables;
    bool heading;
  };
  const Mode modes[] = {
      {3, {}, 3, true}, {4, {}, 0, true}, {4, {"--verbose"}, 4, true}, {3, {"-q"}, 0, false},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.submissions);
    Contest c(TRIANGLES);
    std::vector<std::string> subs;
    for (int i = 0; i < m.submissions; ++i)
      subs.push_back(script(c, "s" + std::to_string(i), "echo 0 > harom.ki"));
    Graded g = c.grade(subs, m.extra);
    ASSERT_EQ(g.code, 0) << g.said;
    std::size_t tables = 0;
    for (std::size_t at = 0; (at = g.said.find("  test   time  official", at)) != std::string::npos; ++at) ++tables;
    EXPECT_EQ(tables, static_cast<std::size_t>(m.tables)) << g.said;
    EXPECT_EQ(g.said.find("grade: harom, 2 tests") != std::string::npos, m.heading) << g.said;
    EXPECT_NE(g.said.find("      passed      " + std::to_string(m.submissions) + " 0\n"), std::string::npos)
        << g.said;
  }
}

// ---------------------------------------------------------------------------
// Interrupts and --resume
// ---------------------------------------------------------------------------

// Per submission and test: the verdict and the flags.
std::map<std::string, std::string> verdicts(const json& j) {
  std::map<std::string, std::string> all;
  for (const json& s : j["submissions"])
    for (const json& t : s["tests"])
      all[s["name"].get<std::string>() + "/" + t["test"].get<std::string>()] =
          t["verdict"].get<std::string>() + " " + t["flags"].dump();
  return all;
}

// Each run burns 0.3 s, well within the limit of 1 s, so the interrupt
// that follows b2's first run finds some 3 s of runs still to go however
// late a loaded machine lets the interrupting thread see that run's record.
// A full output folder (a 1 MiB tmpfs of the test's own, in a mount
// namespace of its own): the submission that finished is evaluated and
// written, grade names the folder and the space it needs and exits 111, and
// --resume in a larger folder keeps it and runs the other again. The folder
// holds no compiled program unless --keep-programs.
TEST(Interrupt, FullOutputFolderKeepsWhatFinished) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "needs root and unshare to mount a small tmpfs of its own";
  Contest c({{"1\r\n7\r\n", "0\r\n"}, {"1\r\n7\r\n", "0\r\n"}, {"1\r\n7\r\n", "0\r\n"}});
  testkit::write_file(c.scratch / "small.c",
                      "#include <stdio.h>\nint main(void){FILE*o=fopen(\"harom.ki\",\"w\");"
                      "fputs(\"0\\n\",o);return 0;}\n");
  testkit::write_file(c.scratch / "bad.c", "int main(void){return missing;}\n");
  // 400 kB per test: the second or third test meets the full folder.
  std::string big = script(c, "big", "{ echo 0; head -c 400000 /dev/zero | tr '\\0' ' '; } > harom.ki");
  fs::path mnt = c.scratch / "mnt";
  fs::create_directories(mnt);
  std::string out = (mnt / "out").string();
  std::string grade = std::string(GRADE_EXE) + " harom " + (c.scratch / "small.c").string() + " " + big +
                      " --tests " + c.tests.string() + " --no-check-tests";
  std::string steps =
      "mount -t tmpfs -o size=1m tmpfs " + mnt.string() + " || exit 99\n" +
      grade + " --out " + out + "\necho \"first: $?\"\n" +
      "test -f " + out + "/results.json && echo results written\n" +
      "test -e " + out + "/small/small || echo no program kept\n" +
      "mount -o remount,size=16m " + mnt.string() + "\n" +
      grade + " --resume " + out + "\necho \"again: $?\"\n" +
      GRADE_EXE + " harom " + (c.scratch / "small.c").string() + " --tests " + c.tests.string() +
      " --no-check-tests -q --keep-programs --out " + mnt.string() + "/kept\n" +
      "test -x " + mnt.string() + "/kept/small/small && echo program kept\n" +
      // Too small for one static program: the compile meets the full folder,
      // and the compile error, which is finished, is written.
      "mkdir " + mnt.string() + "/tiny && mount -t tmpfs -o size=512k tmpfs " + mnt.string() +
      "/tiny\n" + GRADE_EXE + " harom " + (c.scratch / "small.c").string() + " " +
      (c.scratch / "bad.c").string() + " --tests " + c.tests.string() + " --no-check-tests -q --out " +
      mnt.string() + "/tiny/out\necho \"compiling: $?\"\n";
  testkit::RunResult r = testkit::run_program("/usr/bin/unshare", {"-m", "/bin/sh", "-c", steps},
                                              c.scratch.path(), [] { dup2(1, 2); });
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto has = [&](const std::string& part) { return r.output.find(part) != std::string::npos; };
  EXPECT_TRUE(has("grade: fatal: the output folder " + out + " is full (No space left on device): "
                  "1 submission did not finish, which need about ")) << r.output;
  EXPECT_TRUE(has("first: 111\n")) << r.output;
  EXPECT_TRUE(has("   1  small       A A A      3\n")) << r.output;
  EXPECT_TRUE(has("results written\n")) << r.output;
  EXPECT_TRUE(has("no program kept\n")) << r.output;
  EXPECT_TRUE(has("resumed: 1 of 2 submissions kept from the earlier run")) << r.output;
  EXPECT_TRUE(has("   1  big         A A A      3\n")) << r.output;
  EXPECT_TRUE(has("again: 0\n")) << r.output;
  EXPECT_TRUE(has("program kept\n")) << r.output;
  EXPECT_TRUE(has("   1  bad         E E E      0\n")) << r.output;
  EXPECT_TRUE(has("compiling: 111\n")) << r.output;
  EXPECT_TRUE(has("/tiny/out is full (No space left on device): 1 submission did not finish")) << r.output;
}

TEST(Interrupt, PartialResultsThenResumeToTheSameResults) {
  Contest c(Cases{{"300\r\n", "0\r\n"}, {"300\r\n", "1\r\n"}});
  std::vector<std::string> subs;
  for (int i = 1; i <= 6; ++i) {
    fs::path copy = c.scratch / ("b" + std::to_string(i));
    fs::copy_file(hostile("burn"), copy);
    subs.push_back(copy.string());
  }
  fs::path pid_file = c.scratch / "grade.pid";
  std::vector<std::string> args = {"harom"};
  args.insert(args.end(), subs.begin(), subs.end());
  args.insert(args.end(), {"--tests", c.tests.string(), "--out", c.out.string(), "--no-check-tests"});
  // Once b1 is through and b2 is running, Ctrl-C; never once grade has
  // ended and been reaped, when its pid may be another process's.
  std::atomic<bool> ended = false;
  std::thread interrupter([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(c.out / "b2" / "HAROM1.RUN") && !ended && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) kill(std::stoi(testkit::read_file(pid_file)), SIGINT);
  });
  testkit::RunResult r = testkit::run_program(GRADE_EXE, args, c.scratch.path(), [&] {
    std::ofstream(pid_file) << getpid();
    dup2(1, 2);
  });
  ended = true;
  interrupter.join();
  ASSERT_EQ(r.exit_code, 130) << r.output;
  EXPECT_NE(r.output.find("grade: interrupted: partial results of "), std::string::npos) << r.output;
  json partial = results_json(c.out);
  EXPECT_EQ(partial["partial"], true);
  EXPECT_FALSE(partial["unfinished"].empty());
  EXPECT_EQ(partial["submissions"].size() + partial["unfinished"].size(), 6u);
  EXPECT_NE(testkit::read_file(c.out / "results.html").find("id=\"partial\""), std::string::npos);
  EXPECT_NE(r.output.find("(partial)"), std::string::npos) << "on the scoreboard";

  Graded resumed = run_grade({"harom", subs[0], subs[1], subs[2], subs[3], subs[4], subs[5], "--tests",
                              c.tests.string(), "--resume", c.out.string(), "--no-check-tests"},
                             c.scratch.path());
  ASSERT_EQ(resumed.code, 0) << resumed.said;
  std::size_t kept = partial["submissions"].size();
  EXPECT_NE(resumed.said.find("resumed: " + std::to_string(kept) + " of 6"), std::string::npos)
      << resumed.said;

  fs::path whole = c.scratch / "whole";
  Graded straight = run_grade({"harom", subs[0], subs[1], subs[2], subs[3], subs[4], subs[5], "--tests",
                               c.tests.string(), "--out", whole.string(), "--no-check-tests"},
                              c.scratch.path());
  ASSERT_EQ(straight.code, 0) << straight.said;
  json a = results_json(c.out), b = results_json(whole);
  EXPECT_EQ(a["partial"], false);
  EXPECT_EQ(verdicts(a), verdicts(b));
  EXPECT_EQ(verdicts(a).size(), 12u);
}

// A sleeper would hold its box for the wall bound, 31.5 s at the default
// limit: SIGTERM ends the box at once, and grade with it.
TEST(Interrupt, TermEndsTheRunningBox) {
  Contest c(ONE_TEST_OF_ONE);
  fs::path pid_file = c.scratch / "grade.pid";
  std::thread terminator([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(c.out / "grade.json") && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(std::stoi(testkit::read_file(pid_file)), SIGTERM);
  });
  auto start = std::chrono::steady_clock::now();
  testkit::RunResult r = testkit::run_program(
      GRADE_EXE, {"harom", hostile("sleeper"), "--tests", c.tests.string(), "--out", c.out.string(), "--no-check-tests"},
      c.scratch.path(), [&] {
        std::ofstream(pid_file) << getpid();
        dup2(1, 2);
      });
  terminator.join();
  EXPECT_EQ(r.exit_code, 130) << r.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  json j = results_json(c.out);
  EXPECT_EQ(j["partial"], true);
  EXPECT_EQ(j["unfinished"], json::array({"sleeper"}));
  EXPECT_TRUE(j["submissions"].empty());
  expect_library_layout(c.out);
}

// The results files are written again each time a submission is done: while
// the second one still runs (it sleeps until stopped), they hold the first,
// marked partial, and the page says how many are done.
TEST(Interrupt, ResultsGrowWhileTheGradingRuns) {
  Contest c(ONE_TEST_OF_ONE);
  std::string quick = script(c, "quick", "echo 0 > harom.ki");
  fs::path pid_file = c.scratch / "grade.pid";
  json seen;
  std::string page;
  std::thread watcher([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      std::string text = testkit::read_file(c.out / "results.json");
      json j = json::parse(text, nullptr, false);
      if (!j.is_discarded() && j.contains("submissions") && !j["submissions"].empty()) {
        seen = j;
        page = testkit::read_file(c.out / "results.html");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(std::stoi(testkit::read_file(pid_file)), SIGTERM);
  });
  testkit::RunResult r = testkit::run_program(
      GRADE_EXE,
      {"harom", quick, hostile("sleeper"), "--tests", c.tests.string(), "--out", c.out.string(), "--no-check-tests",
       "--limit", "100"},
      c.scratch.path(), [&] {
        std::ofstream(pid_file) << getpid();
        dup2(1, 2);
      });
  watcher.join();
  EXPECT_EQ(r.exit_code, 130) << r.output;
  ASSERT_FALSE(seen.is_null()) << r.output;
  EXPECT_EQ(seen["partial"], true);
  ASSERT_EQ(seen["submissions"].size(), 1u);
  EXPECT_EQ(seen["submissions"][0]["name"], "quick");
  EXPECT_EQ(seen["unfinished"], json::array({"sleeper"}));
  EXPECT_NE(page.find("Partial results: 1 of 2 submissions done"), std::string::npos) << page;
}

// ---------------------------------------------------------------------------
// grade report
// ---------------------------------------------------------------------------

// The workers read each submission back as they finish it, and the end
// reads only the rest: the files the grading writes are what reading the
// whole folder again gives, for every kind of outcome.
TEST(Report, ReadingTheFolderAgainGivesTheGradingsOwnResults) {
  Contest c(TRIANGLES);
  std::vector<std::string> subs = {
      script(c, "right", "head -1 harom.be | grep -q 1 && echo 0 > harom.ki || echo 5 > harom.ki"),
      script(c, "zero", "echo 0 > harom.ki; echo said >&2"), script(c, "crash", "kill -SEGV $$"),
      script(c, "silent", "exit 0")};
  fs::path broken = c.scratch / "broken.c";
  testkit::write_file(broken, "#error no\n");
  subs.push_back(broken.string());
  std::vector<std::string> args = {"harom"};
  args.insert(args.end(), subs.begin(), subs.end());
  for (const char* a : {"--tests", c.tests.c_str(), "--out", c.out.c_str(), "--jobs", "3"}) args.push_back(a);
  Graded g = run_grade(args, c.scratch.path());
  ASSERT_EQ(g.code, 0) << g.said;
  fs::path again = c.scratch / "again";
  Graded r = run_grade({"report", c.out.string(), "--out", again.string()}, c.scratch.path());
  ASSERT_EQ(r.code, 0) << r.said;
  EXPECT_EQ(testkit::read_file(again / "results.csv"), testkit::read_file(c.out / "results.csv"));
  // Each file says when it was written; the rest must be the same.
  json own = results_json(c.out), read_again = results_json(again);
  own.erase("written");
  read_again.erase("written");
  EXPECT_EQ(read_again, own);
  EXPECT_NE(testkit::read_file(c.out / "results.csv").find("crash"), std::string::npos);
  expect_library_layout(c.out);
}

TEST(Report, MergesFoldersOfOneTaskAndRefusesOthers) {
  Contest c(TRIANGLES);
  fs::path a = c.scratch / "a", b = c.scratch / "b", again = c.scratch / "again",
           slow = c.scratch / "slow";
  std::string right = script(c, "right", "head -1 harom.be | grep -q 1 && echo 0 > harom.ki || echo 5 > harom.ki");
  std::string zero = script(c, "zero", "echo 0 > harom.ki");
  for (auto [sub, out, extra] : {std::tuple{zero, a, "10"}, std::tuple{right, b, "10"},
                                 std::tuple{right, again, "10"}, std::tuple{right, slow, "20"}}) {
    Graded g = run_grade({"harom", sub, "--tests", c.tests.string(), "--out", out.string(), "--limit", extra},
                         c.scratch.path());
    ASSERT_EQ(g.code, 0) << g.said;
  }
  fs::path merged = c.scratch / "merged";
  Graded g = run_grade({"report", a.string(), b.string(), "--out", merged.string()}, c.scratch.path());
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_NE(g.said.find("   1  right       A A      2\n   2  zero        A W      1\n"), std::string::npos)
      << g.said;
  for (const char* file : {"results.csv", "results.json", "results.html"})
    EXPECT_TRUE(fs::exists(merged / file)) << file;
  json j = results_json(merged);
  EXPECT_EQ(j["folders"].size(), 2u);
  EXPECT_EQ(j["submissions"][0]["name"], "right");
  EXPECT_EQ(j["tests"][0]["passed"], 2);

  // -q: the scoreboard alone.
  Graded quiet = run_grade({"report", "-q", a.string(), b.string(), "--out", (c.scratch / "m1").string()},
                           c.scratch.path());
  ASSERT_EQ(quiet.code, 0) << quiet.said;
  EXPECT_NE(quiet.said.find("   1  right       A A      2\n"), std::string::npos) << quiet.said;
  EXPECT_EQ(quiet.said.find("merged results"), std::string::npos) << quiet.said;

  // --expected: a name that no folder holds is named, and the merge fails.
  fs::path expected = c.scratch / "expected.txt";
  testkit::write_file(expected, "right\r\nzero\nmy solution\n\n");
  Graded missing = run_grade({"report", a.string(), b.string(), "--out", (c.scratch / "m6").string(), "--expected",
                              expected.string()},
                             c.scratch.path());
  EXPECT_EQ(missing.code, 113) << missing.said;
  EXPECT_NE(missing.said.find("1 submission without results: my solution\n"), std::string::npos) << missing.said;
  testkit::write_file(expected, "right\nzero\n");
  Graded all = run_grade({"report", a.string(), b.string(), "--out", (c.scratch / "m7").string(), "--expected",
                          expected.string()},
                         c.scratch.path());
  EXPECT_EQ(all.code, 0) << all.said;

  struct Refusal {
    std::vector<std::string> args;
    std::string says;
  };
  const Refusal refusals[] = {
      // The two values in the order of their folders.
      {{"report", a.string(), slow.string(), "--out", (c.scratch / "m2").string()},
       a.string() + " and " + slow.string() + " differ in the time limit (10, 20 tenths)"},
      {{"report", slow.string(), a.string(), "--out", (c.scratch / "m2").string()},
       slow.string() + " and " + a.string() + " differ in the time limit (20, 10 tenths)"},
      {{"report", a.string(), "--out", (a / "grade.json").string()}, "is a file, not a folder"},
      {{"report", a.string(), "--out", (c.scratch / "m5").string(), "--limit", "3"},
       "unknown option --limit of grade report"},
      // Both folders named, so that the organiser knows which two to look at.
      {{"report", b.string(), again.string(), "--out", (c.scratch / "m3").string()},
       "submission right is in " + b.string() + " and in " + again.string()},
      {{"report", a.string()}, "report: --out DIR is needed"},
      {{"report", a.string(), "--out", a.string()}, "is one of the folders read"},
      {{"report", c.tests.string(), "--out", (c.scratch / "m4").string()}, "is no output folder of grade"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.says);
    Graded refused = run_grade(r.args, c.scratch.path());
    EXPECT_EQ(refused.code, 100) << refused.said;
    EXPECT_NE(refused.said.find(r.says), std::string::npos) << refused.said;
  }
}

}  // namespace
