// The small rules of the border, on their edge cases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>

#include "fail.h"
#include "report/report.h"
#include "run/pool.h"
#include "run/run.h"
#include "testkit.h"

namespace {

// The result of find_task is dereferenced unchecked, so the name has to be one it knows; the tests
// below pass "harom" and "darabol".
const Task& task_named(const char* name) { return *find_task(name); }

TEST(LineEnds, InputLosesTheCrOfEachCrLf) {
  // A CR goes only when an LF follows it directly. In "\r\r\n" the first CR is followed by another
  // CR and stays, the second is dropped, and the result "\r\n" is not processed again. A CR at the
  // very end of the text has no LF after it and stays too.
  const std::pair<const char*, const char*> cases[] = {
      {"1\r\n2\r\n", "1\n2\n"}, {"1\r2\r\n", "1\r2\n"}, {"\r\r\n", "\r\n"},
      {"no end", "no end"},     {"end\r", "end\r"},     {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(input_for_contestant(in), out) << in;
}

TEST(LineEnds, OutputGetsACrBeforeEachLoneLf) {
  // An LF that already has its CR must not get a second one. In "\r\r\n\n" the first LF is left
  // alone and the second, which follows an LF, gains a CR. Text without a line end does not get
  // one added.
  const std::pair<const char*, const char*> cases[] = {
      {"5\n", "5\r\n"},     {"5\r\n", "5\r\n"}, {"\n\n", "\r\n\r\n"},
      {"a\r\nb\n", "a\r\nb\r\n"}, {"5", "5"},   {"\r\r\n\n", "\r\r\n\r\n"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(output_for_evaluator(in), out) << in;
}

TEST(Stopwatch, TimeIsTenthsRoundedUp) {
  // One tenth is 100000 microseconds. A single microsecond counts as a whole tenth, and 100001
  // passes the first tenth and gives 2, while exact multiples are not pushed up: 1000000 gives 10,
  // the same as 999999.
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0}, {1, 1}, {100000, 1}, {100001, 2}, {999999, 10}, {1000000, 10},
  };
  for (auto [us, tenths] : cases) EXPECT_EQ(tenths_rounded_up(us), tenths) << us;
}

TEST(Stopwatch, StatusIsStopExitOrSignal) {
  BoxResult exited;
  exited.exited = true;
  exited.exit_code = 3;
  BoxResult signalled;
  signalled.signal = 11;
  // Copied from the signalled result, so it carries both signal 11 and a stop. The expected -1
  // shows that the stop outranks the signal; a plain signal is shifted by 256, so that 267 cannot
  // be taken for an exit code, which lies between 0 and 255.
  BoxResult stopped = signalled;
  stopped.stopped = Stop::wall;
  EXPECT_EQ(stopwatch_status(exited), 3);
  EXPECT_EQ(stopwatch_status(signalled), 256 + 11);
  EXPECT_EQ(stopwatch_status(stopped), -1);
}

// A table of two rows with the shipped rows' endings.
std::vector<Language> two_languages() {
  // ".c" and ".C" belong to different rows and differ only in case. The tests of names and of
  // endings depend on this, so folding the case here would take away what they check.
  Language c, cpp;
  c.name = "C";
  c.extensions = {".c"};
  cpp.name = "C++";
  cpp.extensions = {".cc", ".cpp", ".C"};
  return {c, cpp};
}

// The two lists run in parallel: names[i] is the name expected for paths[i], in the order the
// paths were given and not sorted.
struct Naming {
  std::vector<std::string> paths;
  std::vector<std::string> names;
};

TEST(Names, TakeParentFoldersOnlyWhereTheyCollide) {
  // A stem that is unique stands alone, as "other" does beside two colliding "sol" files.
  // Colliding ones take just as many parent folders as they need: one for /x/a and /y/b/c, two for
  // /a/x and /b/x. Names that differ in case, such as "sol" and "SOL", do not collide. Control
  // characters and a leading dot become "_", and a byte that is not valid UTF-8 becomes U+FFFD, so
  // the three bytes ed a0 80 give three of them.
  const Naming cases[] = {
      {{"/x/alice/sol.c", "/x/bob/sol.c"}, {"alice/sol", "bob/sol"}},
      {{"/x/bob/sol.c", "/x/alice/sol.c"}, {"bob/sol", "alice/sol"}},
      {{"/x/alice/sol.c", "/x/bob/sol.c", "/x/bob/other.c"}, {"alice/sol", "bob/sol", "other"}},
      {{"/a/x/sol.c", "/b/x/sol.c"}, {"a/x/sol", "b/x/sol"}},
      {{"/x/a/sol.c", "/y/b/c/sol.c"}, {"a/sol", "c/sol"}},
      // The same folder: only the extension tells them apart.
      {{"/x/sol.c", "/x/sol.cpp", "/y/SOL.CPP"}, {"sol.c", "sol.cpp", "SOL"}},
      {{"/x/Sol.C", "/x/sol.c"}, {"Sol", "sol"}},
      {{"/x/\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91.c"}, {"\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91"}},
      {{"/x/a\tb\x01.c", "/x/.hidden.c", "/x/..c"}, {"a_b_", "_hidden", "_"}},
      // Not UTF-8, C1 controls, a newline: the name is text a table can hold.
      {{"/x/\xff-not-utf8.c", "/x/c1\xc2\x9b" "31m.c", "/x/two\nlines.c", "/x/\xed\xa0\x80.c"},
       {"\xef\xbf\xbd-not-utf8", "c1_31m", "two_lines", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}},
      {{"/x/.a/sol.c", "/x/b/sol.c"}, {"_a/sol", "b/sol"}},
  };
  for (const Naming& n : cases) {
    SCOPED_TRACE(n.paths[0]);
    EXPECT_EQ(submission_names(n.paths, two_languages()), n.names);
  }
}

TEST(LanguageTable, EndingInItsExactCaseWinsThenAnyCase) {
  std::vector<Language> table = two_languages();
  // "a.c" and "a.C" each match a row exactly, so the exact pass has to come before the one that
  // ignores case; otherwise "a.C" would fall to the C row, which stands first. "a.Cc" matches no
  // row exactly and is found by the second pass. Only the last ending counts, and a name that is
  // nothing but ".c" has no ending.
  const std::pair<const char*, const char*> cases[] = {
      {"a.c", "C"}, {"a.C", "C++"}, {"A.CPP", "C++"}, {"a.Cc", "C++"}, {"a.cPp", "C++"},
      {"c", nullptr}, {".c", nullptr}, {"a.c.txt", nullptr},
  };
  for (auto [file, language] : cases) {
    // The folder does not exist, so the answer can come from the name alone and not from the
    // file's mode or contents.
    const Language* l = language_of(table, std::string("/nonexistent/") + file);
    // No match is a null pointer; both sides turn it into "none" so that they can be compared and
    // printed as text.
    EXPECT_EQ(l ? l->name : "none", language ? language : "none") << file;
  }
}

// The test set is read once: the hash and the check take the bytes of that
// read, so a file changed on disk afterwards changes neither.
TEST(TestSet, OneReadServesTheHashAndTheCheck) {
  testkit::ScratchDir d;
  testkit::write_file(d / "HAROM1.BE", "3\r\n1 2 3\r\n");
  testkit::write_file(d / "HAROM1.KI", "4\r\n");
  testkit::write_file(d / "HAROM2.BE", "3\r\n3 2 1\r\n");
  testkit::write_file(d / "HAROM2.KI", "5\r\n");
  Options o = default_options();
  o.task = find_task("harom");
  o.tests = d.path().string();
  o.out = (d / "out").string();
  o.check_tests = false;
  std::vector<TestCase> tests;
  RunError error;
  // ASSERT leaves the test on failure, which keeps tests[0] below from being indexed in an empty
  // vector.
  ASSERT_TRUE(read_tests(o, &tests, &error)) << error.message;
  std::string hash = test_set_hash(tests);
  // The hash covers the reference's bytes as they are on disk, CR LF included.
  EXPECT_EQ(tests[0].reference_hash, content_hash("4\r\n"));

  // From here the disk says 9 while the memory still says 4. The check has to report the old hash
  // and the answers 4 and 5; a second read inside it would show up as a 9 or as another hash.
  testkit::write_file(d / "HAROM1.KI", "9\r\n");
  TestSetCheck check;
  ASSERT_TRUE(check_test_set(o, tests, &check, &error)) << error.message;
  EXPECT_EQ(check.hash, hash);
  EXPECT_EQ(check.answers, (std::vector<std::int32_t>{4, 5}));
  // The counter-check: a fresh read does see the change. Without it a hash that ignored the
  // references would pass the comparison above.
  std::vector<TestCase> again;
  ASSERT_TRUE(read_tests(o, &again, &error)) << error.message;
  EXPECT_NE(test_set_hash(again), hash);
}

TEST(TestSet, AnIncompleteSetIsAUsageErrorAndAnUnreadableFileASystemOne) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // a name ending in "/" is a folder
    RunError::Kind kind;
    // A part of the message, not the whole: the scratch folder's path differs from run to run and
    // may stand in the message.
    const char* says;
  } cases[] = {
      {"a gap", {"HAROM1.BE", "HAROM1.KI", "HAROM3.BE", "HAROM3.KI"}, RunError::Kind::usage,
       "HAROM3.BE follows the missing HAROM2.BE"},
      {"no reference", {"HAROM1.BE"}, RunError::Kind::usage, "has no reference HAROM1.KI"},
      {"a folder for a reference", {"HAROM1.BE", "HAROM1.KI/"}, RunError::Kind::system,
       "HAROM1.KI: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ScratchDir d;
    for (std::string name : c.files) {
      // The slash only marks a folder in the table and is cut off before the folder is made. The
      // plain files all hold the same bytes, since the errors expected here come from which files
      // exist and whether they can be read.
      if (name.back() == '/') std::filesystem::create_directory(d / name.substr(0, name.size() - 1));
      else testkit::write_file(d / name, "1\r\n");
    }
    Options o = default_options();
    o.task = find_task("harom");
    o.tests = d.path().string();
    std::vector<TestCase> tests;
    RunError error;
    EXPECT_FALSE(read_tests(o, &tests, &error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

TEST(LanguageTable, ExecutableRowTakesAnExecuteBitOrAShebang) {
  testkit::ScratchDir d;
  Language exe;
  exe.name = "executable";
  exe.executable = true;
  // The executable row goes last, at index 2. The expectations compare addresses within this
  // vector, so it must not grow once language_of has returned a pointer into it.
  std::vector<Language> table = two_languages();
  table.push_back(exe);
  testkit::write_file(d / "script", "#!/bin/sh\n");
  // The literal is split because a hex escape takes every hex digit that follows: "\x7fELF" would
  // read the E as part of the number.
  testkit::write_file(d / "binary", "\x7f" "ELF");
  // This file has no #! line, so the execute bit is what makes it match, whereas "script" is given
  // its #! line and no chmod. "text" gets neither and has to match no row.
  chmod((d / "binary").c_str(), 0755);
  testkit::write_file(d / "text", "echo\n");
  EXPECT_EQ(language_of(table, (d / "script").string()), &table[2]);
  EXPECT_EQ(language_of(table, (d / "binary").string()), &table[2]);
  EXPECT_EQ(language_of(table, (d / "text").string()), nullptr);
}

TEST(LanguageTable, PlaceholdersAreFilledEverywhereInAWord) {
  Placeholders p{"Sol.java", "Sol", "Sol.jar", 512, "a.b.Sol"};
  EXPECT_EQ(expand("-XX:MaxRAM={memory}m", p), "-XX:MaxRAM=512m");
  EXPECT_EQ(expand("--main-class={class}", p), "--main-class=a.b.Sol");
  EXPECT_EQ(expand("{stem}:{source}>{program}", p), "Sol:Sol.java>Sol.jar");
  // An unknown name in braces and a brace that is never closed pass through unchanged, so a
  // command may contain braces of its own.
  EXPECT_EQ(expand("{unknown} {", p), "{unknown} {");
}

// The class a Java source runs is read from its code alone.
TEST(JavaClass, FoundInTheCodeNotInCommentsOrStrings) {
  // The common tail of most sources: a class body with a proper main, put after a header that ends
  // in the class's name.
  const char MAIN[] = " { public static void main(String[] args) {} }\n";
  // Braces inside strings, character literals and text blocks must not count, or the nesting would
  // be wrong for what follows: Helper's '{' would keep Cut from being seen at the top level. The
  // package is put before the name, as in contest.cut.Cut. Without a public class, the one that
  // has a main is taken, as Solve is beside Helper. A main inside Inner does not count for Cut.
  const struct {
    std::string source;
    const char* runs;  // "" when refused
    const char* says;  // the start of the reason
  } cases[] = {
      {"// correct, Java, public class not named Main\npublic class Cut" + std::string(MAIN), "Cut", ""},
      {"/* public class Wrong */ public final class Cut" + std::string(MAIN), "Cut", ""},
      {"class Helper { String s = \"public class Str {\"; char c = '{'; }\n"
       "public class Cut { static public void main(final String... a) throws Exception {} }\n",
       "Cut", ""},
      {"class Cut { String t = \"\"\"\n  public class Block { \"\"\"; public static void main(String[] a) {} }\n",
       "Cut", ""},
      {"package contest.cut; // package wrong;\nimport java.io.*;\npublic class Cut" + std::string(MAIN),
       "contest.cut.Cut", ""},
      {"@SuppressWarnings(\"unchecked\") public class Cut" + std::string(MAIN), "Cut", ""},
      {"class Helper { int f() { return 1; } }\nclass Solve" + std::string(MAIN), "Solve", ""},
      {"public enum Run { A; public static void main(String[] a) {} }\n", "Run", ""},
      {"public class Cut { class Inner { public static void main(String[] a) {} } }\n", "",
       "class Cut declares no method public static void main"},
      {"public class Cut { void main(String[] a) {} Object o = Cut.class; }\n", "",
       "class Cut declares no method public static void main"},
      {"class A { }\nclass B { }\n", "", "no class to run: none of A and B is public"},
      {"// class Main { public static void main(String[] a) {} }\n", "",
       "no class to run: the source declares no class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::string runs, why;
    bool ok = java_class(c.source, &runs, &why);
    // An empty expected class means a refusal, so the return value has to be true exactly when the
    // row names a class.
    EXPECT_EQ(ok, *c.runs != 0) << why;
    EXPECT_EQ(runs, c.runs);
    // rfind with position 0 can match only at the start, which makes it a prefix test. For rows
    // with an empty reason it holds for any text, so accepted sources put no condition on why.
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
  }
}

TEST(LanguageTable, ShippedTableReads) {
  std::vector<Language> table;
  RunError error;
  ASSERT_TRUE(read_languages(GRADE_LANGUAGES_FILE, &table, &error)) << error.message;
  std::vector<std::string> names;
  for (const Language& l : table) names.push_back(l.name);
  // The order is compared as well as the names, so moving a row of the shipped table fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"C", "C++", "Python 3", "Java", "executable"}));
  for (const Language& l : table) EXPECT_EQ(l.time_factor, 1) << l.name;
}

// ---------------------------------------------------------------------------
// The statements for contestants against what grade does
// ---------------------------------------------------------------------------

std::string words_joined(const std::vector<std::string>& words, const Placeholders& p) {
  std::string out;
  // The separator depends on what has been written so far, so the first word gets no blank before
  // it. The words "-o" and "{program}" with the program "sol" give "-o sol".
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + expand(w, p);
  return out;
}

// Each statement names the limits of grade's defaults and the commands of
// the shipped language table, for a source named sol.<ending>: the two
// cannot drift apart.
TEST(Statements, NameTheLimitsAndCommandsGradeUses) {
  std::vector<Language> table;
  RunError error;
  ASSERT_TRUE(read_languages(GRADE_LANGUAGES_FILE, &table, &error)) << error.message;
  const Options defaults = default_options();
  // The limit is kept in tenths of a second. A limit of 10 is written "1" and one of 15 "1.5": the
  // decimal is left out when it would be zero, and the statement has to use the same form.
  std::string seconds = std::to_string(defaults.limit / 10) +
                        (defaults.limit % 10 ? "." + std::to_string(defaults.limit % 10) : "");
  for (const char* task : {"darabol", "harom"}) {
    SCOPED_TRACE(task);
    std::string text = testkit::read_file(std::string(GRADE_TASK_STATEMENTS) + "/" + task + ".md");
    // Stops at a missing or empty statement, which would otherwise be reported once more for each
    // phrase looked for below.
    ASSERT_FALSE(text.empty());
    // Uses EXPECT rather than ASSERT, so one run lists all the phrases a statement lacks.
    auto says = [&](const std::string& part) {
      EXPECT_NE(text.find(part), std::string::npos) << task << ".md does not say: " << part;
    };
    says("| CPU time per test | " + seconds + " s |");
    says("| memory | " + std::to_string(defaults.memory_mib) + " MiB |");
    says("| largest file written | " + std::to_string(defaults.file_size_mib) + " MiB |");
    says(std::string("`") + task + ".be`");
    says(std::string("`") + task + ".ki`");
    for (const Language& l : table) {
      SCOPED_TRACE(l.name);
      // Commands are shown for the row's first ending only; a row without endings, such as one
      // matched by its execute bit, gets the bare name "sol".
      std::string source = "sol" + (l.extensions.empty() ? "" : l.extensions[0]);
      // Done in two steps because the row's program name is itself a template. It is expanded
      // while p.program is still empty, and the result is stored in p; only then can {program} in
      // the compile and run commands be filled in.
      Placeholders p{source, "sol", "", defaults.memory_mib};
      p.program = expand(l.program, p);
      for (const std::string& x : l.extensions) says("`" + x + "`");
      // A script's own lines are no command a contestant types.
      bool script = std::any_of(l.compile.begin(), l.compile.end(),
                                [](const std::string& w) { return w.find('\n') != std::string::npos; });
      if (!l.compile.empty() && !script)
        says("`" + words_joined(l.compile, p) + "`");
      says("`" + words_joined(l.run, p) + "`");
      if (!l.compile.empty())
        says("| compile | " + std::to_string(l.compile_seconds) + " s of CPU time and " +
             std::to_string(l.compile_memory_mib) + " MiB |");
      // The statement gives a single CPU limit for all languages, so a row with another factor
      // would make it untrue.
      EXPECT_EQ(l.time_factor, 1) << "the statements say the CPU limit is the same in every language";
    }
  }
}

// ---------------------------------------------------------------------------
// The test set check: grade's own reading of the tasks' input formats
// ---------------------------------------------------------------------------

struct InputCase {
  const char* task;
  const char* bytes;
  const char* says;  // "" when the input is within every range
};

TEST(InputCheck, EachInputIsWithinTheTasksRanges) {
  // In darabol the lengths start on the line after the count and may spread over several lines; in
  // harom each row starts on a new line and what is left of the row before is dropped, so "1 9 9"
  // gives row 1 just the 1. "$3" is a hexadecimal 3. The byte 1a ends the file, which leaves one
  // length of two. With LF alone the whole file is one line: the 4 is read as the count, the rest
  // is ignored, and no lengths remain.
  const InputCase cases[] = {
      {"darabol", "4\r\n5 3 3 2\r\n", ""},
      {"darabol", "4 5 3 3 2\r\n1\r\n1\r\n1 1\r\n", ""},  // the rest of line 1 is ignored
      {"darabol", "1\r\n65535\r\n", ""},
      {"darabol", "$3\r\n0 0 0\r\n", ""},
      {"darabol", "", "the file ends before the piece count"},
      {"darabol", "0\r\n", "line 1: the piece count 0 is outside 1 to 1000"},
      {"darabol", "1001\r\n", "the piece count 1001 is outside 1 to 1000"},
      {"darabol", "2\r\n7\r\n", "the file ends after 1 of 2 lengths"},
      {"darabol", "2\r\n70000 1\r\n", "line 2: a length 70000 is outside 0 to 65535"},
      {"darabol", "2\r\n5\r\n-1\r\n", "line 3: a length -1 is outside 0 to 65535"},
      {"darabol", "2\r\n5 x\r\n", "line 2: \"x\" is not a number"},
      {"darabol", "abc\r\n", "line 1: \"abc\" is not a number"},
      {"darabol", "4\n5 3 3 2\n", "after 0 of 4 lengths (its lines end in LF alone"},
      {"darabol", "2\r\n5\x1a 6\r\n", "the file ends after 1 of 2 lengths"},
      {"harom", "2\r\n1\r\n2 3\r\n", ""},
      {"harom", "2\r\n1 9 9\r\n2\r\n3\r\n", ""},  // a row may continue on the next line
      {"harom", "1\r\n255\r\n", ""},
      {"harom", "25\r\n", "line 1: the side length 25 is outside 1 to 24"},
      {"harom", "1\r\n", "the file ends in row 1 after 0 of its 1 numbers"},
      {"harom", "2\r\n1 5\r\n2\r\n", "the file ends in row 2 after 1 of its 2 numbers"},
      {"harom", "1\r\n256\r\n", "line 2: a number 256 is outside 0 to 255"},
      {"harom", "2\r\n1\r\n2 +\r\n", "line 3: \"+\" is not a number"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(std::string(c.task) + ": " + c.bytes);
    std::string said = task_named(c.task).check_input(c.bytes);
    // Input without faults needs an exact comparison: searching for an empty string succeeds in
    // any message, so find() would let a complaint through.
    if (*c.says == 0) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
  }
}

TEST(InputCheck, AReferenceHoldsOneNumberOnItsFirstLine) {
  struct Case {
    const char* bytes;
    const char* says;
    std::int32_t answer;
  };
  // Leading empty lines and blanks are skipped, and "-$10" is hexadecimal, hence -16. Lines after
  // the one with the number are not looked at, which lets a darabol reference carry its cutting
  // plan there.
  const Case cases[] = {
      {"26\r\n13 5\r\n8 3\r\n5 2\r\n", "", 26},
      {"\r\n  -$10 \r\n", "", -16},
      {"abc\r\n", "line 1: \"abc\" is not a number", 0},
      {"", "it holds no number", 0},
      {"5 6\r\n", "line 1 holds more than one number", 0},
      {"5\n6\n", "line 1 holds more than one number", 0},  // an LF alone is no line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::int32_t answer = 0;
    std::string said = check_reference(c.bytes, &answer);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // The search above holds for any message when the row expects none, so acceptance is checked
    // here exactly. The answer is compared only for accepted references; the 0 in the refused rows
    // is a filler.
    if (*c.says == 0) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(answer, c.answer);
    }
  }
}

// ---------------------------------------------------------------------------
// Verdicts, marks and hints
// ---------------------------------------------------------------------------

struct JudgeCase {
  const char* what;
  const char* task;
  // For harom the first flag alone decides, so {1, 0} is accepted. For darabol the first stands
  // for the cost and the second for the plan, and the same {1, 0} is only partial.
  int flags[2];
  int exit_code, signal;
  Stopped stop;
  std::int64_t output_bytes;  // -1: no output file
  const char* output;
  bool runtime_errors_fail;
  Verdict verdict;
  // What verdict_text returns, which can say more than the verdict: an accepted run with exit code
  // 1 reads "accepted, exit code 1".
  const char* text;  // verdict_text
  const char* hint;
  char letter;
};

TEST(Judge, FlagsDecideAndTheRunMarksOrHints) {
  // Without runtime_errors_fail, a run that earned its flag stays accepted after a bad exit, and
  // the lower-case 'a' marks it; with the setting, the same run becomes X or O. A crash that also
  // answered wrong keeps the hint about its answer. The numbers just past 32 bits, 2685658203 and
  // -2147483649, must be shown in full in the hint and not wrapped.
  const JudgeCase cases[] = {
      {"clean", "harom", {1, 0}, 0, 0, Stopped::none, 3, "20\r\n", false, Verdict::accepted, "accepted", "", 'A'},
      {"exit 1", "harom", {1, 0}, 1, 0, Stopped::none, 3, "20\r\n", false, Verdict::accepted,
       "accepted, exit code 1", "", 'a'},
      {"empty", "harom", {1, 0}, 0, 0, Stopped::none, 0, "", false, Verdict::accepted,
       "accepted, empty output", "", 'a'},
      {"exit 3, failing", "harom", {1, 0}, 3, 0, Stopped::none, 3, "20\r\n", true, Verdict::crashed,
       "crashed (exit code 3)", "", 'X'},
      {"SIGXFSZ", "harom", {1, 0}, 0, SIGXFSZ, Stopped::none, 9, "20\r\n", false, Verdict::accepted,
       "accepted, output limit", "", 'a'},
      {"SIGXFSZ, failing", "harom", {1, 0}, 0, SIGXFSZ, Stopped::none, 9, "20\r\n", true,
       Verdict::output_limit, "output limit", "", 'O'},
      {"wrong", "harom", {0, 0}, 0, 0, Stopped::none, 4, "17\r\n", false, Verdict::wrong_answer,
       "wrong answer", "answer 17, expected 20", 'W'},
      {"more", "harom", {0, 0}, 0, 0, Stopped::none, 6, "20 1\r\n", false, Verdict::wrong_answer,
       "wrong answer", "line 1 holds more than the answer", 'W'},
      {"not a number", "harom", {0, 0}, 0, 0, Stopped::none, 3, "x\r\n", false, Verdict::wrong_answer,
       "wrong answer", "line 1 is not a number", 'W'},
      {"empty, wrong", "harom", {0, 0}, 0, 0, Stopped::none, 0, "", false, Verdict::wrong_answer,
       "wrong answer", "empty output", 'W'},
      {"crash with output", "harom", {0, 0}, 0, 11, Stopped::none, 3, "9\r\n", false, Verdict::crashed,
       "crashed (signal 11)", "answer 9, expected 20", 'X'},
      {"cost", "darabol", {0, 0}, 0, 0, Stopped::none, 6, "2600\r\n", false, Verdict::wrong_answer,
       "wrong answer", "cost 2600, expected 20", 'W'},
      {"cost over 32 bits", "darabol", {0, 0}, 0, 0, Stopped::none, 12, "2685658203\r\n", false,
       Verdict::wrong_answer, "wrong answer",
       "cost 2685658203 is beyond what the cost can be (2147483647 at most)", 'W'},
      {"answer under 32 bits", "harom", {0, 0}, 0, 0, Stopped::none, 14, "-2147483649\r\n", false,
       Verdict::wrong_answer, "wrong answer",
       "answer -2147483649 is beyond what the answer can be (-2147483648 at least)", 'W'},
      {"plan", "darabol", {1, 0}, 0, 0, Stopped::none, 6, "20\r\n9 9\r\n", false, Verdict::partial,
       "cost right but plan wrong", "the cost is right, the cutting plan was refused", 'P'},
      {"no file", "darabol", {0, 0}, 0, 0, Stopped::none, -1, "", false, Verdict::no_output, "no output", "", 'N'},
      {"plan, exit 1", "darabol", {1, 0}, 1, 0, Stopped::none, 6, "20\r\n9 9\r\n", false,
       Verdict::partial, "cost right but plan wrong", "the cost is right, the cutting plan was refused", 'P'},
      // With --runtime-errors-fail a run that did not end well earns nothing,
      // whichever of its flags it earned: the four ways a program returns
      // other than 0.
      {"plan, exit 1, failing", "darabol", {1, 0}, 1, 0, Stopped::none, 6, "20\r\n9 9\r\n", true,
       Verdict::crashed, "crashed (exit code 1)", "", 'X'},
      {"both flags, abort, failing", "darabol", {1, 1}, 0, SIGABRT, Stopped::none, 6, "20\r\n", true,
       Verdict::crashed, "crashed (signal 6)", "", 'X'},
      {"plan, SIGXFSZ, failing", "darabol", {1, 0}, 0, SIGXFSZ, Stopped::none, 9, "20\r\n9 9\r\n", true,
       Verdict::output_limit, "output limit", "", 'O'},
      {"wrong, exit 2, failing", "harom", {0, 0}, 2, 0, Stopped::none, 4, "17\r\n", true,
       Verdict::crashed, "crashed (exit code 2)", "answer 17, expected 20", 'X'},
  };
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestOutcome t;
    t.test = 1;
    t.flags[0] = c.flags[0];
    t.flags[1] = c.flags[1];
    t.run.exit_code = c.exit_code;
    t.run.signal = c.signal;
    // Tells a missing file from an empty one: both have the output "", but -1 gives "no output"
    // and 0 gives an empty output.
    t.run.output_bytes = c.output_bytes;
    t.run.output_limit = c.signal == SIGXFSZ;
    Settings settings;
    settings.runtime_errors_fail = c.runtime_errors_fail;
    TestInfo info;
    // Every row is judged against 20, which is why an output of 17 gives "answer 17, expected 20".
    info.answer = 20;
    // The report is that of a run within its time, so the verdict is left to the flags and to how
    // the run ended.
    judge(task_named(c.task), settings, info, "Futasi ido:   0.10 mp", c.output, &t);
    EXPECT_EQ(t.verdict, c.verdict);
    EXPECT_EQ(verdict_text(task_named(c.task), t), c.text);
    EXPECT_EQ(t.hint, c.hint);
    EXPECT_EQ(verdict_mark(t), c.letter);
  }
}

// A crash's hint is the line that names the error, wherever the runtime
// puts it.
TEST(Judge, ACrashShowsTheLineThatNamesTheError) {
  // For a Python traceback the useful line is the last one; for a Java exception it is the first,
  // ahead of the stack frames; when the virtual machine fails to start it is the line after the
  // general notice. Other text gives its first line that is not empty. The hint carries no line
  // end, not even the CR of a CR LF.
  const std::pair<const char*, const char*> cases[] = {
      {"Traceback (most recent call last):\n  File \"sol.py\", line 3, in <module>\n    x = 1 / 0\n"
       "ZeroDivisionError: division by zero\n",
       "ZeroDivisionError: division by zero"},
      {"Error occurred during initialization of VM\r\nToo small maximum heap\r\n", "Too small maximum heap"},
      {"Exception in thread \"main\" java.lang.ArithmeticException: / by zero\n\tat Cut.main(Cut.java:3)\n",
       "Exception in thread \"main\" java.lang.ArithmeticException: / by zero"},
      {"\nsegfault ahead\nmore\n", "segfault ahead"},
      {"", ""},
  };
  for (auto [said, line] : cases) {
    SCOPED_TRACE(said);
    TestOutcome t;
    // A nonzero exit with no output file has to count as a crash, not as missing output, or the
    // program's message would not become the hint.
    t.run.exit_code = 1;
    t.run.output_bytes = -1;
    t.said = said;
    judge(task_named("harom"), Settings{}, TestInfo{}, "Futasi ido:   0.10 mp", "", &t);
    EXPECT_EQ(t.verdict, Verdict::crashed);
    EXPECT_EQ(t.hint, line);
  }
}

// The words the page shows beside a verdict are its hint, so CSV and JSON
// carry them too.
TEST(Judge, EveryVerdictsWordsAreItsHint) {
  // A program that never started has no time report and no output, so both are passed empty; the
  // start error becomes the hint word for word.
  TestOutcome unstarted;
  unstarted.run.exec_error = ENOEXEC;
  unstarted.run.start_error = "not a program the kernel can start, and no #! line";
  judge(task_named("harom"), Settings{}, TestInfo{}, "", "", &unstarted);
  EXPECT_EQ(unstarted.hint, "not a program the kernel can start, and no #! line");
  EXPECT_EQ(verdict_text(task_named("harom"), unstarted), "could not start");

  // The exit code stays 0 here, so the verdict is missing output and not a crash. The hint then
  // points to the 2 bytes that went to standard output instead of the file.
  TestOutcome chatty;
  chatty.run.output_bytes = -1;
  chatty.run.stdout_bytes = 2;
  judge(task_named("harom"), Settings{}, TestInfo{}, "Futasi ido:   0.10 mp", "", &chatty);
  EXPECT_EQ(chatty.verdict, Verdict::no_output);
  EXPECT_EQ(chatty.hint, "wrote 2 bytes to standard output");

  // The line with "error:" wins over the "In function" line before it. When no line has one, as in
  // the next case, the message itself is the hint, without its line end.
  EXPECT_EQ(compile_hint("sol.c: In function 'main':\nsol.c:3:5: error: 'x' undeclared\n"),
            "sol.c:3:5: error: 'x' undeclared");
  EXPECT_EQ(compile_hint("the compiler was stopped after 60 s\n"), "the compiler was stopped after 60 s");
}

TEST(Judge, TheTimeReportDecidesFirstAndTheStopIsNamed) {
  // The first two rows have the same report and differ only in the stop, so the stop must be what
  // separates S from C. The third run ended by itself and is over the limit by its report alone.
  const std::tuple<const char*, Stopped, const char*, char> cases[] = {
      {" Megszakitva, Idolimit tullepes miatt! ", Stopped::cpu, "stopped for time", 'S'},
      {" Megszakitva, Idolimit tullepes miatt! ", Stopped::wall, "stopped by the wall clock", 'C'},
      {"Futasi ido:   1.20 mp Idolimit tullepes! ", Stopped::none, "time limit", 'T'},
  };
  for (auto [report, stop, text, letter] : cases) {
    TestOutcome t;
    // The answer counts as right on purpose: if the flags were looked at first, these runs would
    // come out accepted.
    t.flags[0] = 1;
    t.run.stopped = stop;
    t.run.output_bytes = 2;
    judge(task_named("harom"), Settings{}, TestInfo{}, report, "0\r\n", &t);
    EXPECT_EQ(verdict_text(task_named("harom"), t), text);
    EXPECT_EQ(verdict_mark(t), letter);
  }
}

TEST(Judge, EachTaskHasItsOwnLegend) {
  auto has_p = [](const char* task) {
    // The mark is the first character of a legend line. P is the mark for a right cost with a
    // wrong plan, which harom cannot give since it has no plan.
    for (const std::string& line : legend(task_named(task)))
      if (line[0] == 'P') return true;
    return false;
  };
  EXPECT_TRUE(has_p("darabol"));
  EXPECT_FALSE(has_p("harom"));
}

TEST(Scoreboard, RankedByAcceptedThenNameSharingRanks) {
  std::vector<SubmissionOutcome> all(4);
  // The two with 3 accepted are given in reverse order of name, so leaving ties in the order they
  // came would fail.
  const std::pair<const char*, int> given[] = {{"dora", 3}, {"bea", 5}, {"cili", 3}, {"anna", 1}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i].name = given[i].first;
    all[i].accepted = given[i].second;
  }
  rank_submissions(all);
  // A shared rank uses up the places it covers: cili and dora are both 2, so anna is 4 and not 3.
  const std::tuple<const char*, int> ranked[] = {{"bea", 1}, {"cili", 2}, {"dora", 2}, {"anna", 4}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].name, std::get<0>(ranked[i]));
    EXPECT_EQ(all[i].rank, std::get<1>(ranked[i]));
  }
}

TEST(Printable, ControlCharactersAreShownAsText) {
  // Escaping goes byte by byte: the C1 character c2 9b becomes two escapes, while the letter c3 a9
  // is left whole. A tab is kept, but LF and CR are escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"plain\ttext", "plain\ttext"},
      {"a\nfake line", "a\\x0afake line"},  // a name cannot start a line of its own
      {"\033]52;c;aGk=\a", "\\x1b]52;c;aGk=\\x07"},
      {"\033[2J", "\\x1b[2J"},
      {"cr\rdel\x7f", "cr\\x0ddel\\x7f"},
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},    // C1 CSI in UTF-8
      {"\x9b", "\\x9b"},                      // a lone C1 byte
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 letters stay
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(printable(in), out) << in;
  // Unlike printable, this one keeps the LF as a line break and escapes the rest in the same way,
  // including a byte that is not UTF-8.
  EXPECT_EQ(printable_lines("one\x1b\ntwo\n\xff"), "one\\x1b\ntwo\n\\xff");
}

}  // namespace

// The worker pool: every job once, on the slots asked for; after a failure
// the runs stop and the compiles go on.
TEST(Pool, EveryJobOnceAndAFailureStopsOnlyWhereAsked) {
  for (int slots : {1, 4}) {
    // One counter per job, atomic because up to four workers run at once. The size is fixed at
    // construction, since atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> ran(50);
    std::atomic<int> highest_slot{0};
    std::string failure = run_pool(slots, ran.size(), AfterFailure::stop, [] { return true; },
                                   [&](int slot, std::size_t j) {
                                     ++ran[j];
                                     if (slot > highest_slot) highest_slot = slot;
                                     // An empty string means that the job succeeded; any other
                                     // text is its failure.
                                     return std::string();
                                   });
    EXPECT_EQ(failure, "");
    for (auto& r : ran) EXPECT_EQ(r, 1);
    // Slots are numbered from 0, so with 4 of them the highest seen is at most 3. A test that some
    // slot was reached would depend on timing, so only the upper bound is checked.
    EXPECT_LT(highest_slot, slots);
  }
  for (AfterFailure after : {AfterFailure::stop, AfterFailure::go_on}) {
    std::atomic<int> done{0};
    // One slot makes the order certain, so the counts are exact. With stop, jobs 0, 1 and 2 run
    // and the rest do not, giving 3. With go_on all 10 run and job 5 fails too, yet the failure
    // returned is still the first, "job 2".
    std::string failure = run_pool(1, 10, after, [] { return true; }, [&](int, std::size_t j) {
      ++done;
      return j == 2 || j == 5 ? "job " + std::to_string(j) : std::string();
    });
    EXPECT_EQ(failure, "job 2");
    EXPECT_EQ(done, after == AfterFailure::stop ? 3 : 10);
  }
}
