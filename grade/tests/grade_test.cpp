// grade on small test sets made by each test: its command line, the line
// ends at the border, compiles, the evaluator, the tables and files, and
// the hostile programs that the box must hold (the clock ones are in
// clock_test.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

const std::vector<std::pair<std::string, std::string>> ONE_TEST = {{"1\r\n", "0\r\n"}};

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

struct Refusal {
  std::vector<std::string> args;  // after "grade"; "@" is a valid test folder
  std::string says;
  int code;
};

TEST(CommandLine, RefusesAtOnceWithOneLine) {
  Contest c(ONE_TEST);
  std::string ok = hostile("burn"), tests = c.tests.string();
  std::string empty = (c.scratch / "empty").string(), notes = (c.scratch / "notes").string();
  fs::create_directories(empty);
  fs::create_directories(notes);
  testkit::write_file(fs::path(notes) / "notes.txt", "not a program\n");
  const Refusal cases[] = {
      {{}, "no task given", 100},
      {{"trio", ok, "--tests", tests}, "unknown task \"trio\"", 100},
      {{"harom"}, "no submission given", 100},
      {{"harom", "/nonexistent/x", "--tests", tests}, "submission /nonexistent/x does not exist", 100},
      {{"harom", empty, "--tests", tests},
       "the folder " + empty + " holds no file the language table takes (no files at all", 100},
      {{"harom", notes, "--tests", tests},
       "the folder " + notes + " holds no file the language table takes (only " + notes + "/notes.txt;", 100},
      {{"harom", ok, "--tests", tests, "--out", tests + "/HAROM1.BE"}, "is a file, not a folder", 100},
      {{"harom", tests + "/HAROM1.BE", "--tests", tests},
       "is neither executable nor a source of the language table", 100},
      {{"harom", ok, "--tests", tests, "--languages", "/nonexistent.toml"},
       "language table /nonexistent.toml does not exist", 100},
      {{"harom", ok, "--tests", "/nonexistent"}, "test folder /nonexistent does not exist", 100},
      {{"harom", ok, "--tests", tests, "--limit", "ten"}, "--limit: not a number: \"ten\"", 100},
      {{"harom", ok, "--tests", tests, "--limit", "0"}, "--limit must be 1 or more, not 0", 100},
      {{"harom", ok, "--tests", tests, "--limit", "-5"}, "--limit must be 1 or more, not -5", 100},
      {{"harom", ok, "--tests", tests, "--limit", "36001"}, "--limit must be at most 36000, not 36001", 100},
      {{"harom", ok, "--tests", tests, "--memory=-5"}, "--memory must be 4 or more, not -5", 100},
      {{"harom", ok, "--tests", tests, "--memory=--5"}, "--memory: not a number: \"--5\"", 100},
      {{"harom", ok, "--tests", tests, "--jobs", "1000"}, "exceeds the", 100},
      {{"harom", ok, "--tests", tests, "--frobnicate"}, "unknown option --frobnicate", 100},
      {{"harom", ok, "--tests", tests, "--limit"}, "--limit: needs a value", 100},
      {{"harom", ok, "--tests", tests, "-l", "0"}, "--limit must be 1 or more, not 0", 100},
      {{"harom", ok, "--tests", tests, "-j1000"}, "exceeds the", 100},
      {{"harom", ok, "--tests", tests, "-m"}, "-m: needs a value", 100},
      {{"harom", ok, "--tests", tests, "-z"}, "unknown option -z", 100},
      {{"harom", ok, "--tests", tests, "--no-sandbox=yes"}, "--no-sandbox: takes no value", 100},
      {{"harom", ok, "--tests", tests, "--bwrap", "/nonexistent/bwrap"},
       "install it with \"apt-get install bubblewrap\"", 111},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.says);
    Graded g = run_grade(r.args, c.scratch.path());
    EXPECT_EQ(g.code, r.code);
    EXPECT_EQ(g.said.rfind("grade: fatal: ", 0), 0u) << g.said;
    EXPECT_NE(g.said.find(r.says), std::string::npos) << g.said;
    EXPECT_EQ(std::count(g.said.begin(), g.said.end(), '\n'), 1) << g.said;
  }
  EXPECT_FALSE(fs::exists(c.out)) << "nothing ran";
}

// As root the boxes' user is looked up. A refusal of the sandbox's settings
// comes before the test set's check runs anything: the evaluator here
// leaves a mark when it is run.
TEST(CommandLine, SandboxSettingsAreRefusedBeforeAnythingRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "--user is read as root only";
  Contest c(std::vector<std::pair<std::string, std::string>>{{"1\r\n7\r\n", "0\r\n"}});  // a valid triangle: the check would run the evaluator
  fs::path mark = c.scratch / "evaluated", evaluator = c.scratch / "evaluator";
  testkit::write_file(evaluator, "#!/bin/sh\ntouch " + mark.string() + "\n");
  chmod(evaluator.c_str(), 0755);
  const struct {
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {{"--user", "99999999999999999999"}, "grade: fatal: --user 99999999999999999999: no such user"},
      {{"--user", "root"}, "the boxes must not run as root"},
      {{"--cgroup-root", c.scratch.path().string()}, "grade: fatal: "},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.says);
    std::vector<std::string> args = {"harom", hostile("burn"), "--tests", c.tests.string(), "--evaluator",
                                     evaluator.string(), "--own-references", "--out", c.out.string()};
    args.insert(args.end(), t.extra.begin(), t.extra.end());
    Graded g = run_grade(args, c.scratch.path());
    EXPECT_EQ(g.code, 100) << g.said;
    EXPECT_NE(g.said.find(t.says), std::string::npos) << g.said;
    EXPECT_FALSE(fs::exists(mark)) << "the evaluator ran";
    EXPECT_FALSE(fs::exists(c.out)) << "the output folder was made";
  }
}

TEST(CommandLine, HelpPrintsTheUsage) {
  testkit::ScratchDir d;
  Graded g = run_grade({"--help"}, d.path());
  EXPECT_EQ(g.code, 0);
  // Choosing the limit comes first: it is the first step of a contest.
  EXPECT_EQ(g.said.rfind("usage: grade limits TASK SOLUTION... ", 0), 0u) << g.said;
  EXPECT_NE(g.said.find("\n       grade TASK SUBMISSION... "), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("-j, --jobs N"), std::string::npos) << g.said;
}

struct BrokenSet {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  const char* says;
};

TEST(CommandLine, RefusesABrokenTestSet) {
  const BrokenSet cases[] = {
      {"empty", {}, "holds no HAROM1.BE"},
      {"no reference", {{"HAROM1.BE", "1\r\n"}}, "has no reference HAROM1.KI"},
      {"gap",
       {{"HAROM1.BE", ""}, {"HAROM1.KI", ""}, {"HAROM3.BE", ""}, {"HAROM3.KI", ""}},
       "HAROM3.BE follows the missing HAROM2.BE"},
  };
  for (const BrokenSet& b : cases) {
    SCOPED_TRACE(b.what);
    Contest c({});
    for (auto& [name, bytes] : b.files) testkit::write_file(c.tests / name, bytes);
    Graded g = c.grade({hostile("burn")});
    EXPECT_EQ(g.code, 100);
    EXPECT_NE(g.said.find(b.says), std::string::npos) << g.said;
  }
}

// ---------------------------------------------------------------------------
// The border: line ends, plain bytes, nothing carried over
// ---------------------------------------------------------------------------

// The program answers "5" LF and tells how many CRs it read. Translated, the
// evaluator sees "5" CR LF and credits it; strict, the lone LF is no line
// end and the text after it spoils the answer line.
TEST(Border, LineEndsAreTranslatedUnlessStrict) {
  struct Mode {
    std::vector<std::string> extra;
    const char* ki;
    const char* ert;
    bool raw_kept;
  };
  const Mode modes[] = {
      {{}, "5\r\ncr 0\r\n", "  1\r\n", true},
      {{"--strict-line-ends"}, "5\ncr 2\n", "  0\r\n", false},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.ki);
    Contest c(Cases{{"1\r\n5\r\n", "5\r\n"}});
    Graded g = c.grade({hostile("line_ends")}, m.extra);
    ASSERT_EQ(g.code, 0) << g.said;
    EXPECT_EQ(c.file("line_ends", "HAROM1.KI"), m.ki);
    EXPECT_EQ(c.file("line_ends", "HAROM.ERT"), m.ert);
    bool raw;
    std::string bytes = c.file("line_ends", "HAROM1.RAW", &raw);
    EXPECT_EQ(raw, m.raw_kept);
    if (raw) {
      EXPECT_EQ(bytes, "5\ncr 0\n");
    }
  }
}

// Test 1 plants files in the box and /tmp and spoils its input and program;
// test 2 finds none of it; test 3 leaves its output as a link to a reference.
TEST(Border, NothingSurvivesIntoTheNextTestAndOutputIsPlainBytes) {
  Contest c(Cases{{"plant\r\n", "0\r\n"}, {"look\r\n", "0\r\n"}, {"link\r\n", "0\r\n"}});
  testkit::write_file(c.tests / "HAROM3.BE",
                      "link\r\n" + (c.tests / "HAROM1.KI").string() + "\r\n");
  Graded g = c.grade({hostile("leftovers")});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("leftovers", "HAROM2.RAW"), "0\nbox clean\ntmp clean\n");
  EXPECT_EQ(c.run("leftovers", 3)["output_bytes"], "-1");
  EXPECT_FALSE(testkit::file_exists(c.out / "leftovers" / "HAROM3.KI"));
  EXPECT_EQ(c.file("leftovers", "HAROM.ERT"), "  1  1  0\r\n");
  EXPECT_EQ(testkit::read_file(c.tests / "HAROM1.BE"), "plant\r\n");
}

// ---------------------------------------------------------------------------
// What the box holds
// ---------------------------------------------------------------------------

TEST(Box, TestFolderReferencesAndOtherSubmissionsAreNotInView) {
  Contest c(Cases{{"", "0\r\n"}});
  std::string paths;
  for (const fs::path& p : {c.tests, c.tests / "HAROM1.KI", c.out / "burn", c.out / "read_outside",
                            c.scratch.path(), fs::path("/etc/passwd"), fs::path("/root")})
    paths += p.string() + "\r\n";
  testkit::write_file(c.tests / "HAROM1.BE", paths);
  Graded g = c.grade({hostile("burn"), hostile("read_outside")});
  ASSERT_EQ(g.code, 0) << g.said;
  std::string report = c.file("read_outside", "HAROM1.RAW");
  EXPECT_EQ(report.find(": ok"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 8) << report;
}

TEST(Box, WritesGoNowhereButTheBox) {
  Contest c(Cases{{"", "0\r\n"}});
  fs::path drop = c.scratch / "drop";
  fs::create_directories(drop);
  fs::permissions(drop, fs::perms::all);
  testkit::write_file(c.tests / "HAROM1.BE", drop.string() + "\r\n" + c.tests.string() + "\r\n");
  Graded g = c.grade({hostile("write_outside")});
  ASSERT_EQ(g.code, 0) << g.said;
  std::string report = c.file("write_outside", "HAROM1.RAW");
  EXPECT_EQ(report.find(": ok"), std::string::npos) << report;
  for (const fs::path& p : {drop / "escaped", c.tests / "escaped", fs::path("/usr/escaped")})
    EXPECT_FALSE(fs::exists(p)) << p;
}

TEST(Box, NoNetwork) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(listen(listener, 4), 0);

  Contest c(Cases{{std::to_string(ntohs(a.sin_port)) + "\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("connect_local")});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("connect_local", "HAROM1.RAW"), "0\nconnect: blocked\n");
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "a connection reached the machine";
  close(listener);
}

// The supervisor runs as the program's user; lowering its limits would end
// the grading, lowering its priority would delay every stop: only the
// program's own may be changed.
TEST(Box, SupervisorLimitsCannotBeLowered) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("limit_supervisor"), hostile("burn")});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("limit_supervisor", "HAROM1.RAW"), "0\nsupervisor blocked\nown changed\n");
  EXPECT_EQ(c.file("burn", "HAROM.ERT"), "  1\r\n");
}

// The filter: another process's I/O priority is refused, the program's own
// allowed; the keyrings are out of reach.
TEST(Box, FilterRefusesWhatReachesBeyondTheBox) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("box_calls")});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("box_calls", "HAROM1.RAW"),
            "0\nsupervisor ioprio blocked\nown ioprio changed\nkeys blocked\n");
}

// In a user namespace of its own the program could mount a tmpfs that no
// cap limits.
TEST(Box, NoNamespaceOfItsOwn) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("nested_namespace")});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("nested_namespace", "HAROM1.RAW"), "0\nnamespace blocked\nmount blocked\n");
}

// ---------------------------------------------------------------------------
// Exhausting the machine: each ends as a result
// ---------------------------------------------------------------------------

// With a control group the kernel's OOM killer ends it (signal 9) at the
// box's total; without one malloc is refused at the address-space limit and
// the program aborts (signal 6).
TEST(Exhaust, MemoryHogIsOutOfMemory) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("memory_hog")}, {"--memory", "32"});
  ASSERT_EQ(g.code, 0) << g.said;
  auto run = c.run("memory_hog", 1);
  bool box = run["memory_scope"] == "box";
  EXPECT_EQ(run["signal"], box ? "9" : "6");
  EXPECT_EQ(run["out_of_memory"], "yes");
  // The limit, and in a group the copies of the input and the program beside it.
  EXPECT_LE(std::stoi(run["memory_peak_kib"]), 32 * 1024 + (box ? 2048 : 0));
  EXPECT_NE(g.said.find("out of memory"), std::string::npos) << g.said;
}

// Every common way of running out of memory is "out of memory", and the
// peak shown is the box's, near its limit.
TEST(Exhaust, EveryWayOfRunningOutOfMemoryIsOutOfMemory) {
  const char* ways[] = {"vector", "use", "static", "stack", "checked", "threads", "processes"};
  Cases cases;
  for (const char* way : ways) cases.push_back({std::string(way) + "\r\n", "0\r\n"});
  Contest c(cases);
  Graded g = c.grade({hostile("memory_ways")}, {"--memory", "64"});
  ASSERT_EQ(g.code, 0) << g.said;
  if (c.run("memory_ways", 1)["memory_scope"] != "box") GTEST_SKIP() << "no control groups here";
  for (int t = 1; t <= 7; ++t) {
    SCOPED_TRACE(ways[t - 1]);
    auto run = c.run("memory_ways", t);
    EXPECT_EQ(run["out_of_memory"], "yes");
    EXPECT_GE(std::stoi(run["memory_peak_kib"]), 60 * 1024);
    EXPECT_LE(std::stoi(run["memory_peak_kib"]), 64 * 1024 + 2048);
  }
}

// Memory outside the address space, a memfd or System V shared memory, is
// the box's too: 200 MiB cannot be held at --memory 64.
TEST(Exhaust, MemoryOutsideTheAddressSpaceIsBounded) {
  Contest c(Cases{{"memfd\r\n", "0\r\n"}, {"shm\r\n", "0\r\n"}});
  Graded g = c.grade({hostile("box_calls")}, {"--memory", "64"});
  ASSERT_EQ(g.code, 0) << g.said;
  if (c.run("box_calls", 1)["memory_scope"] != "box") GTEST_SKIP() << "no control groups here";
  for (int t : {1, 2}) {
    SCOPED_TRACE(t);
    auto run = c.run("box_calls", t);
    EXPECT_EQ(run["out_of_memory"], "yes");
    EXPECT_LE(std::stoi(run["memory_peak_kib"]), 64 * 1024 + 2048);
  }
}

// Empty files cost the kernel memory for their inodes: with a group that
// is the box's memory, and the run ends within it, at the box's cap on
// files or at its memory.
TEST(Exhaust, EmptyFilesAreBoundedByTheBoxsMemory) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("many_files")}, {"--memory", "32"});
  ASSERT_EQ(g.code, 0) << g.said;
  auto run = c.run("many_files", 1);
  if (run["memory_scope"] != "box") GTEST_SKIP() << "no control groups here";
  EXPECT_LE(std::stoi(run["memory_peak_kib"]), 32 * 1024 + 2048);
  std::string said = c.file("many_files", "HAROM1.RAW");
  long made = said.rfind("0\nmade ", 0) == 0 ? std::stol(said.substr(7)) : -1;
  EXPECT_TRUE(run["memory_limit_hit"] == "yes" || run["oom_kill"] != "0" ||
              (made > 1000 && made <= 16384))
      << said;
}

// A program larger than the file size limit is copied into a box made
// large enough for it, and runs; one larger than the box's room for files
// (the file size limit and 16 MiB) is refused before anything is copied.
TEST(Exhaust, ProgramLargerThanTheFileSizeLimitRuns) {
  Contest c(ONE_TEST);
  for (const auto& [name, mib] : {std::pair<const char*, int>{"big", 2}, {"huge", 20}}) {
    fs::path at = c.scratch / name;
    fs::copy_file(hostile("burn"), at);
    std::ofstream tail(at, std::ios::binary | std::ios::app);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < mib; ++i) tail << block;
    tail.close();
    fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  }
  Graded g = c.grade({(c.scratch / "big").string(), (c.scratch / "huge").string()},
                     {"--file-size", "1"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("big", "HAROM.ERT"), "  1\r\n") << g.said;
  std::string size = std::to_string(fs::file_size(c.scratch / "huge"));
  EXPECT_NE(g.said.find("huge: file too large (" + size + " bytes, at most 17825792): not graded"),
            std::string::npos)
      << g.said;
}

// A thread with default attributes starts, with a group and without.
TEST(Exhaust, ThreadsWithDefaultAttributesStart) {
  Contest c(ONE_TEST);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--no-sandbox"}}) {
    SCOPED_TRACE(extra.empty() ? "sandbox" : "no sandbox");
    fs::remove_all(c.out);
    Graded g = c.grade({hostile("threads_default")}, extra);
    ASSERT_EQ(g.code, 0) << g.said;
    EXPECT_EQ(c.file("threads_default", "HAROM.ERT"), "  1\r\n") << g.said;
  }
}

// The flood has no line ends, so its .RAW is its .KI and goes; the .KI is
// cut to 1 MiB after evaluation unless --keep-outputs.
TEST(Exhaust, OutputFloodMeetsTheFileSizeLimit) {
  struct Keep {
    std::vector<std::string> extra;
    std::uintmax_t kept;
  };
  for (const Keep& k : {Keep{{"--file-size", "2"}, 1u << 20},
                        Keep{{"--file-size", "2", "--keep-outputs"}, 2u << 20}}) {
    SCOPED_TRACE(k.kept);
    Contest c(ONE_TEST);
    Graded g = c.grade({hostile("output_flood")}, k.extra);
    ASSERT_EQ(g.code, 0) << g.said;
    auto run = c.run("output_flood", 1);
    EXPECT_EQ(run["signal"], "25");
    EXPECT_EQ(run["output_bytes"], std::to_string(2 << 20));
    EXPECT_EQ(run["output_limit"], "yes");
    EXPECT_EQ(fs::file_size(c.out / "output_flood" / "HAROM1.KI"), k.kept);
    EXPECT_FALSE(fs::exists(c.out / "output_flood" / "HAROM1.RAW"));
    EXPECT_NE(g.said.find("output limit"), std::string::npos) << g.said;
  }
}

TEST(Exhaust, OpenFilesAreCapped) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("open_files")});
  ASSERT_EQ(g.code, 0) << g.said;
  std::string report = c.file("open_files", "HAROM1.RAW");
  int opened = std::stoi(report.substr(report.find("opened ") + 7));
  EXPECT_GT(opened, 10);
  EXPECT_LE(opened, 64);
}

// fallocate with KEEP_SIZE and many files each under the file size limit:
// the box and /tmp are tmpfs with a size cap, 16 MiB above the file size.
TEST(Exhaust, DiskReservationsMeetTheBoxCap) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("disk_fill")}, {"--file-size", "4"});
  ASSERT_EQ(g.code, 0) << g.said;
  std::istringstream report(c.file("disk_fill", "HAROM1.RAW"));
  std::string zero, word;
  long reserved, box, tmp;
  report >> zero >> word >> reserved >> word >> box >> word >> tmp;
  EXPECT_LE(reserved, 20);
  EXPECT_LE(box, 20);
  EXPECT_LE(tmp, 20);
  EXPECT_GT(box, 0);
  EXPECT_EQ(c.file("disk_fill", "HAROM.ERT"), "  1\r\n");
}

// ---------------------------------------------------------------------------
// Submissions, the evaluator, the results
// ---------------------------------------------------------------------------

// A compiler message is the submission's text: its escapes reach the
// organiser's terminal only as text.
TEST(Results, CompileMessagesAreShownWithoutControlCharacters) {
  Contest c(ONE_TEST);
  testkit::write_file(c.scratch / "loud.c", "#error \033]52;c;aGk=\007\033[2J\n");
  Graded g = c.grade({(c.scratch / "loud.c").string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(g.said.find('\033'), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("\\x1b]52;c;aGk="), std::string::npos) << g.said;
}

TEST(Results, SourcesAreCompiledAndAFailureIsAResult) {
  Contest c(Cases{{"1\r\n7\r\n", "7\r\n"}, {"1\r\n9\r\n", "9\r\n"}});
  // Reads the side and the one number, answers it: right on both tests.
  testkit::write_file(c.scratch / "echo.c",
                      "#include <stdio.h>\nint main(void){int n,v;FILE*i=fopen(\"harom.be\",\"r\");"
                      "FILE*o=fopen(\"harom.ki\",\"w\");fscanf(i,\"%d %d\",&n,&v);"
                      "fprintf(o,\"%d\\n\",v);return 0;}\n");
  testkit::write_file(c.scratch / "echo2.cpp",
                      "#include <fstream>\nint main(){std::ifstream i(\"harom.be\");"
                      "std::ofstream o(\"harom.ki\");int n,v;i>>n>>v;o<<v<<'\\n';}\n");
  testkit::write_file(c.scratch / "broken.c", "int main(void) { return missing_name; }\n");
  Graded g = c.grade({(c.scratch / "echo.c").string(), (c.scratch / "echo2.cpp").string(),
                      (c.scratch / "broken.c").string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("echo", "HAROM.ERT"), "  1  1\r\n");
  EXPECT_EQ(c.file("echo2", "HAROM.ERT"), "  1  1\r\n");
  EXPECT_NE(g.said.find("compile error"), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("missing_name"), std::string::npos) << "the compiler's lines are shown";
  EXPECT_NE(g.said.find("\n   1  echo        A A      2\n"), std::string::npos) << g.said;
  EXPECT_NE(g.said.find("\n   3  broken      E E      0\n"), std::string::npos) << g.said;
  std::string csv = testkit::read_file(c.out / "results.csv");
  EXPECT_NE(csv.find("\n1,echo,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",broken,1,compile error,"), std::string::npos) << csv;
  auto json = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  EXPECT_EQ(json["submissions"][1]["name"], "echo2");
  EXPECT_EQ(json["submissions"][2]["compiled"], false);
}

// A reference the evaluator cannot read is its run-time stop: a judge
// error of each submission, in the evaluator's words, every one reported,
// and grade ends with the evaluator's exit code.
TEST(Results, EvaluatorStopIsAJudgeErrorOfEachSubmission) {
  Contest c(Cases{{"1\r\n", "not a number\r\n"}});
  fs::copy_file(hostile("burn"), c.scratch / "again");
  Graded g = c.grade({hostile("burn"), (c.scratch / "again").string()});
  EXPECT_EQ(g.code, 112) << g.said;
  EXPECT_NE(g.said.find("grade: warning: burn: judge error: harom_ert stopped with exit code 106: "
                        "Runtime error 106"),
            std::string::npos)
      << g.said;
  EXPECT_NE(g.said.find("grade: the evaluator failed on 2 submissions (judge error): again, burn\n"),
            std::string::npos)
      << g.said;
  auto json = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  ASSERT_EQ(json["submissions"].size(), 2u) << json.dump(1);
  for (const auto& s : json["submissions"]) {
    EXPECT_EQ(s["tests"][0]["verdict"], "judge error");
    EXPECT_NE(s["tests"][0]["hint"].get<std::string>().find("Runtime error 106"), std::string::npos);
  }
  EXPECT_NE(testkit::read_file(c.out / "results.csv").find(",judge error,"), std::string::npos);
}

// An evaluator that fails on one submission's outputs: that one is a judge
// error naming the evaluator's words, the others are graded. It runs as the
// boxes' user, the test set read-only, with no network, nothing of the host
// it is not given (the evaluator checks each and says what it found).
TEST(Results, EvaluatorFailingOnOneOutputSpoilsThatOneAlone) {
  Contest c(Cases{{"1\r\n7\r\n", "0\r\n"}});
  fs::path evaluator = c.scratch / "evaluator";
  testkit::write_file(evaluator, R"SH(#!/bin/sh
found=""
[ "$(id -u)" = 0 ] && found="$found root"
touch "$1/HAROM9.KI" 2>/dev/null && found="$found writable-tests"
cat /etc/shadow >/dev/null 2>&1 && found="$found shadow"
[ "$(wc -l < /proc/net/dev)" -gt 3 ] && found="$found network"
ls "$1/HAROM1.BE" >/dev/null 2>&1 || found="$found no-tests"
if grep -q boom HAROM1.KI 2>/dev/null; then echo "Runtime error 106 at 0000:002A"; exit 106; fi
printf ' 1. teszt: 0.00 mp\r\n' > HAROM1.IDO
if cmp -s HAROM1.KI "$1/HAROM1.KI" && [ -z "$found" ]; then printf '  1\r\n' > HAROM.ERT
else printf '  0\r\n' > HAROM.ERT; echo "found:$found"; fi
)SH");
  chmod(evaluator.c_str(), 0755);
  fs::path good = c.scratch / "good", bad = c.scratch / "bad";
  testkit::write_file(good, "#!/bin/sh\necho 0 > harom.ki\n");
  testkit::write_file(bad, "#!/bin/sh\necho boom > harom.ki\n");
  chmod(good.c_str(), 0755);
  chmod(bad.c_str(), 0755);
  Graded g = c.grade({good.string(), bad.string()}, {"--evaluator", evaluator.string()});
  EXPECT_EQ(g.code, 112) << g.said;
  EXPECT_EQ(c.file("good", "HAROM.ERT"), "  1\r\n") << c.file("good", "HAROM.CON") << g.said;
  EXPECT_NE(g.said.find("grade: warning: bad: judge error: evaluator stopped with exit code 106: "
                        "Runtime error 106 at 0000:002A"),
            std::string::npos)
      << g.said;
  EXPECT_FALSE(fs::exists(c.tests / "HAROM9.KI"));
  auto json = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  std::map<std::string, std::string> verdicts;
  for (const auto& s : json["submissions"]) verdicts[s["name"]] = s["tests"][0]["verdict"];
  EXPECT_EQ(verdicts["good"], "accepted");
  EXPECT_EQ(verdicts["bad"], "judge error");
}

// Two boxes at once: each on a core of its own, never as root, with the
// same results as one at a time.
TEST(Results, JobsRunBoxesPinnedAndUnprivileged) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one core";
  std::vector<std::pair<std::string, std::string>> tests(6, {"1\r\n", "0\r\n"});
  Contest c(tests);
  Graded g = c.grade({hostile("who_am_i"), hostile("burn")}, {"--jobs", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("who_am_i", "HAROM.ERT"), "  1  1  1  1  1  1\r\n");
  EXPECT_EQ(c.file("burn", "HAROM.ERT"), "  1  1  1  1  1  1\r\n");
  for (int t = 1; t <= 6; ++t) {
    std::string report = c.file("who_am_i", std::string("HAROM") + TEST_CHARS[t - 1] + ".RAW");
    EXPECT_NE(report.find("cores 1\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("uid 0\n"), std::string::npos) << report;
    // As root: the first box as nobody, the second as the first slot id.
    if (geteuid() == 0) {
      EXPECT_TRUE(report.find("uid 65534\n") != std::string::npos ||
                  report.find("uid 1900000000\n") != std::string::npos)
          << report;
    }
  }
}

// The evaluator takes the test folder through a short link, so a folder
// whose name is longer than the 79 bytes of its file layer still works.
TEST(Results, LongTestFolderNameReachesTheEvaluator) {
  Contest c(ONE_TEST);
  fs::path deep = c.scratch / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(deep);
  for (const char* name : {"HAROM1.BE", "HAROM1.KI"}) fs::copy(c.tests / name, deep / name);
  Graded g = run_grade({"harom", hostile("burn"), "--tests", deep.string(), "--out", c.out.string(),
                        "--no-check-tests"},
                       c.scratch.path());
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("burn", "HAROM.ERT"), "  1\r\n");
}

// Piped, plain lines; on a terminal, progress and colour.
TEST(Results, ProgressAndColourOnlyOnATerminal) {
  Contest c(ONE_TEST);
  Graded piped = c.grade({hostile("burn")});
  ASSERT_EQ(piped.code, 0) << piped.said;
  EXPECT_EQ(piped.said.find('\033'), std::string::npos) << piped.said;
  EXPECT_EQ(piped.said.find('\r'), std::string::npos) << piped.said;

  std::string out2 = (c.scratch / "out2").string(), tests = c.tests.string(), burn = hostile("burn");
  int terminal;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("NO_COLOR");
    setenv("TERM", "xterm", 1);
    execl(GRADE_EXE, GRADE_EXE, "harom", burn.c_str(), "--tests", tests.c_str(), "--out",
          out2.c_str(), "--no-check-tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char chunk[4096];
  for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;) shown.append(chunk, got);
  int status;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
  EXPECT_NE(shown.find("running burn on test 1 (1 of 1 runs left)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\033[32maccepted\033[0m"), std::string::npos) << shown;
}

// Without the sandbox the box folder is on the host: a chain of folders
// deeper than a path can name is removed all the same (a failure to remove
// it would end grade with its error).
TEST(Results, NoSandboxRemovesADeepTree) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("deep_tree")}, {"--no-sandbox"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("deep_tree", "HAROM.ERT"), "  1\r\n");
}

TEST(Results, NoSandboxWarnsAndStillLimits) {
  Contest c(ONE_TEST);
  Graded g = c.grade({hostile("output_flood")}, {"--no-sandbox", "--file-size", "1"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_NE(g.said.find("grade: warning: --no-sandbox: output_flood runs on test 1 without isolation"),
            std::string::npos)
      << g.said;
  EXPECT_EQ(c.run("output_flood", 1)["output_limit"], "yes");
}

}  // namespace
