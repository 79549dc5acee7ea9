// The task's evaluator, run in a submission's evaluation folder, and what it
// and the runs left there read back into verdicts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "fail.h"
#include "run/run.h"

namespace fs = std::filesystem;

// The evaluator's file layer uses the first 79 bytes of a name; a short
// link inside the folder keeps every name of the test folder under that.
constexpr char TEST_LINK[] = "T";

// Runs the evaluator; its console output in *console, its exit code back.
static int run_evaluator(const Options& o, const Submission& s, int tests, std::string* console) {
  ProcessSpec p;
  p.argv = {o.evaluator, TEST_LINK, std::to_string(tests), std::to_string(o.limit)};
  p.folder = s.folder;
  int status;
  int e = run_process(p, console, &status);
  if (e) fatal_errno("unable to run " + o.evaluator, e);
  return exit_code_of(status);
}

// The time field of a time report line: "1.50", or "stopped".
static std::string time_field(const std::string& line) {
  if (line.find("Megszakitva") != std::string::npos) return "stopped";
  std::size_t colon = line.find(':');
  std::size_t mp = line.find(" mp");
  if (colon == std::string::npos || mp == std::string::npos || mp < colon) return "?";
  std::string field = line.substr(colon + 1, mp - colon - 1);
  field.erase(0, field.find_first_not_of(' '));
  return field;
}

static Verdict verdict_of(const Options& o, const TestOutcome& t, const std::string& report) {
  if (report.find("Megszakitva") != std::string::npos) return Verdict::stopped;
  if (report.find("Idolimit tullepes!") != std::string::npos) return Verdict::time_limit;
  bool all = true;
  for (int f = 0; f < o.task->flags; ++f) all = all && t.flags[f] == 1;
  if (all) return Verdict::accepted;
  if (o.task->flags == 2 && t.flags[0] == 1) return Verdict::cost_right;
  if (t.run.output_limit) return Verdict::output_limit;
  if (t.run.out_of_memory) return Verdict::out_of_memory;
  if (t.run.box.signal != 0 || t.run.box.exit_code != 0) return Verdict::crashed;
  if (t.run.box.output_bytes[0] < 0) return Verdict::no_output;
  return Verdict::wrong_answer;
}

SubmissionOutcome evaluate_submission(const Options& o, const Submission& s,
                                      const std::vector<TestCase>& tests) {
  SubmissionOutcome outcome;
  outcome.submission = &s;
  if (s.program.empty()) {
    for (const TestCase& t : tests) {
      TestOutcome to;
      to.test = t.number;
      to.verdict = Verdict::compile_error;
      outcome.tests.push_back(to);
    }
    return outcome;
  }
  std::string link = s.folder + "/" + TEST_LINK;
  std::error_code e;
  fs::remove(link, e);
  fs::create_directory_symlink(o.tests, link, e);
  if (e) fatal(EXIT_SYSTEM, "unable to link " + link + ": " + e.message());

  std::string console;
  int code = run_evaluator(o, s, static_cast<int>(tests.size()), &console);
  write_whole(s.folder + "/" + o.task->prefix + ".CON", console);
  if (code != 0) {
    std::string said = console.substr(console.rfind("Runtime error") == std::string::npos
                                          ? 0 : console.rfind("Runtime error"));
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    fatal(EXIT_EVALUATOR, std::string(o.task->evaluator) + " stopped on " + s.name +
                              " with exit code " + std::to_string(code) +
                              (said.empty() ? "" : ": " + said));
  }

  bool ok;
  std::string table = read_whole(s.folder + "/" + o.task->prefix + ".ERT", &ok);
  if (!ok) fatal_errno("unable to read " + s.folder + "/" + o.task->prefix + ".ERT", errno);
  std::vector<std::vector<int>> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream numbers(line);
    std::vector<int> row;
    for (int flag; numbers >> flag;) row.push_back(flag);
    rows.push_back(row);
  }

  for (const TestCase& t : tests) {
    TestOutcome to;
    to.test = t.number;
    std::string stem = s.folder + "/" + o.task->prefix + t.character;
    to.run = read_run_record(stem + ".RUN");
    for (int f = 0; f < o.task->flags; ++f)
      if (static_cast<std::size_t>(f) < rows.size() &&
          static_cast<std::size_t>(t.number - 1) < rows[static_cast<std::size_t>(f)].size())
        to.flags[f] = rows[static_cast<std::size_t>(f)][static_cast<std::size_t>(t.number - 1)];
    std::string report = read_whole(stem + ".IDO");
    to.time_report = time_field(report);
    to.verdict = verdict_of(o, to, report);
    if (to.verdict == Verdict::accepted) ++outcome.accepted;
    outcome.tests.push_back(to);
  }
  return outcome;
}
