// The small rules of the border, on their edge cases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "fail.h"
#include "report/report.h"
#include "testkit.h"

namespace {

TEST(LineEnds, InputLosesTheCrOfEachCrLf) {
  const std::pair<const char*, const char*> cases[] = {
      {"1\r\n2\r\n", "1\n2\n"}, {"1\r2\r\n", "1\r2\n"}, {"\r\r\n", "\r\n"},
      {"no end", "no end"},     {"end\r", "end\r"},     {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(input_for_contestant(in), out) << in;
}

TEST(LineEnds, OutputGetsACrBeforeEachLoneLf) {
  const std::pair<const char*, const char*> cases[] = {
      {"5\n", "5\r\n"},     {"5\r\n", "5\r\n"}, {"\n\n", "\r\n\r\n"},
      {"a\r\nb\n", "a\r\nb\r\n"}, {"5", "5"},   {"\r\r\n\n", "\r\r\n\r\n"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(output_for_evaluator(in), out) << in;
}

TEST(Stopwatch, TimeIsTenthsRoundedUp) {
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
  BoxResult stopped = signalled;
  stopped.stopped = Stop::wall;
  EXPECT_EQ(stopwatch_status(exited), 3);
  EXPECT_EQ(stopwatch_status(signalled), 256 + 11);
  EXPECT_EQ(stopwatch_status(stopped), -1);
}

// A table of two rows with the shipped rows' endings.
std::vector<Language> two_languages() {
  Language c, cpp;
  c.name = "C";
  c.extensions = {".c"};
  cpp.name = "C++";
  cpp.extensions = {".cc", ".cpp", ".C"};
  return {c, cpp};
}

struct Naming {
  std::vector<std::string> paths;
  std::vector<std::string> names;
};

TEST(Names, TakeParentFoldersOnlyWhereTheyCollide) {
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
      {{"/x/.a/sol.c", "/x/b/sol.c"}, {"_a/sol", "b/sol"}},
  };
  for (const Naming& n : cases) {
    SCOPED_TRACE(n.paths[0]);
    EXPECT_EQ(submission_names(n.paths, two_languages()), n.names);
  }
}

TEST(LanguageTable, EndingInItsExactCaseWinsThenAnyCase) {
  std::vector<Language> table = two_languages();
  const std::pair<const char*, const char*> cases[] = {
      {"a.c", "C"}, {"a.C", "C++"}, {"A.CPP", "C++"}, {"a.Cc", "C++"}, {"a.cPp", "C++"},
      {"c", nullptr}, {".c", nullptr}, {"a.c.txt", nullptr},
  };
  for (auto [file, language] : cases) {
    const Language* l = language_of(table, std::string("/nonexistent/") + file);
    EXPECT_EQ(l ? l->name : "none", language ? language : "none") << file;
  }
}

TEST(LanguageTable, ExecutableRowTakesAnExecuteBitOrAShebang) {
  testkit::ScratchDir d;
  Language exe;
  exe.name = "executable";
  exe.executable = true;
  std::vector<Language> table = two_languages();
  table.push_back(exe);
  testkit::write_file(d / "script", "#!/bin/sh\n");
  testkit::write_file(d / "binary", "\x7f" "ELF");
  chmod((d / "binary").c_str(), 0755);
  testkit::write_file(d / "text", "echo\n");
  EXPECT_EQ(language_of(table, (d / "script").string()), &table[2]);
  EXPECT_EQ(language_of(table, (d / "binary").string()), &table[2]);
  EXPECT_EQ(language_of(table, (d / "text").string()), nullptr);
}

TEST(LanguageTable, PlaceholdersAreFilledEverywhereInAWord) {
  Placeholders p{"Sol.java", "Sol", "Sol.jar", 512};
  EXPECT_EQ(expand("-XX:MaxRAM={memory}m", p), "-XX:MaxRAM=512m");
  EXPECT_EQ(expand("{stem}:{source}>{program}", p), "Sol:Sol.java>Sol.jar");
  EXPECT_EQ(expand("{unknown} {", p), "{unknown} {");
}

TEST(LanguageTable, ShippedTableReads) {
  std::vector<Language> table;
  std::string error;
  ASSERT_TRUE(read_languages(GRADE_LANGUAGES_FILE, &table, &error)) << error;
  std::vector<std::string> names;
  for (const Language& l : table) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "C++", "Python 3", "Java", "executable"}));
  for (const Language& l : table) EXPECT_EQ(l.time_factor, 1) << l.name;
}

}  // namespace
