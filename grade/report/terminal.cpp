// The per-submission tables on the terminal, and the warnings that go with
// the scoreboard.
#include <cstdio>
#include <sstream>

#include "fail.h"
#include "report/report.h"

// Turns a judged Results into the text a person reads. Tables go to stdout, the lines about
// unfinished or misjudged submissions to stderr. show_results prints the tables, then the
// scoreboard, and flushes stdout before it asks for the warnings, which keeps the two streams in
// order. The value of report_unfinished becomes grade's exit code when the grading was not
// interrupted.
constexpr std::size_t TABLES_BY_DEFAULT = 3;

static void print_one(const Task& task, const SubmissionOutcome& s, bool colour) {
  // All but the verdict words come from the submission or its files:
  // control characters are shown as text, never sent to the terminal.
  std::printf("\n%s (%s)\n", printable(s.name).c_str(), printable(s.source).c_str());
  if (!s.compiled) {
    std::printf("  %s:\n", paint(colour, Verdict::compile_error, "compile error").c_str());
    std::istringstream lines(s.compile_log);
    for (std::string line; std::getline(lines, line);) std::printf("    %s\n", printable(line).c_str());
    std::printf("  %s: 0 of %zu tests accepted\n", printable(s.name).c_str(), s.tests.size());
    return;
  }
  // time: measured CPU seconds; official: the evaluator's time field, the
  // one held against the limit.
  std::printf("  test   time  official     memory  verdict\n");
  for (const TestOutcome& t : s.tests) {
    // The hint is escaped on its own and joined after painting: printable over the whole string
    // would also turn paint's colour codes into text.
    std::string verdict = paint(colour, t.verdict, verdict_text(task, t));
    if (!t.hint.empty()) verdict += ": " + printable(t.hint);
    // Tests count from 1, so test 1 shows TEST_CHARACTERS[0]. The verdict stands last and
    // unpadded, as colour codes would count towards a column's width.
    std::printf("  %4c %6s %9s %10s  %s\n", TEST_CHARACTERS[t.test - 1], cpu_seconds(t).c_str(),
                t.time_report.c_str(), memory_text(t).c_str(), verdict.c_str());
  }
  std::printf("  %s: %d of %zu tests accepted\n", printable(s.name).c_str(), s.accepted,
              s.tests.size());
}

void print_submissions(const Results& r, bool colour, bool verbose, bool quiet) {
  // quiet wins over verbose. Without either, three submissions still get tables and four get none.
  if (quiet || (!verbose && r.all.size() > TABLES_BY_DEFAULT)) return;
  for (const SubmissionOutcome& s : r.all) print_one(*find_task(r.info.settings.task), s, colour);
}

void print_warnings(const Results& r) {
  std::string empty = empty_pass_list(r.info);
  if (!empty.empty())
    warn("an empty output passes test" + std::string(empty.size() > 1 ? "s " : " ") + empty +
         " (the answer is 0, and the kit's text rules read an empty file as 0): they give "
         "credit for nothing");
  for (const std::string& line : wrong_reference_warnings(r)) warn(printable(line));
  // An unchecked test set hides the note on own references: at most one of the two is shown.
  if (!r.info.check_tests) warn("the test set was not checked (--no-check-tests)");
  else if (r.info.own_references)
    warn("the references are the organiser's own: they were not compared with the kit's solution "
         "(--own-references)");
}

static std::string listed(const std::vector<std::string>& names) {
  std::string list;
  // Names are joined raw and escaped once, at the return.
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return printable(list);
}

int report_unfinished(const Results& r) {
  std::vector<std::string> misjudged;
  for (const SubmissionOutcome& s : r.all)
    if (!s.judge_error.empty()) misjudged.push_back(s.name);
  if (!misjudged.empty())
    std::fprintf(stderr, "grade: the evaluator failed on %zu submission%s (judge error): %s\n",
                 misjudged.size(), misjudged.size() == 1 ? "" : "s", listed(misjudged).c_str());
  if (!r.unfinished.empty())
    std::fprintf(stderr, "grade: %zu submission%s without results: %s\n", r.unfinished.size(),
                 r.unfinished.size() == 1 ? "" : "s", listed(r.unfinished).c_str());
  // Missing results outrank a failed evaluator when both occur, though both messages are printed.
  return !r.unfinished.empty() ? EXIT_MISSING : !misjudged.empty() ? EXIT_EVALUATOR : 0;
}
