// Verdicts: what the evaluator's flags and time report and the run record
// make of one test, the marks that spoil an acceptance, and the hint for a
// wrong answer, read from the output's first line by the kit's text rules.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "report/report.h"
#include "text_rules.h"

namespace {

struct VerdictInfo {
  Verdict verdict;
  const char* words;
  char mark;           // the scoreboard's letter
  const char* colour;  // ANSI colour on a terminal
  bool partial;        // only for tasks whose first flag is credit of its own
};

const VerdictInfo VERDICTS[] = {
    {Verdict::accepted, "accepted", 'A', "32", false},
    {Verdict::partial, nullptr, 'P', "33", true},  // the words are the task's
    {Verdict::wrong_answer, "wrong answer", 'W', "31", false},
    {Verdict::time_limit, "time limit", 'T', "35", false},
    {Verdict::stopped, "stopped for time", 'S', "35", false},
    {Verdict::wall_clock, "stopped by the wall clock", 'C', "35", false},
    {Verdict::no_output, "no output", 'N', "31", false},
    {Verdict::crashed, "crashed", 'X', "31", false},
    {Verdict::output_limit, "output limit", 'O', "31", false},
    {Verdict::out_of_memory, "out of memory", 'M', "31", false},
    {Verdict::compile_error, "compile error", 'E', "31", false},
    {Verdict::could_not_start, "could not start", 'U', "31", false},
    {Verdict::judge_error, "judge error", 'J', "31", false},
};

// An acceptance spoilt by a mark shows as the lower-case letter.
constexpr char MARKED_ACCEPTED = 'a';
constexpr char MARKED_WORDS[] = "accepted, marked (exit code, signal, output limit or empty output)";

const VerdictInfo& info(Verdict v) {
  for (const VerdictInfo& i : VERDICTS)
    if (i.verdict == v) return i;
  return VERDICTS[0];
}

// What ended the run, when it did not end well: "exit code 1", "signal 11".
std::string ending(const RunRecord& r) {
  if (r.output_limit) return "output limit";
  if (r.signal) return "signal " + std::to_string(r.signal);
  if (r.exit_code) return "exit code " + std::to_string(r.exit_code);
  return "";
}

std::string acceptance_mark(const RunRecord& r) {
  std::string mark = ending(r);
  std::int64_t bytes = r.output_bytes;
  if (bytes == 0) mark += std::string(mark.empty() ? "" : ", ") + "empty output";
  return mark;
}

// The verdict of a run from how it ended, its flags aside.
Verdict ended_badly(const TestOutcome& t) {
  if (t.run.output_limit) return Verdict::output_limit;
  if (t.run.out_of_memory) return Verdict::out_of_memory;
  if (t.run.signal != 0 || t.run.exit_code != 0) return Verdict::crashed;
  if (t.run.output_bytes < 0) return Verdict::no_output;
  return Verdict::wrong_answer;
}

// A run that crashed, exited non-zero or hit a limit: with
// --runtime-errors-fail it earns nothing, whatever it wrote.
bool run_failed(const RunRecord& r) { return !ending(r).empty() || r.out_of_memory; }

// The verdict of a run that did not earn every flag, from how it ended.
Verdict failure(const Task& task, const TestOutcome& t) {
  if (task.partial_words && t.flags[0] == 1) return Verdict::partial;
  return ended_badly(t);
}

// A token of decimal digits, with a sign, that no 32-bit number holds.
bool beyond_range(const std::string& token) {
  std::size_t digits = token.empty() || (token[0] != '+' && token[0] != '-') ? 0 : 1;
  return token.size() > digits && token.find_first_not_of("0123456789", digits) == std::string::npos;
}

// Why the output's first line is not the reference's, without checking it
// again: the first number against the reference's.
std::string output_hint(const Task& task, const TestInfo& info, const std::string& output,
                        std::int64_t bytes) {
  const char* what = task.answer_word;
  if (bytes == 0) return "empty output";
  TextScan scan{&output};
  std::int32_t value;
  std::string token;
  int line;
  switch (scan_number(scan, &value, &token, &line)) {
    case Token::end: return "no number in the output";
    case Token::malformed:
      if (beyond_range(token))
        return std::string(what) + " " + token + " is beyond what the " + what + " can be (" +
               (token[0] == '-' ? "-2147483648 at least" : "2147483647 at most") + ")";
      return "line " + std::to_string(line) + " is not a number";
    case Token::number: break;
  }
  if (value != info.answer)
    return std::string(what) + " " + std::to_string(value) + ", expected " + std::to_string(info.answer);
  if (!scan_rest_blank(scan)) return "line " + std::to_string(line) + " holds more than the " + what;
  return "";
}

// The text's lines, without their line ends, blank ones left out.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

constexpr char TRACEBACK[] = "Traceback (most recent call last):";
constexpr char JVM_FAILED[] = "Error occurred during initialization of VM";

}  // namespace

const char* verdict_words(const Task& task, Verdict v) {
  return v == Verdict::partial ? task.partial_words : info(v).words;
}
const char* verdict_colour(Verdict v) { return info(v).colour; }

std::string paint(bool colour, Verdict v, const std::string& text) {
  if (!colour) return text;
  return std::string("\033[") + info(v).colour + "m" + text + "\033[0m";
}

std::string verdict_text(const Task& task, const TestOutcome& t) {
  std::string words = verdict_words(task, t.verdict);
  if (t.verdict == Verdict::crashed) words += " (" + ending(t.run) + ")";
  if (!t.mark.empty()) words += ", " + t.mark;
  return words;
}

char verdict_mark(const TestOutcome& t) {
  return t.verdict == Verdict::accepted && !t.mark.empty() ? MARKED_ACCEPTED : info(t.verdict).mark;
}

std::vector<std::string> legend(const Task& task) {
  std::vector<std::string> lines;
  for (const VerdictInfo& i : VERDICTS)
    if (!i.partial || task.partial_words)
      lines.push_back(std::string(1, i.mark) + " " + verdict_words(task, i.verdict));
  lines.push_back(std::string(1, MARKED_ACCEPTED) + " " + MARKED_WORDS);
  return lines;
}

void judge(const Task& task, const Settings& settings, const TestInfo& test_info,
           const std::string& time_report, const std::string& output, TestOutcome* t) {
  std::int64_t bytes = t->run.output_bytes;
  if (t->run.exec_error != 0) {
    t->verdict = Verdict::could_not_start;
    t->hint = t->run.start_error;
    return;
  }
  TimeReport report = read_time_report(task, time_report);
  if (report.stopped) {
    t->verdict = t->run.stopped == Stopped::wall ? Verdict::wall_clock : Verdict::stopped;
    return;
  }
  if (report.over) {
    t->verdict = Verdict::time_limit;
    return;
  }
  bool all = true;
  for (int f = 0; f < task.flags; ++f) all = all && t->flags[f] == 1;
  if (t->run.out_of_memory) {
    // The box held more than it was given (the kernel killed one of its
    // processes for memory): whatever it wrote does not count.
    t->verdict = Verdict::out_of_memory;
  } else if (settings.runtime_errors_fail && run_failed(t->run)) {
    // The run's failure comes first: its flags, all or some, count for nothing.
    t->verdict = ended_badly(*t);
  } else if (all) {
    t->verdict = Verdict::accepted;
    t->mark = acceptance_mark(t->run);
    return;
  } else {
    t->verdict = failure(task, *t);
  }
  if (t->verdict == Verdict::partial) t->hint = task.partial_hint;
  else if (bytes >= 0) t->hint = output_hint(task, test_info, output, bytes);
  if (t->hint.empty() && t->verdict == Verdict::crashed) t->hint = telling_line(t->said);
  if (t->verdict == Verdict::no_output && t->run.stdout_bytes > 0)
    t->hint = "wrote " + std::to_string(t->run.stdout_bytes) + " bytes to standard output";
}

std::string telling_line(const std::string& said) {
  std::vector<std::string> lines = lines_of(said);
  if (lines.empty()) return "";
  // A traceback ends with the exception's line: the stack comes before it.
  if (lines[0].rfind(TRACEBACK, 0) == 0) return lines.back();
  if (lines[0].rfind(JVM_FAILED, 0) == 0 && lines.size() > 1) return lines[1];
  return lines[0];
}

std::string compile_hint(const std::string& log) {
  std::vector<std::string> lines = lines_of(log);
  for (const std::string& line : lines)
    if (line.find("error") != std::string::npos) return line;
  return lines.empty() ? "" : lines[0];
}

std::vector<std::string> wrong_reference_warnings(const Results& r) {
  std::vector<std::string> lines;
  for (const SubmissionOutcome& s : r.all)
    for (const TestOutcome& t : s.tests)
      if (s.cheaper_plans.find(TEST_CHARACTERS[t.test - 1]) != std::string::npos)
        lines.push_back("the reference of test " + std::string(1, TEST_CHARACTERS[t.test - 1]) +
                        " is wrong: " + s.name + " wrote a valid plan cheaper than it (" +
                        t.hint.substr(0, t.hint.find(':')) + ")");
  return lines;
}

std::string cpu_seconds(const TestOutcome& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(t.run.cpu_us) / 1e6);
  return text;
}

std::string memory_text(const TestOutcome& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(t.run.memory_kib) / 1024);
  return text;
}
