// What grade prints and writes at the end: per submission a table of its
// tests, with several a scoreboard, and the same results as CSV and JSON.
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "fail.h"
#include "report/report.h"

// Prints the outcomes of a grading to standard output and writes them to results.csv and
// results.json. The two print functions take words, marks and colours from one table through info,
// and coloured adds the escape codes only when the options ask for them. The two writers build the
// whole text in memory, pass it to write_whole and end with a message when that fails. Every
// function here reads name, source and compile state through the submission pointer of an outcome,
// which must stay valid meanwhile.
struct VerdictInfo {
  const char* words;
  char mark;          // the scoreboard's column
  const char* colour; // ANSI colour on a terminal
};

// Looked up by position: info takes the numeric value of a verdict as the index, so wrong_answer,
// value 2, gives 'W'. The place of an entry therefore matters as much as its text.
// print_scoreboard also walks the table in this order for its legend.
static const VerdictInfo VERDICTS[] = {
    {"accepted", 'A', "32"},
    {"cost right but plan wrong", 'P', "33"},
    {"wrong answer", 'W', "31"},
    {"time limit", 'T', "35"},
    {"stopped for time", 'S', "35"},
    {"no output", 'N', "31"},
    {"crashed", 'X', "31"},
    {"output limit", 'O', "31"},
    {"out of memory", 'M', "31"},
    {"compile error", 'E', "31"},
};

static const VerdictInfo& info(Verdict v) { return VERDICTS[static_cast<int>(v)]; }

const char* verdict_words(Verdict v) { return info(v).words; }

// The verdict in words, with what ended a crashed run.
static std::string verdict_text(const TestOutcome& t) {
  std::string words = verdict_words(t.verdict);
  // A nonzero signal takes precedence over the exit code: signal 11 adds " (signal 11)", while
  // signal 0 with exit code 3 adds " (exit code 3)".
  if (t.verdict == Verdict::crashed)
    words += t.run.box.signal ? " (signal " + std::to_string(t.run.box.signal) + ")"
                              : " (exit code " + std::to_string(t.run.box.exit_code) + ")";
  return words;
}

static std::string coloured(const Options& o, Verdict v, const std::string& text) {
  if (!o.colour) return text;
  // An accepted 'A' becomes "\033[32mA\033[0m". The codes take no room on the screen but would
  // count in a printf width, so callers print the result with a plain %s.
  return std::string("\033[") + info(v).colour + "m" + text + "\033[0m";
}

void print_submission(const Options& o, const SubmissionOutcome& out) {
  const Submission& s = *out.submission;
  std::printf("\n%s (%s)\n", s.name.c_str(), printable(s.source).c_str());
  // An empty program path is the sign of a failed compile, here as in write_json. The log is then
  // shown line by line, indented, in place of the table.
  if (s.program.empty()) {
    std::printf("  %s:\n", coloured(o, Verdict::compile_error, "compile error").c_str());
    std::istringstream lines(s.compile_log);
    for (std::string line; std::getline(lines, line);) std::printf("    %s\n", line.c_str());
    // The total still comes from out.tests, so "0 of 15" needs the outcomes to be there for a
    // failed compile too.
    std::printf("  %s: 0 of %zu tests accepted\n", s.name.c_str(), out.tests.size());
    return;
  }
  std::printf("  test     time   memory  verdict\n");
  for (const TestOutcome& t : out.tests) {
    char memory[32];
    // Formatted apart from the row so that the number and its unit are padded as one field: 1536
    // KiB gives "1.5M".
    std::snprintf(memory, sizeof memory, "%.1fM", static_cast<double>(t.run.box.memory_kib) / 1024);
    std::printf("  %4c %8s %8s  %s\n", TEST_CHARACTERS[t.test - 1], t.time_report.c_str(), memory,
                coloured(o, t.verdict, verdict_text(t)).c_str());
  }
  std::printf("  %s: %d of %zu tests accepted\n", s.name.c_str(), out.accepted, out.tests.size());
}

void print_scoreboard(const Options& o, const std::vector<SubmissionOutcome>& all,
                      const std::vector<TestCase>& tests) {
  // 10 is the length of the heading "submission", so the column is never narrower than its title.
  // Names are measured in bytes.
  std::size_t width = 10;
  for (const SubmissionOutcome& s : all) width = std::max(width, s.submission->name.size());
  std::printf("\nscoreboard: %s, limit %d.%d s\n", o.task->name, o.limit / 10, o.limit % 10);
  std::printf("%-*s ", static_cast<int>(width), "submission");
  // A space and a character per test, the same two columns each mark takes in the rows below; the
  // five letters of "total" match the %5d there.
  for (const TestCase& t : tests) std::printf(" %c", t.character);
  std::printf("  total\n");
  for (const SubmissionOutcome& s : all) {
    std::printf("%-*s ", static_cast<int>(width), s.submission->name.c_str());
    for (const TestOutcome& t : s.tests)
      std::printf(" %s", coloured(o, t.verdict, std::string(1, info(t.verdict).mark)).c_str());
    std::printf("  %5d\n", s.accepted);
  }
  // The legend, five marks a line.
  constexpr std::size_t MARKS = std::size(VERDICTS);
  // A line starts at every i divisible by 5, and the comma is left out at the end of a line and
  // after the last mark. With ten entries, i = 0 and 5 start lines, and 4 and 9 end them.
  for (std::size_t i = 0; i < MARKS; ++i)
    std::printf("%s%c %s%s", i % 5 == 0 ? "\n" : "", VERDICTS[i].mark, VERDICTS[i].words,
                i % 5 == 4 || i + 1 == MARKS ? "" : ", ");
  std::printf("\n");
}

static std::string csv_field(const std::string& s) {
  // Only a field with a comma, quote or newline is quoted, and quotes inside are doubled: a "b", c
  // becomes "a ""b"", c".
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void write_csv(const Options& o, const std::vector<SubmissionOutcome>& all) {
  std::ostringstream csv;
  // The names must keep the order of the values streamed in the loop; a new column has to be added
  // in both places.
  csv << "submission,source,test,verdict,time_tenths,status,cpu_ms,wall_ms,memory_kib,"
         "exit_code,signal,stopped,output_bytes,flag1,flag2\n";
  for (const SubmissionOutcome& s : all)
    for (const TestOutcome& t : s.tests) {
      const RunRecord& r = t.run;
      const char* stopped = r.box.stopped == Stop::cpu ? "cpu" : r.box.stopped == Stop::wall ? "wall" : "none";
      // Name and source are free text and go through csv_field; the words of the verdict table
      // contain no comma, quote or newline and are written as they are. Microseconds are cut to
      // whole milliseconds: 1999 gives 1.
      csv << csv_field(s.submission->name) << "," << csv_field(s.submission->source) << ","
          << TEST_CHARACTERS[t.test - 1] << "," << verdict_words(t.verdict) << "," << r.stp_time
          << "," << r.stp_status << "," << r.box.cpu_us / 1000 << "," << r.box.wall_us / 1000
          << "," << r.box.memory_kib << "," << r.box.exit_code << "," << r.box.signal << ","
          << stopped << "," << (r.box.output_bytes.empty() ? -1 : r.box.output_bytes[0]) << ","
          << t.flags[0] << "," << t.flags[1] << "\n";
    }
  if (!write_whole(o.out + "/results.csv", csv.str()))
    fatal_errno("unable to write " + o.out + "/results.csv", errno);
}

static std::string json_string(const std::string& s) {
  std::string out = "\"";
  // The loop variable is unsigned so that bytes from 0x80 on do not turn negative and pass for
  // control characters; they are copied as they are.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

void write_json(const Options& o, const std::vector<SubmissionOutcome>& all) {
  std::ostringstream j;
  j << "{\n  \"task\": " << json_string(o.task->name) << ",\n  \"limit_tenths\": " << o.limit
    << ",\n  \"memory_mib\": " << o.memory_mib << ",\n  \"strict_line_ends\": "
    << (o.strict_line_ends ? "true" : "false") << ",\n  \"submissions\": [";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SubmissionOutcome& s = all[i];
    // The comma goes before every element but the first, here and for the tests below, since JSON
    // allows none after the last. An empty list gives a valid empty array.
    j << (i ? "," : "") << "\n    {\"name\": " << json_string(s.submission->name)
      << ", \"source\": " << json_string(s.submission->source)
      << ", \"compiled\": " << (s.submission->program.empty() ? "false" : "true")
      << ", \"compile_log\": " << json_string(s.submission->compile_log)
      << ", \"accepted\": " << s.accepted << ", \"tests\": [";
    for (std::size_t k = 0; k < s.tests.size(); ++k) {
      const TestOutcome& t = s.tests[k];
      const RunRecord& r = t.run;
      // Strings go through json_string and numbers are streamed bare. Times are cut to
      // milliseconds and a missing output size is -1, as in write_csv, so the two files agree.
      j << (k ? "," : "") << "\n      {\"test\": " << json_string(std::string(1, TEST_CHARACTERS[t.test - 1]))
        << ", \"verdict\": " << json_string(verdict_words(t.verdict))
        << ", \"time_tenths\": " << r.stp_time << ", \"status\": " << r.stp_status
        << ", \"cpu_ms\": " << r.box.cpu_us / 1000 << ", \"wall_ms\": " << r.box.wall_us / 1000
        << ", \"memory_kib\": " << r.box.memory_kib << ", \"exit_code\": " << r.box.exit_code
        << ", \"signal\": " << r.box.signal
        << ", \"output_bytes\": " << (r.box.output_bytes.empty() ? -1 : r.box.output_bytes[0])
        << ", \"flags\": [" << t.flags[0] << ", " << t.flags[1] << "]}";
    }
    j << "\n    ]}";
  }
  j << "\n  ]\n}\n";
  if (!write_whole(o.out + "/results.json", j.str()))
    fatal_errno("unable to write " + o.out + "/results.json", errno);
}
