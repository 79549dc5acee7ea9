// The evaluation driver, run through the real evaluators: time reports,
// console messages, the result table, arguments and the order of operations.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <optional>

#include "evaluation_fixture.h"

using evaltest::Evaluation;
using evaltest::form_interrupted;
using evaltest::form_over;
using evaltest::form_within;
using evaltest::missing_output_line;

namespace {

// Row r of a result table from one flag per test.
std::string table_row(const std::vector<int>& flags) {
  std::string row;
  for (int f : flags) row += "  " + std::to_string(f);
  return row + "\r\n";
}

struct TestRow {
  std::int32_t time;
  std::int32_t status;
  std::optional<std::string> contestant;  // none: the runner left no output
  std::string report;                     // the time report line, without CR LF
  int flag;
};

// One harom_ert run over all 15 tests, limit 100, reference answer 5.
TEST(Driver, EachTestEndsInOneOfFourOutcomes) {
  const std::vector<TestRow> rows = {
      {5, -1, "5", form_interrupted(), 0},               // interrupted within the limit
      {123, 0, "5", form_over(" 12.30"), 0},             // over the limit
      {100, 0, "5", form_within(" 10.00"), 1},           // equal to the limit: checked
      {101, 0, "5", form_over(" 10.10"), 0},             // one tenth above
      {15, 1, "5", form_within("  1.50"), 1},            // status 1 ended by itself
      {0, -2, "5", form_within("  0.00"), 1},            // status -2 too
      {-5, 0, "5", form_within(" -0.50"), 1},            // negative time
      {7, 0, std::nullopt, form_within("  0.70"), 0},    // no contestant output
      {20, 0, "6\r\n", form_within("  2.00"), 0},        // checked, wrong answer
      {99999, -1, "5", form_interrupted(), 0},           // status -1 whatever the time
      {INT_MIN, 0, "5", form_within("-214748364.80"), 1},
      {50, INT_MAX, "5", form_within("  5.00"), 1},
      {1, 0, std::nullopt, form_within("  0.10"), 0},    // the run goes on after a missing one
      {10000, 0, "5", form_over("1000.00"), 0},
      {-1, 0, "5\r\n", form_within(" -0.10"), 1},
  };
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  std::string console;
  std::vector<int> flags;
  for (int t = 1; t <= 15; ++t) {
    const TestRow& row = rows[t - 1];
    ev.stopwatch(t, row.time, row.status);
    ev.reference_output(t, "5\r\n");
    if (row.contestant) ev.contestant_output(t, *row.contestant);
    else console += missing_output_line(evaltest::test_file("HAROM", t, ".KI"));
    flags.push_back(row.flag);
  }
  // A record longer than 8 bytes is read as its first 8; an old time report
  // is emptied before its line is written.
  testkit::write_file(ev.directory() / "HAROM3.STP", evaltest::stopwatch_record(100, 0) + "junk");
  testkit::write_file(ev.directory() / "HAROM5.IDO", std::string(300, 'x'));

  const auto result = ev.run(15, 100);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, console);
  for (int t = 1; t <= 15; ++t)
    EXPECT_EQ(ev.time_report(t), rows[t - 1].report + "\r\n") << "test " << t;
  EXPECT_EQ(ev.result_table(), table_row(flags));
}

// Any failure to open the contestant output is only the console message:
// here a directory stands where the file should be.
TEST(Driver, ContestantOutputThatDoesNotOpenIsOnlyReported) {
  Evaluation ev("DARABOL", DARABOL_ERT_EXE);
  for (int t = 1; t <= 2; ++t) {
    ev.stopwatch(t, 10, 0);
    ev.test_input(t, testkit::crlf_lines("1/7/"));
    ev.reference_output(t, testkit::crlf_lines("0/"));
  }
  std::filesystem::create_directory(ev.directory() / "DARABOL1.KI");
  ev.contestant_output(2, testkit::crlf_lines("0/"));
  const auto result = ev.run(2, 10);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, missing_output_line("DARABOL1.KI"));
  EXPECT_EQ(ev.time_report(1), form_within("  1.00") + "\r\n");
  EXPECT_EQ(ev.result_table(), "  0  1\r\n  0  1\r\n");
}

TEST(Driver, TimeFieldIsTenthsWithTwoDecimalsInSixColumns) {
  const std::vector<std::pair<std::int32_t, std::string>> rows = {
      {9, "  0.90"},       {-9, " -0.90"},       {10, "  1.00"},
      {-10, " -1.00"},     {9999, "999.90"},     {10000, "1000.00"},
      {123456, "12345.60"}, {INT_MAX, "214748364.70"}, {-99999, "-9999.90"},
  };
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int t = static_cast<int>(i) + 1;
    ev.stopwatch(t, rows[i].first, 0);
    ev.reference_output(t, "1\r\n");
    ev.contestant_output(t, "1\r\n");
  }
  const auto result = ev.run(static_cast<int>(rows.size()), INT_MAX);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(ev.time_report(static_cast<int>(i) + 1), form_within(rows[i].second) + "\r\n")
        << "time " << rows[i].first;
  EXPECT_EQ(ev.result_table(), table_row(std::vector<int>(rows.size(), 1)));
}

TEST(Driver, DarabolTableHasOneRowPerFlag) {
  Evaluation ev("DARABOL", DARABOL_ERT_EXE);
  const std::string reference = testkit::crlf_lines("26/13 5/8 3/5 2/");
  for (int t = 1; t <= 3; ++t) {
    ev.stopwatch(t, 10, 0);
    ev.test_input(t, testkit::crlf_lines("4/5 3 3 2/"));
    ev.reference_output(t, reference);
  }
  ev.contestant_output(1, reference);                                 // both checks
  ev.contestant_output(2, testkit::crlf_lines("26/13 4/9 3/6 3/"));  // cost only
  ev.contestant_output(3, testkit::crlf_lines("27/"));               // none
  const auto result = ev.run(3, 10);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ev.result_table(), "  1  1  0\r\n  1  0  0\r\n");
}

// Argument 2 is taken by parse_integer; what it does not accept counts as 0.
TEST(Driver, NoTestsGiveATableOfEmptyRows) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {"base", "0", "100"}, {"base", "abc", "100"}, {"base", "3x", "100"},
      {"base", "", "100"},  {"base"},               {},
  };
  for (const auto& [task, program, table] :
       {std::tuple{"HAROM", HAROM_ERT_EXE, "\r\n"}, {"DARABOL", DARABOL_ERT_EXE, "\r\n\r\n"}}) {
    for (const auto& arguments : argument_lists) {
      Evaluation ev(task, program);
      ev.stopwatch(1, 0, 0);
      const auto result = ev.run(arguments);
      const std::string label = std::string(task) + " with " + std::to_string(arguments.size()) +
                                " arguments, argument 2 '" + (arguments.size() > 1 ? arguments[1] : "") + "'";
      EXPECT_EQ(result.exit_code, 0) << label;
      EXPECT_EQ(result.output, "") << label;
      EXPECT_EQ(ev.result_table(), table) << label;
      EXPECT_FALSE(testkit::file_exists(ev.directory() / evaltest::test_file(task, 1, ".IDO"))) << label;
    }
  }
}

TEST(Driver, TestCountOutsideTheTablesStopsBeforeAnyFileIsOpened) {
  for (const std::string count : {"16", "-1", "65539", "65536", "2147483647", "-2147483648", "$10"}) {
    Evaluation ev("HAROM", HAROM_ERT_EXE);
    for (int t = 1; t <= 15; ++t) {
      ev.stopwatch(t, 0, 0);
      ev.contestant_output(t, "1\r\n");
      ev.reference_output(t, "1\r\n");
    }
    testkit::write_file(ev.directory() / "HAROM.ERT", "earlier table");
    const auto result = ev.run({"base", count, "100"});
    EXPECT_EQ(result.exit_code, 107) << count;
    EXPECT_TRUE(evaltest::is_run_time_stop(result.output, 107, "evalkit/run_evaluation.cpp"))
        << count << ": " << result.output;
    EXPECT_EQ(ev.result_table(), "earlier table") << count;
    EXPECT_FALSE(testkit::file_exists(ev.directory() / "HAROM1.IDO")) << count;
  }
}

// Without argument 3 the limit is 0: only runs of time 0 or less are checked.
TEST(Driver, MissingTimeLimitIsZero) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  const std::int32_t times[] = {0, 1, -3};
  for (int t = 1; t <= 3; ++t) {
    ev.stopwatch(t, times[t - 1], 0);
    ev.reference_output(t, "1\r\n");
    ev.contestant_output(t, "1\r\n");
  }
  const auto result = ev.run({"base", "3"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ev.time_report(1), form_within("  0.00") + "\r\n");
  EXPECT_EQ(ev.time_report(2), form_over("  0.10") + "\r\n");
  EXPECT_EQ(ev.time_report(3), form_within(" -0.30") + "\r\n");
  EXPECT_EQ(ev.result_table(), "  1  0  1\r\n");
}

// One "\\" is appended to argument 1 whatever it ends with.
TEST(Driver, BaseDirectoryIsArgumentOneAndABackslash) {
  struct Row {
    std::string argument;
    std::string folder;  // of the reference output, under the evaluation directory
  };
  const std::vector<Row> rows = {
      {"base", "base"},          {"base\\", "base"}, {"base\\\\", "base"},
      {"sub\\deep", "sub/deep"}, {".", "."},         {"", ""},
  };
  for (const auto& row : rows) {
    Evaluation ev("HAROM", HAROM_ERT_EXE);
    std::string argument = row.argument;
    if (argument.empty()) argument = ev.directory().string();  // an absolute path
    std::filesystem::create_directories(ev.directory() / row.folder);
    testkit::write_file(ev.directory() / row.folder / "HAROM1.KI", "8\r\n");
    ev.stopwatch(1, 5, 0);
    ev.contestant_output(1, "8\r\n");
    const auto result = ev.run({argument, "1", "10"});
    EXPECT_EQ(result.exit_code, 0) << argument << ": " << result.output;
    EXPECT_EQ(ev.result_table(), "  1\r\n") << argument;
  }
}

// An empty argument 1 makes the base directory "\", the root: the reference
// output is looked for there and is missing.
TEST(Driver, EmptyBaseDirectoryIsTheRoot) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  ev.stopwatch(1, 5, 0);
  ev.contestant_output(1, "8\r\n");
  const auto result = ev.run({"", "1", "10"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output, 2)) << result.output;
  bool exists = false;
  EXPECT_EQ(ev.time_report(1, &exists), "");
  EXPECT_TRUE(exists);
}

// Tests 10 to 15 are named by lower-case letters; a runner that wrote the
// upper-case name is served too.
TEST(Driver, TestsTenToFifteenUseLetters) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  for (int t = 1; t <= 15; ++t) {
    ev.reference_output(t, std::to_string(t) + "\r\n");
    if (t == 12) {
      testkit::write_file(ev.directory() / "HAROMC.STP", evaltest::stopwatch_record(12, 0));
      testkit::write_file(ev.directory() / "HAROMC.KI", "12\r\n");
    } else {
      ev.stopwatch(t, t, 0);
      ev.contestant_output(t, std::to_string(t) + "\r\n");
    }
  }
  const auto result = ev.run(15, 100);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ev.file("HAROMc.IDO"), form_within("  1.20") + "\r\n");
  EXPECT_EQ(ev.file("HAROMf.IDO"), form_within("  1.50") + "\r\n");
  EXPECT_EQ(ev.result_table(), table_row(std::vector<int>(15, 1)));
}

// ---------------------------------------------------------------------------
// Failures: each a run-time stop with its number; the earlier tests' reports
// are complete, the report of the test in progress is empty or missing, and
// an earlier result table is untouched.
// ---------------------------------------------------------------------------

enum class Report { missing, empty, kept_as_directory };

struct FailureRow {
  const char* what;
  std::function<void(Evaluation&)> arrange;  // on top of three good tests
  std::vector<std::string> arguments;        // empty: base, 3, 100
  int stop;
  const char* where;  // source file of the stop
  int failing_test;   // 4: after the last test
  Report report;      // of the failing test
};

void close_inherited_files() {
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
}

TEST(Driver, FailuresAreRunTimeStops) {
  const char* const RUN = "evalkit/run_evaluation.cpp";
  const std::vector<FailureRow> rows = {
      {"stopwatch record missing", [](Evaluation& ev) {
         std::filesystem::remove(ev.directory() / "HAROM2.STP"); }, {}, 2, RUN, 2, Report::missing},
      {"stopwatch record of 7 bytes", [](Evaluation& ev) {
         testkit::write_file(ev.directory() / "HAROM2.STP", evaltest::stopwatch_record(1, 0).substr(0, 7)); },
       {}, 100, RUN, 2, Report::missing},
      {"stopwatch record of 4 bytes", [](Evaluation& ev) {
         testkit::write_file(ev.directory() / "HAROM2.STP", evaltest::stopwatch_record(1, 0).substr(0, 4)); },
       {}, 100, RUN, 2, Report::missing},
      {"stopwatch record empty", [](Evaluation& ev) {
         testkit::write_file(ev.directory() / "HAROM2.STP", ""); }, {}, 100, RUN, 2, Report::missing},
      {"time report is a directory", [](Evaluation& ev) {
         std::filesystem::create_directory(ev.directory() / "HAROM2.IDO"); },
       {}, 5, RUN, 2, Report::kept_as_directory},
      {"reference output missing", [](Evaluation& ev) {
         std::filesystem::remove(ev.base() / "HAROM2.KI"); }, {}, 2, RUN, 2, Report::empty},
      {"base directory missing", [](Evaluation&) {}, {"nowhere", "3", "100"}, 3, RUN, 1, Report::empty},
      {"reference output malformed", [](Evaluation& ev) {
         ev.reference_output(2, "4x\r\n"); }, {}, 106, "harom_ert/answer_checker.cpp", 2, Report::empty},
      {"reference output out of range", [](Evaluation& ev) {
         ev.reference_output(2, "2147483648\r\n"); }, {}, 106, "harom_ert/answer_checker.cpp", 2, Report::empty},
      {"result table is a directory", [](Evaluation& ev) {
         std::filesystem::remove(ev.directory() / "HAROM.ERT");
         std::filesystem::create_directory(ev.directory() / "HAROM.ERT"); }, {}, 5, "evalkit/result_table.cpp", 4, Report::missing},
  };
  for (const auto& row : rows) {
    Evaluation ev("HAROM", HAROM_ERT_EXE);
    for (int t = 1; t <= 3; ++t) {
      ev.stopwatch(t, 15, 0);
      ev.contestant_output(t, "4\r\n");
      ev.reference_output(t, "4\r\n");
    }
    testkit::write_file(ev.directory() / "HAROM.ERT", "earlier table");
    row.arrange(ev);
    const auto result = ev.run(row.arguments.empty() ? std::vector<std::string>{"base", "3", "100"}
                                                     : row.arguments);
    EXPECT_EQ(result.exit_code, row.stop) << row.what;
    EXPECT_TRUE(evaltest::is_run_time_stop(result.output, row.stop, row.where))
        << row.what << ": " << result.output;
    for (int t = 1; t < row.failing_test && t <= 3; ++t)
      EXPECT_EQ(ev.time_report(t), form_within("  1.50") + "\r\n") << row.what << ", test " << t;
    if (row.failing_test <= 3) {
      const auto report = ev.directory() / evaltest::test_file("HAROM", row.failing_test, ".IDO");
      bool exists = false;
      const std::string bytes = testkit::read_file(report, &exists);
      switch (row.report) {
        case Report::missing: EXPECT_FALSE(testkit::file_exists(report)) << row.what; break;
        case Report::empty: EXPECT_TRUE(exists && bytes.empty()) << row.what; break;
        case Report::kept_as_directory: EXPECT_TRUE(std::filesystem::is_directory(report)) << row.what; break;
      }
      for (int t = row.failing_test + 1; t <= 3; ++t)
        EXPECT_FALSE(testkit::file_exists(ev.directory() / evaltest::test_file("HAROM", t, ".IDO")))
            << row.what;
      EXPECT_EQ(ev.result_table(), "earlier table") << row.what;
    }
  }
}

// A full disk: each file may grow to 10 bytes only, and SIGXFSZ is ignored so
// that the write comes back short or fails with EFBIG.
TEST(Driver, FullDiskWhileWritingATimeReportIsStop101) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  ev.stopwatch(1, 15, 0);
  ev.contestant_output(1, "4\r\n");
  ev.reference_output(1, "4\r\n");
  const auto result = ev.run(1, 100, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output, 101, "evalkit/run_evaluation.cpp")) << result.output;
  EXPECT_EQ(ev.time_report(1), (form_within("  1.50") + "\r\n").substr(0, 10));
  EXPECT_FALSE(testkit::file_exists(ev.directory() / "HAROM.ERT"));
}

// The time reports (23 bytes each) fit under the limit of 30 bytes, the two
// rows of 15 tests (94 bytes) do not.
TEST(Driver, FullDiskWhileWritingTheResultTableIsStop101) {
  Evaluation ev("DARABOL", DARABOL_ERT_EXE);
  std::string console;
  for (int t = 1; t <= 15; ++t) {
    ev.stopwatch(t, 15, 0);
    console += missing_output_line(evaltest::test_file("DARABOL", t, ".KI"));
  }
  const auto result = ev.run(15, 100, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{30, 30};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(result.exit_code, 101);
  ASSERT_EQ(result.output.compare(0, console.size(), console), 0) << result.output;
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output.substr(console.size()), 101, "evalkit/result_table.cpp"))
      << result.output;
  for (int t = 1; t <= 15; ++t) EXPECT_EQ(ev.time_report(t), form_within("  1.50") + "\r\n");
  EXPECT_EQ(ev.result_table(), (table_row(std::vector<int>(15, 0)) + table_row(std::vector<int>(15, 0))).substr(0, 30));
}

// Standard output on a full device: the console message cannot be written.
TEST(Driver, ConsoleMessageThatCannotBeWrittenIsAStop) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  ev.stopwatch(1, 15, 0);
  ev.contestant_output(1, "4\r\n");
  ev.reference_output(1, "4\r\n");
  ev.stopwatch(2, 15, 0);
  if (!testkit::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto result = ev.run(2, 100, [] {
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) dup2(full, STDOUT_FILENO);
  });
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(ev.time_report(1), form_within("  1.50") + "\r\n");
  bool exists = false;
  EXPECT_EQ(ev.time_report(2, &exists), "");
  EXPECT_TRUE(exists);
  EXPECT_FALSE(testkit::file_exists(ev.directory() / "HAROM.ERT"));
}

// ---------------------------------------------------------------------------
// Order of operations, shown by the number of files the evaluator may hold
// open at once (descriptors 0, 1 and 2 are taken).
// ---------------------------------------------------------------------------

std::function<void()> open_file_limit(rlim_t files) {
  return [files] {
    close_inherited_files();
    const rlimit limit{files, files};
    setrlimit(RLIMIT_NOFILE, &limit);
  };
}

// With room for one file the stopwatch record must be closed before the time
// report is created; the contestant output then cannot open, which is only
// a console message.
TEST(Driver, StopwatchRecordIsClosedBeforeTheTimeReportIsCreated) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  for (int t = 1; t <= 2; ++t) {
    ev.stopwatch(t, 15, 0);
    ev.contestant_output(t, "4\r\n");
    ev.reference_output(t, "4\r\n");
  }
  const auto result = ev.run(2, 100, open_file_limit(4));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, missing_output_line("HAROM1.KI") + missing_output_line("HAROM2.KI"));
  EXPECT_EQ(ev.time_report(2), form_within("  1.50") + "\r\n");
  EXPECT_EQ(ev.result_table(), "  0  0\r\n");
}

// With room for two files the contestant output opens and the reference
// output does not: stop 4. Opened the other way round, it would have been
// a console message.
TEST(Driver, ContestantOutputIsOpenedBeforeTheReferenceOutput) {
  Evaluation ev("HAROM", HAROM_ERT_EXE);
  ev.stopwatch(1, 15, 0);
  ev.contestant_output(1, "4\r\n");
  ev.reference_output(1, "4\r\n");
  const auto result = ev.run(1, 100, open_file_limit(5));
  EXPECT_EQ(result.exit_code, 4);
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output, 4, "evalkit/run_evaluation.cpp")) << result.output;
}

}  // namespace
