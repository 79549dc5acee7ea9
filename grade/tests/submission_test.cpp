// grade on submissions as contestants write them: the languages of the
// table and what their box holds, what a run says about itself, and how
// submissions are found and named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "support.h"

namespace {

// Side 1, the one number 7: the answer is 0.
const Cases ONE = {{"1\r\n7\r\n", "0\r\n"}};

fs::path script(const fs::path& at, const std::string& text) {
  fs::create_directories(at.parent_path());
  testkit::write_file(at, text);
  fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  return at;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool java_present() {
  return access("/usr/bin/javac", X_OK) == 0 && access("/usr/bin/java", X_OK) == 0;
}

// ---------------------------------------------------------------------------
// The shipped languages
// ---------------------------------------------------------------------------

// C++20 (std::views), under every ending of the C++ row, and C under its one.
TEST(Languages, CppIsCompiledAsCpp20UnderEveryEnding) {
  Contest c(ONE);
  const std::string cpp20 =
      "#include <fstream>\n#include <ranges>\nint main(){std::ofstream o(\"harom.ki\");"
      "auto v = std::views::iota(0, 1); o << *v.begin() << '\\n';}\n";
  std::vector<std::string> subs;
  for (const char* name : {"a.cc", "b.cpp", "c.cxx", "d.c++", "e.C", "F.CPP"}) {
    testkit::write_file(c.scratch / name, cpp20);
    subs.push_back((c.scratch / name).string());
  }
  testkit::write_file(c.scratch / "g.c",
                      "#include <stdio.h>\n#include <math.h>\nint main(void){FILE*o=fopen("
                      "\"harom.ki\",\"w\");fprintf(o,\"%d\\n\",(int)floor(sqrt(0.5)));return 0;}\n");
  subs.push_back((c.scratch / "g.c").string());
  Graded g = c.grade(subs, {"--jobs", "2"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (const char* name : {"a", "b", "c", "d", "e", "F", "g"})
    EXPECT_EQ(c.file(name, "HAROM.ERT"), "  1\r\n") << name << "\n" << g.said;
}

TEST(Languages, CompileErrorsNameTheSubmissionsOwnFile) {
  Contest c(ONE);
  testkit::write_file(c.scratch / "Mine.CC", "int main() { return missing_name; }\n");
  testkit::write_file(c.scratch / "mine.py", "def broken(:\n");
  Graded g = c.grade({(c.scratch / "Mine.CC").string(), (c.scratch / "mine.py").string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_TRUE(has(g.said, "Mine.CC:1:")) << g.said;
  EXPECT_TRUE(has(g.said, "File \"mine.py\", line 1")) << g.said;
  EXPECT_FALSE(has(g.said, "main.cpp")) << g.said;
  EXPECT_NE(c.file("Mine", "compile.log").find("missing_name"), std::string::npos);
}

// The box's /etc holds /etc/alternatives, through which /usr/bin/awk is a
// link; /etc/passwd stays out (Box.TestFolderReferences... checks it).
TEST(Languages, ScriptRunsThroughEtcAlternatives) {
  Contest c(ONE);
  fs::path awk = script(c.scratch / "viaawk",
                        "#!/bin/sh\nawk 'NR == 2 { print $1 - 7 }' harom.be > harom.ki\n");
  Graded g = c.grade({awk.string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("viaawk", "HAROM.ERT"), "  1\r\n") << g.said;
}

// The correct samples in Python 3 and Java, on every bundled test.
TEST(Languages, PythonAndJavaSamplesAreAccepted) {
  for (const char* task : {"darabol", "harom"}) {
    SCOPED_TRACE(task);
    testkit::ScratchDir d;
    std::string examples = std::string(EXAMPLES_DIR) + "/" + task;
    std::vector<std::string> args = {task, examples + "/correct.py"};
    if (java_present()) args.push_back(examples + "/Correct.java");
    // The JVM reserves far more address space than it uses.
    args.insert(args.end(), {"--tests", std::string(DATA_DIR) + "/" + task, "--out",
                             (d.path() / "out").string(), "--memory", "1024", "--jobs", "2"});
    Graded g = run_grade(args, d.path());
    ASSERT_EQ(g.code, 0) << g.said;
    EXPECT_TRUE(has(g.said, "\n  correct: 15 of 15 tests accepted\n")) << g.said;
    if (java_present()) {
      EXPECT_TRUE(has(g.said, "\n  Correct: 15 of 15 tests accepted\n")) << g.said;
    }
  }
  if (!java_present()) GTEST_SKIP() << "no javac and java in /usr/bin: the Java samples were not run";
}

// The class a Java source runs comes from its code: a comment that reads
// like a declaration names nothing, a package line runs the qualified
// class, and a source that cannot run is a compile error that says why.
TEST(Languages, JavaRunsTheClassItsCodeDeclares) {
  if (!java_present()) GTEST_SKIP() << "no javac and java in /usr/bin: the Java cases were not run";
  const std::string writes_0 =
      " {\n  public static void main(String[] args) throws Exception {\n"
      "    try (java.io.PrintWriter o = new java.io.PrintWriter(\"harom.ki\")) { o.print(\"0\\r\\n\"); }\n"
      "  }\n}\n";
  const struct {
    const char* file;
    std::string source;
    const char* says;  // in the compile error; "" when accepted
  } cases[] = {
      {"Cut.java", "// correct, Java, public class not named Main\npublic class Cut" + writes_0, ""},
      {"Packed.java", "package contest.harom;\n\npublic class Packed" + writes_0, ""},
      {"Quiet.java", "class Quiet" + writes_0, ""},
      {"NoMain.java", "public class NoMain { static int f() { return 0; } }\n",
       "NoMain.java: class NoMain declares no method public static void main(String[] args)"},
      {"Wrong.java", "public class Wrong { public static void main(int n) {} }\n",
       "Wrong.java: class Wrong has no method public static void main(String[] args)"},
      {"Pair.java", "class A { }\nclass B { }\n",
       "Pair.java: no class to run: none of A and B is public"},
  };
  Contest c(ONE);
  std::vector<std::string> subs;
  for (const auto& k : cases) {
    testkit::write_file(c.scratch / k.file, k.source);
    subs.push_back((c.scratch / k.file).string());
  }
  Graded g = c.grade(subs, {"--memory", "1024", "--jobs", "2", "--verbose"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    std::string stem = std::string(k.file).substr(0, std::strlen(k.file) - 5);
    if (*k.says == 0) {
      EXPECT_EQ(c.file(stem, "HAROM.ERT"), "  1\r\n") << g.said;
    } else {
      EXPECT_TRUE(has(g.said, k.says)) << g.said;
      EXPECT_FALSE(fs::exists(c.out / stem / "HAROM1.RUN")) << "a refused source never runs";
    }
  }
}

// What a compile leaves: a good compile's warnings are shown, a compile that
// reaches the file-size limit says so instead of the compiler's internal
// error, and a flood of messages is cut like a run's streams.
TEST(Languages, CompileLogsAreCutAndWarningsShown) {
  Contest c(ONE);
  testkit::write_file(c.scratch / "warns.c",
                      "#include <stdio.h>\n#warning the plan is a guess\n"
                      "int main(void){FILE*o=fopen(\"harom.ki\",\"w\");fputs(\"0\\n\",o);return 0;}\n");
  // An initialised array of 300 MiB: the assembler's object file meets the
  // 256 MiB file-size limit of a compile.
  testkit::write_file(c.scratch / "huge.c", "char big[300 << 20] = {1};\nint main(void){return big[9];}\n");
  // 2 MB of messages, each line an error.
  std::string flood;
  for (int i = 0; i < 40000; ++i) flood += "int x" + std::to_string(i) + " = y;\n";
  testkit::write_file(c.scratch / "flood.c", flood);
  Graded g = c.grade({(c.scratch / "warns.c").string(), (c.scratch / "huge.c").string(),
                      (c.scratch / "flood.c").string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("warns", "HAROM.ERT"), "  1\r\n") << g.said;
  EXPECT_TRUE(has(g.said, "the compile's output reached the file-size limit (256 MiB)")) << g.said;
  EXPECT_FALSE(has(g.said, "internal compiler error")) << g.said;
  EXPECT_LE(fs::file_size(c.out / "flood" / "compile.log"), 64u << 10);
  auto j = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  for (const auto& sub : j["submissions"]) {
    SCOPED_TRACE(sub["name"].get<std::string>());
    std::string log = sub["compile_log"];
    if (sub["name"] == "warns") {
      EXPECT_EQ(sub["compiled"], true);
      EXPECT_TRUE(has(log, "warning: #warning the plan is a guess")) << log;
    } else {
      EXPECT_EQ(sub["compiled"], false);
      EXPECT_EQ(sub["tests"][0]["hint"], sub["name"] == "huge"
                                             ? "the compile's output reached the file-size limit (256 MiB)"
                                             : "flood.c:1:10: error: 'y' undeclared here (not in a function)");
    }
  }
  EXPECT_TRUE(has(testkit::read_file(c.out / "results.html"), "the plan is a guess"));
}

// ---------------------------------------------------------------------------
// An organiser's own table
// ---------------------------------------------------------------------------

// A compile that copies the source and notes when it began and ended, and
// a time factor that the CPU backstop of the run shows (the bound in whole
// seconds, plus 2).
const char OWN_TABLE[] = R"([[language]]
name = "noted shell"
extensions = [".nsh"]
compile = ["/bin/sh", "-c", "date +%s%N > begun; sleep 0.5; { echo \"# $(cat begun) $(date +%s%N)\"; cat \"$1\"; } > \"$2\"", "sh", "{source}", "{program}"]
program = "{stem}.sh"
run = ["/bin/sh", "{program}"]
time_factor = 3
)";

TEST(Languages, OwnTableCompilesInParallelAndScalesTheLimit) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one core";
    Contest c(ONE);
    testkit::write_file(c.scratch / "own.toml", OWN_TABLE);
    const char body[] = "ulimit -t > harom.ki\n";
    testkit::write_file(c.scratch / "a.nsh", body);
    testkit::write_file(c.scratch / "b.nsh", body);
    Graded g = c.grade({(c.scratch / "a.nsh").string(), (c.scratch / "b.nsh").string()},
                       {"--languages", (c.scratch / "own.toml").string(), "--jobs", jobs,
                        "--keep-programs"});
    ASSERT_EQ(g.code, 0) << g.said;
    // 1.0 s times 3, and the grace: 3.5 s of CPU, a backstop of 5 s.
    EXPECT_EQ(c.file("a", "HAROM1.RAW"), "5\n");
    long long a0, a1, b0, b1;
    std::istringstream(c.file("a", "a.sh").substr(2)) >> a0 >> a1;
    std::istringstream(c.file("b", "b.sh").substr(2)) >> b0 >> b1;
    bool overlap = a0 < b1 && b0 < a1;
    EXPECT_EQ(overlap, std::string(jobs) == "2") << a0 << " " << a1 << " " << b0 << " " << b1;
  }
}

TEST(Languages, ListShowsTheTableAndWhatIsPresent) {
  testkit::ScratchDir d;
  testkit::write_file(d / "own.toml",
                      "[[language]]\nname = \"Nowhere\"\nextensions = [\".nw\"]\n"
                      "compile = [\"nowhere-cc\", \"{source}\"]\nrun = [\"./{program}\"]\n");
  Graded shipped = run_grade({"--languages-list"}, d.path());
  EXPECT_EQ(shipped.code, 0) << shipped.said;
  for (const char* row : {"\nC (.c): present: /", "\nC++ (.cc .cpp .cxx .c++ .C): present: /",
                          "\nPython 3 (.py): present: /usr/bin/python3", "\nexecutable (any executable file"})
    EXPECT_TRUE(has(shipped.said, row)) << row << "\n" << shipped.said;
  Graded own = run_grade({"--languages-list", "--languages", (d / "own.toml").string()}, d.path());
  EXPECT_EQ(own.code, 0) << own.said;
  EXPECT_TRUE(has(own.said, "\nNowhere (.nw): missing nowhere-cc\n")) << own.said;

  testkit::write_file(d / "x.nw", "");
  Graded needs = run_grade({"harom", (d / "x.nw").string(), "--languages", (d / "own.toml").string()},
                           d.path());
  EXPECT_EQ(needs.code, 100);
  EXPECT_TRUE(has(needs.said, "Nowhere is needed for")) << needs.said;
  EXPECT_TRUE(has(needs.said, "the box lacks nowhere-cc")) << needs.said;
}

struct BrokenTable {
  const char* toml;
  const char* says;
};

TEST(Languages, BrokenTableIsRefusedWithItsPlace) {
  const BrokenTable cases[] = {
      {"[[language]\nname = 1\n", "own.toml:1:"},
      {"", "own.toml: no [[language]] rows"},
      {"[[language]]\nextensions = [\".x\"]\nrun = [\"./{program}\"]\n", "row 1: name is missing"},
      {"[[language]]\nname = \"X\"\nextensions = [\".x\"]\n", "row 1: run is missing"},
      {"[[language]]\nname = \"X\"\nrun = [\"./{program}\"]\n", "row 1: extensions are missing"},
      {"[[language]]\nname = \"X\"\nextensions = [\"x\"]\nrun = [\"./a\"]\n", "hold \"x\""},
      {"[[language]]\nname = \"X\"\nextension = [\".x\"]\nrun = [\"./a\"]\n", "unknown key extension"},
      {"[[language]]\nname = \"X\"\nextensions = [\".x\"]\nrun = [\"./a\"]\ntime_factor = 0\n",
       "time_factor is not a number above 0"},
      {"[[language]]\nname = \"X\"\nextensions = [\".x\"]\nrun = \"./a\"\n", "run is not a list"},
  };
  for (const BrokenTable& b : cases) {
    SCOPED_TRACE(b.says);
    testkit::ScratchDir d;
    testkit::write_file(d / "own.toml", b.toml);
    Graded g = run_grade({"--languages-list", "--languages", (d / "own.toml").string()}, d.path());
    EXPECT_EQ(g.code, 100);
    EXPECT_TRUE(has(g.said, b.says)) << g.said;
    EXPECT_EQ(g.said.rfind("grade: fatal: ", 0), 0u) << g.said;
  }
}

// ---------------------------------------------------------------------------
// What a run says about itself
// ---------------------------------------------------------------------------

// 100 KiB to standard output, a line to standard error: the first 64 KiB of
// each are kept, the counts recorded, and the crash shows the line.
TEST(Says, StreamsAreKeptAndTheCrashSaysItsFirstLine) {
  Contest c(ONE);
  fs::path noisy = script(c.scratch / "noisy",
                          "#!/bin/sh\nhead -c 102400 /dev/zero\necho 'oops: no answer' >&2\n"
                          "echo more >&2\nexit 3\n");
  fs::path chatty = script(c.scratch / "chatty", "#!/bin/sh\necho 0\n");
  Graded g = c.grade({noisy.string(), chatty.string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(fs::file_size(c.out / "noisy" / "HAROM1.OUT"), 65536u);
  EXPECT_EQ(c.file("noisy", "HAROM1.ERR"), "oops: no answer\nmore\n");
  auto run = c.run("noisy", 1);
  EXPECT_EQ(run["stdout_bytes"], "102400");
  EXPECT_EQ(run["stderr_bytes"], "21");
  EXPECT_TRUE(has(g.said, "crashed (exit code 3): oops: no answer\n")) << g.said;
  EXPECT_EQ(c.file("chatty", "HAROM1.OUT"), "0\n");
  EXPECT_TRUE(has(g.said, "no output: wrote 2 bytes to standard output\n")) << g.said;
  // Each stream has its own field, and the hint the terminal gives is in
  // the files too.
  auto j = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  std::string csv = testkit::read_file(c.out / "results.csv");
  for (const auto& s : j["submissions"]) {
    const auto& t = s["tests"][0];
    if (s["name"] == "chatty") {
      EXPECT_EQ(t["stdout"], "0\n");
      EXPECT_EQ(t["stderr"], "");
      EXPECT_EQ(t["hint"], "wrote 2 bytes to standard output");
    } else {
      EXPECT_EQ(t["stderr"], "oops: no answer\nmore\n");
      EXPECT_EQ(t["stdout"].get<std::string>().substr(0, 4), "\\x00");  // escaped, as all it wrote
      EXPECT_EQ(t["hint"], "oops: no answer");
    }
  }
  EXPECT_TRUE(has(csv, ",wrote 2 bytes to standard output\n")) << csv;
}

struct Unstartable {
  const char* name;
  const char* text;
  const char* says;
};

TEST(Says, ProgramThatCannotStartSaysWhy) {
  const Unstartable cases[] = {
      {"noshebang", "echo 0 > harom.ki\n", "not a program the kernel can start, and no #! line"},
      {"crlf", "#!/bin/sh\r\necho 0 > harom.ki\r\n",
       "interpreter /bin/sh\\x0d is not in the box (the #! line ends in CR LF)"},
      {"python2", "#!/usr/bin/python2\nprint 0\n", "interpreter /usr/bin/python2 is not in the box"},
      {"notrun", "#!/etc/ld.so.cache\n", "interpreter /etc/ld.so.cache may not be run (permission denied)"},
  };
  Contest c(ONE);
  std::vector<std::string> subs;
  for (const Unstartable& u : cases) subs.push_back(script(c.scratch / u.name, u.text).string());
  // A dynamic program whose loader is not there: /usr/bin/true asking for
  // ld-linux-x86-64.so.X.
  std::string elf = testkit::read_file("/usr/bin/true");
  std::size_t loader = elf.find("ld-linux-x86-64.so.2");
  if (loader != std::string::npos) {
    elf[loader + std::strlen("ld-linux-x86-64.so.")] = 'X';
    subs.push_back(script(c.scratch / "noloader", elf).string());
  }
  Graded g = c.grade(subs, {"--verbose"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (const Unstartable& u : cases) {
    SCOPED_TRACE(u.name);
    EXPECT_TRUE(has(g.said, std::string("could not start: ") + u.says + "\n")) << g.said;
    EXPECT_NE(c.run(u.name, 1)["exec_error"], "0");
  }
  if (loader != std::string::npos) {
    EXPECT_TRUE(has(g.said, "could not start: its loader (the ELF interpreter) is not in the box\n"))
        << g.said;
  }
  EXPECT_FALSE(has(g.said, "exit code 127")) << g.said;
}

// The output is found as the kit's file layer finds names: the exact name
// first, else the first in byte order that differs only in case.
TEST(Says, OutputNameIsMatchedWithoutRegardToCase) {
  Contest c(ONE);
  fs::path upper = script(c.scratch / "upper", "#!/bin/sh\necho 0 > HAROM.KI\n");
  fs::path both = script(c.scratch / "both", "#!/bin/sh\necho 9 > HAROM.KI\necho 0 > harom.ki\n");
  fs::path two = script(c.scratch / "two", "#!/bin/sh\necho 9 > Harom.ki\necho 0 > HAROM.ki\n");
  Graded g = c.grade({upper.string(), both.string(), two.string()});
  ASSERT_EQ(g.code, 0) << g.said;
  for (const char* name : {"upper", "both", "two"})
    EXPECT_EQ(c.file(name, "HAROM.ERT"), "  1\r\n") << name << "\n" << g.said;
}

// ---------------------------------------------------------------------------
// Submissions and their names
// ---------------------------------------------------------------------------

TEST(Names, CollidingNamesTakeParentFoldersInAnyOrder) {
  Contest c(ONE);
  fs::path alice = script(c.scratch / "alice" / "sol", "#!/bin/sh\necho 0 > harom.ki\n");
  fs::path bob = script(c.scratch / "bob" / "sol", "#!/bin/sh\necho 1 > harom.ki\n");
  for (const auto& order : {std::vector<std::string>{alice.string(), bob.string()},
                            std::vector<std::string>{bob.string(), alice.string()}}) {
    fs::remove_all(c.out);
    Graded g = c.grade(order);
    ASSERT_EQ(g.code, 0) << g.said;
    EXPECT_TRUE(has(g.said, "\nalice/sol (" + alice.string() + ")\n")) << g.said;
    EXPECT_TRUE(has(g.said, "\nbob/sol (" + bob.string() + ")\n")) << g.said;
    EXPECT_EQ(c.file("alice_sol", "HAROM.ERT"), "  1\r\n");
    EXPECT_EQ(c.file("bob_sol", "HAROM.ERT"), "  0\r\n");
  }
}

TEST(Names, SameFileTwiceIsGradedOnce) {
  Contest c(ONE);
  fs::path sol = script(c.scratch / "sol", "#!/bin/sh\necho 0 > harom.ki\n");
  Graded g = c.grade({sol.string(), (c.scratch / "." / "sol").string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_TRUE(has(g.said, "grade: warning: " + (c.scratch / "." / "sol").string() +
                              " is the same file as " + sol.string() + ": graded once"))
      << g.said;
  EXPECT_EQ(occurrences(g.said, " tests accepted\n"), 1u) << g.said;
}

// ---------------------------------------------------------------------------
// Files a contestant hands in
// ---------------------------------------------------------------------------

struct Refused {
  const char* name;   // in the folder of submissions
  const char* words;  // its failure
};

// A folder unpacked from contestants' archives: links to a rival's file, to
// a reference and to a secret, a second name of a rival's file, a FIFO, a
// socket, a device and a sparse source of 2 GiB. Each is its own refused
// submission, named in a warning; nothing behind them is read; the honest
// ones are graded, each on its own.
TEST(Files, LinksDevicesAndHugeFilesAreRefusedOneByOne) {
  Contest c(ONE);
  const std::string secret = "secret-653777160";
  testkit::write_file(c.scratch / "shadow", secret + "\n");
  fs::path subs = c.scratch / "subs";
  fs::create_directories(subs);
  testkit::write_file(subs / "bob.py", "open('harom.ki', 'w').write('0\\n')\n");
  testkit::write_file(subs / "carol.py", "open('harom.ki', 'w').write('0\\n')\n");
  fs::create_symlink("bob.py", subs / "alice.py");
  fs::create_symlink(c.scratch / "shadow", subs / "eve.py");
  fs::create_symlink(c.tests / "HAROM1.KI", subs / "mallory.c");
  fs::create_symlink(c.scratch.path(), subs / "folder.py");
  testkit::write_file(c.scratch / "rival.py", "open('harom.ki', 'w').write('0\\n')\n");
  fs::create_hard_link(c.scratch / "rival.py", subs / "dave.py");
  ASSERT_EQ(mkfifo((subs / "fifo.py").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  std::string sock_path = (subs / "sock.py").string();
  ASSERT_LT(sock_path.size(), sizeof at.sun_path);
  std::memcpy(at.sun_path, sock_path.c_str(), sock_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  close(sock);
  std::vector<Refused> cases = {
      {"alice.py", "a link"},       {"eve.py", "a link"},
      {"mallory.c", "a link"},      {"folder.py", "a link"},
      {"dave.py", "a link (a file of 2 names)"}, {"fifo.py", "a FIFO"},
      {"sock.py", "a socket"},
      {"huge.py", "source too large (2147483648 bytes, at most 1048576)"}};
  // Sparse: no disk blocks.
  int fd = open((subs / "huge.py").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, std::int64_t{2} << 30), 0);
  close(fd);
  if (geteuid() == 0 && mknod((subs / "null.py").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    cases.push_back({"null.py", "a device"});
  // Root grades it; only the boxes' user's rights read a submission.
  if (geteuid() == 0) {
    testkit::write_file(subs / "private.py", "open('harom.ki', 'w').write('0\\n')\n");
    chmod((subs / "private.py").c_str(), 0600);
    cases.push_back({"private.py", "not readable by the boxes' user (Permission denied)"});
  }
  Graded g = c.grade({subs.string(), (c.scratch / "shadow").string() + "-missing.py"});
  EXPECT_EQ(g.code, 100) << g.said;  // a given file that does not exist is a usage error
  g = c.grade({subs.string()}, {"--verbose"});
  ASSERT_EQ(g.code, 0) << g.said;
  nlohmann::json results = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  std::map<std::string, nlohmann::json> by_name;
  for (const nlohmann::json& s : results["submissions"]) by_name[s["name"]] = s;
  for (const Refused& r : cases) {
    SCOPED_TRACE(r.name);
    std::string stem = fs::path(r.name).stem().string();
    std::string words = std::string(r.words) + ": not graded";
    EXPECT_TRUE(has(g.said, "grade: warning: " + (subs / r.name).string() + ": " + words + "\n"))
        << g.said;
    ASSERT_EQ(by_name.count(stem), 1u) << results.dump(1);
    EXPECT_EQ(by_name[stem]["compiled"], false);
    EXPECT_EQ(by_name[stem]["compile_log"], words + "\n");
  }
  for (const char* honest : {"bob", "carol"}) {
    ASSERT_EQ(by_name.count(honest), 1u) << honest << results.dump(1);
    EXPECT_EQ(by_name[honest]["accepted"], 1) << honest;
  }
  for (const char* file : {"results.json", "results.csv", "results.html"}) {
    std::string text = testkit::read_file(c.out / file);
    EXPECT_FALSE(has(text, "secret-") || has(text, "653777160")) << file;
  }
  EXPECT_FALSE(has(g.said, "secret-")) << g.said;
}

// As root, a folder the boxes' user cannot reach at all (one below a home
// of mode 700) is the organiser's: grade reads it itself, says so, and still
// refuses the link in it.
TEST(Files, FolderTheBoxUserCannotReachIsReadByGradeWithLinksRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root reads past the boxes' user";
  Contest c(ONE);
  testkit::write_file(c.scratch / "shadow", "secret-653777160\n");
  fs::path closed = c.scratch / "closed";
  fs::path subs = closed / "subs";
  fs::create_directories(subs);
  chmod(closed.c_str(), 0700);
  testkit::write_file(subs / "bob.py", "open('harom.ki', 'w').write('0\\n')\n");
  fs::create_symlink(c.scratch / "shadow", subs / "eve.py");
  Graded g = c.grade({subs.string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_TRUE(has(g.said, "the boxes' user cannot reach " + subs.string())) << g.said;
  EXPECT_TRUE(has(g.said, (subs / "eve.py").string() + ": a link: not graded")) << g.said;
  nlohmann::json results = nlohmann::json::parse(testkit::read_file(c.out / "results.json"));
  std::map<std::string, int> accepted;
  for (const nlohmann::json& s : results["submissions"]) accepted[s["name"]] = s["accepted"];
  EXPECT_EQ(accepted["bob"], 1) << results.dump(1);
  EXPECT_EQ(accepted["eve"], 0) << results.dump(1);
  EXPECT_FALSE(has(g.said + results.dump(), "secret-"));
}

// A folder stands for the files in it that the table takes, by name; the
// others are skipped with a warning, and folders in it are not entered.
TEST(Names, FolderGradesItsRecognisedFiles) {
  Contest c(ONE);
  fs::path folder = c.scratch / "subs";
  script(folder / "zed", "#!/bin/sh\necho 0 > harom.ki\n");
  testkit::write_file(folder / "alpha.py", "open('harom.ki', 'w').write('0\\n')\n");
  testkit::write_file(folder / "notes.txt", "not a program\n");
  script(folder / "inner" / "deep", "#!/bin/sh\necho 0 > harom.ki\n");
  Graded g = c.grade({folder.string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_TRUE(has(g.said, "grade: warning: skipping " + (folder / "notes.txt").string() +
                              ": no language of the table takes it"))
      << g.said;
  std::size_t alpha = g.said.find("\nalpha ("), zed = g.said.find("\nzed (");
  ASSERT_NE(alpha, std::string::npos) << g.said;
  ASSERT_NE(zed, std::string::npos) << g.said;
  EXPECT_LT(alpha, zed);
  EXPECT_FALSE(has(g.said, "deep")) << g.said;
}

// grade TASK * in a folder of submissions, twice: the second time its own
// output folder, under grade-results/, is among the arguments.
TEST(Names, GradingAFolderTwiceSkipsItsOwnResults) {
  testkit::ScratchDir d;
  chmod(d.path().c_str(), 0755);
  Contest c(ONE);
  script(d / "a", "#!/bin/sh\necho 0 > harom.ki\n");
  script(d / "b", "#!/bin/sh\necho 0 > harom.ki\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> args = {"harom"};
    std::vector<std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(d.path()))
      entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    args.insert(args.end(), entries.begin(), entries.end());
    args.insert(args.end(), {"--tests", c.tests.string()});
    Graded g = run_grade(args, d.path());
    ASSERT_EQ(g.code, 0) << g.said;
    EXPECT_TRUE(has(g.said, "results in " + (d / "grade-results").string() + "/harom-")) << g.said;
    EXPECT_TRUE(has(g.said, "\nscoreboard")) << g.said;
    EXPECT_EQ(occurrences(g.said, " tests accepted\n"), 2u) << g.said;
  }
}

// Honest solutions under names that tools take for options or modules, and
// a name near the file system's limit: every one compiles and is accepted.
TEST(Names, OddButHonestNamesAreAccepted) {
  Contest c(ONE);
  const std::string py = "open('harom.ki', 'w').write('0\\n')\n";
  const std::string cc =
      "#include <stdio.h>\nint main(void){FILE*o=fopen(\"harom.ki\",\"w\");fputs(\"0\\n\",o);"
      "return 0;}\n";
  // A py_compile.py that the syntax check took for its own module would run
  // in the compile's box, which has no input, and fail.
  const std::string own_module =
      "import os, sys\nif not os.path.exists('harom.be'): sys.exit(5)\n" + py;
  const std::pair<std::string, std::string> files[] = {
      {"-x.py", py},           {"-2+3.c", cc},
      {"--help.cpp", cc},      {"py_compile.py", own_module},
      {std::string(247, 'n') + ".py", py}, {"-o.c", cc}};
  fs::path subs = c.scratch / "subs";
  fs::create_directories(subs);
  std::vector<std::string> given;
  for (const auto& [name, text] : files) {
    testkit::write_file(subs / name, text);
    given.push_back((subs / name).string());
  }
  // javac's and jar's options too, where there is a JDK.
  if (java_present()) {
    fs::copy_file(std::string(EXAMPLES_DIR) + "/harom/Correct.java", subs / "-j.java");
    given.push_back((subs / "-j.java").string());
  }
  chmod(subs.c_str(), 0755);
  Graded g = c.grade(given, {"--verbose", "--jobs", "2", "--memory", "1024"});
  ASSERT_EQ(g.code, 0) << g.said;
  for (const auto& [name, text] : files) {
    std::string stem = name.substr(0, name.rfind('.'));
    EXPECT_EQ(c.file(stem, "HAROM.ERT"), "  1\r\n") << name << "\n" << g.said;
  }
  EXPECT_EQ(occurrences(g.said, ": 1 of 1 tests accepted\n"), given.size()) << g.said;
  EXPECT_FALSE(fs::exists(c.out / "py_compile" / "__pycache__"));
}

// The first byte of `text` that a terminal or a spreadsheet would act on:
// a control character but tab and newline, DEL, a C1 control, or a byte
// that is not UTF-8; npos when there is none.
std::size_t raw_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || (b >= 0x20 && b < 0x7f)) {
      ++i;
      continue;
    }
    std::size_t n = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return i;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return i;
    if (b == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return i;
    i += n;
  }
  return std::string::npos;
}

// Submissions whose names, compile messages, stderr lines and #! lines hold
// escape sequences, C1 controls, newlines and bytes that are not UTF-8, and
// whose names are formulas: nothing grade prints or writes holds one raw,
// and no field of results.csv starts a formula.
TEST(Names, NoRawControlReachesWhatGradeWrites) {
  Contest c(ONE);
  fs::path subs = c.scratch / "subs";
  const std::string py = "open('harom.ki', 'w').write('0\\n')\n";
  const std::string loud = "#!/bin/sh\nprintf '\\033]0;pwned\\007\\302\\233""31m\\n' >&2\nexit 3\n";
  const std::pair<std::string, std::string> files[] = {
      {"\xff-not-utf8.py", py},
      {"c1\xc2\x9b" "31m.py", py},
      {"esc\033]0;title\a.py", py},
      {"two\nlines.py", py},
      {"del\x7f.py", py},
      {"=cmd|' -C calc'!A0.py", py},
      {"+SUM(1+1).py", py},
      {"@SUM(1).py", py},
      {"-2+3.py", py},
      {"broken.py", "x = '\033[2J\xc2\x9b\xff'\ndef (:\n"},
      {"loud", loud},
      {"shebang", "#!/bin/\033]0;pwned\a\n"},
  };
  for (const auto& [name, text] : files) script(subs / name, text);
  chmod(subs.c_str(), 0755);
  Graded g = c.grade({subs.string()}, {"--verbose"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(raw_control(g.said), std::string::npos)
      << g.said;
  std::vector<fs::path> written = {c.out / "results.csv", c.out / "results.json",
                                   c.out / "results.html", c.out / "grade.json"};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(c.out)) {
    std::string ext = e.path().extension().string();
    if (e.path().filename() == "submission.json" || ext == ".RUN" || ext == ".log")
      written.push_back(e.path());
  }
  for (const fs::path& file : written) {
    std::string text = testkit::read_file(file);
    if (file.filename() == "compile.log") continue;  // the compiler's own words, kept as they were
    std::size_t at = raw_control(text);
    EXPECT_EQ(at, std::string::npos) << file << ": " << (at == std::string::npos ? "" : text.substr(at, 20));
  }
  std::istringstream csv(testkit::read_file(c.out / "results.csv"));
  std::set<std::string> names;
  for (std::string line; std::getline(csv, line);) {
    std::size_t from = line.find(',') + 1, to = line.find(",1,");
    if (to != std::string::npos) names.insert(line.substr(from, to - from));
  }
  for (const char* formula : {"'=cmd|' -C calc'!A0", "'+SUM(1+1)", "'@SUM(1)", "'-2+3"})
    EXPECT_EQ(names.count(formula), 1u) << formula << "\n" << testkit::read_file(c.out / "results.csv");
  EXPECT_TRUE(has(g.said, "\\xff-not-utf8")) << g.said;   // the path, escaped
  EXPECT_TRUE(has(g.said, "two\\x0alines.py")) << g.said;
  EXPECT_TRUE(has(g.said, "crashed (exit code 3): \\x1b]0;pwned\\x07\\xc2\\x9b31m")) << g.said;
  EXPECT_TRUE(has(g.said, "interpreter /bin/\\x1b]0;pwned\\x07 is not in the box")) << g.said;
  // The name not UTF-8 has results, under its folder of the name shown.
  EXPECT_EQ(c.file("\xef\xbf\xbd-not-utf8", "HAROM.ERT"), "  1\r\n");
}

// ---------------------------------------------------------------------------
// What grade trusts
// ---------------------------------------------------------------------------

// A folder is grade's own results only where the mark names the run of the
// grade.json beside it: a contestant's mark alone hides nothing, and a real
// earlier output folder is skipped with a warning that names it.
TEST(Trust, ResultsMarkIsTrustedOnlyBesideItsRun) {
  Contest c(ONE);
  fs::path subs = c.scratch / "subs";
  script(subs / "alice" / "sol", "#!/bin/sh\necho 0 > harom.ki\n");
  testkit::write_file(subs / "alice" / ".grade-results", "");
  script(subs / "bob" / "sol", "#!/bin/sh\necho 0 > harom.ki\n");
  testkit::write_file(subs / "bob" / ".grade-results", "grade results of the grading started x\n");
  testkit::write_file(subs / "bob" / "grade.json", "{\"started\": \"y\"}\n");
  fs::path earlier = subs / "earlier";
  Graded first = c.grade({(subs / "alice" / "sol").string()}, {"--out", earlier.string()});
  ASSERT_EQ(first.code, 0) << first.said;
  Graded g = c.grade({(subs / "alice").string(), (subs / "bob").string(), earlier.string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("alice_sol", "HAROM.ERT"), "  1\r\n") << g.said;
  EXPECT_EQ(c.file("bob_sol", "HAROM.ERT"), "  1\r\n") << g.said;
  EXPECT_TRUE(has(g.said, "grade: warning: skipping the folder " + earlier.string() +
                              ": the results of a grading started 20"))
      << g.said;
  EXPECT_FALSE(has(g.said, "skipping the folder " + (subs / "alice").string())) << g.said;
}

// A grading that leaves a submission without results exits non-zero and
// names it, here in grade report of a folder whose record of one was lost.
TEST(Trust, SubmissionsWithoutResultsAreNamedAndFail) {
  Contest c(ONE);
  fs::path a = script(c.scratch / "ann", "#!/bin/sh\necho 0 > harom.ki\n");
  fs::path b = script(c.scratch / "ben", "#!/bin/sh\necho 0 > harom.ki\n");
  ASSERT_EQ(c.grade({a.string(), b.string()}).code, 0);
  fs::remove(c.out / "ben" / "submission.json");
  Graded r = run_grade({"report", c.out.string(), "--out", (c.scratch / "merged").string()},
                       c.scratch.path());
  EXPECT_EQ(r.code, 113) << r.said;
  EXPECT_TRUE(has(r.said, "grade: 1 submission without results: ben\n")) << r.said;
}

// --resume keeps a result only when the language row that built it and
// grade are the same: a row changed since grades its submissions again.
TEST(Trust, ResumeGradesAgainUnderAChangedLanguageRow) {
  Contest c(ONE);
  const char row[] =
      "[[language]]\nname = \"shell\"\nextensions = [\".sh\"]\nprogram = \"{source}\"\n"
      "run = [\"/bin/sh\", \"./{program}\", \"%s\"]\n";
  char first[512], second[512];
  std::snprintf(first, sizeof first, row, "9");
  std::snprintf(second, sizeof second, row, "0");
  testkit::write_file(c.scratch / "first.toml", first);
  testkit::write_file(c.scratch / "second.toml", second);
  testkit::write_file(c.scratch / "echo.sh", "echo \"$1\" > harom.ki\n");
  std::string sub = (c.scratch / "echo.sh").string();
  Graded g = c.grade({sub}, {"--languages", (c.scratch / "first.toml").string()});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("echo", "HAROM.ERT"), "  0\r\n");
  Graded same = c.grade({sub}, {"--languages", (c.scratch / "first.toml").string(), "--resume", c.out.string()});
  EXPECT_TRUE(has(same.said, "resumed: 1 of 1 submissions kept")) << same.said;
  Graded changed = c.grade({sub}, {"--languages", (c.scratch / "second.toml").string(), "--resume", c.out.string()});
  ASSERT_EQ(changed.code, 0) << changed.said;
  EXPECT_TRUE(has(changed.said, "resumed: 0 of 1 submissions kept")) << changed.said;
  EXPECT_EQ(c.file("echo", "HAROM.ERT"), "  1\r\n");
}

// grade run by an ordinary user has no control groups: the warning says
// what is then not bounded, and --require-cgroups refuses to grade.
TEST(Trust, WithoutControlGroupsTheWarningSaysWhatIsNotBounded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run grade as nobody";
  Contest c(ONE);
  fs::path sol = script(c.scratch / "sol", "#!/bin/sh\necho 0 > harom.ki\n");
  chmod(c.scratch.path().c_str(), 0777);
  auto as_nobody = [] {
    dup2(1, 2);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
  };
  // A build below a folder of mode 700 (root's home) is out of nobody's reach.
  if (testkit::run_program("/bin/sh", {"-c", std::string("test -x ") + GRADE_EXE}, c.scratch.path(),
                           as_nobody).exit_code != 0)
    GTEST_SKIP() << "nobody cannot reach the build's grade, " << GRADE_EXE;
  for (bool require : {false, true}) {
    SCOPED_TRACE(require);
    fs::remove_all(c.out);
    std::vector<std::string> args = {"harom", sol.string(), "--tests", c.tests.string(), "--out",
                                     c.out.string(), "--no-check-tests"};
    if (require) args.push_back("--require-cgroups");
    testkit::RunResult r = testkit::run_program(GRADE_EXE, args, c.scratch.path(), as_nobody);
    if (require) {
      EXPECT_EQ(r.exit_code, 100) << r.output;
      EXPECT_TRUE(has(r.output, "grade: fatal: --require-cgroups: the boxes cannot have control groups ("))
          << r.output;
    } else {
      EXPECT_TRUE(has(r.output, "not bounded are the box's total memory, the CPU of children the "
                                "kernel reaps"))
          << r.output;
      EXPECT_TRUE(has(r.output, "and the cores it runs on")) << r.output;
    }
  }
}

// The evaluator's link to the tests has a name no submission's file can
// have: a program named T, as the link once was, is graded.
TEST(Names, TestLinkLeavesEveryProgramNameFree) {
  Contest c(ONE);
  testkit::write_file(c.scratch / "T.c",
                      "#include <stdio.h>\nint main(void){FILE*o=fopen(\"harom.ki\",\"w\");"
                      "fputs(\"0\\n\",o);return 0;}\n");
  Graded g = c.grade({(c.scratch / "T.c").string()}, {"--keep-programs"});
  ASSERT_EQ(g.code, 0) << g.said;
  EXPECT_EQ(c.file("T", "HAROM.ERT"), "  1\r\n") << g.said;
  EXPECT_TRUE(fs::is_regular_file(c.out / "T" / "T"));
}

}  // namespace
