// results.html: the results page, one self-contained file that opens
// offline: the ranked scoreboard with a coloured cell per test (its time and
// memory on hover), the pass counts per test, and a section per submission.
// It holds no script at all, and its content policy forbids any: every text
// from a submission is escaped, so markup in a name or in stderr stays text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fail.h"
#include "fdio.h"
#include "report/report.h"

namespace {

// Turns a Results into one HTML string and hands it to write_report_file. write_page writes the
// head with this style sheet, the line about the run and any warnings, then calls scoreboard for
// the ranked table and submission once per outcome; all append to one stream, so the order of the
// calls is the order on the page. The links made in scoreboard and the section ids made in
// submission are built from the same rank and name and have to change together. cell_class returns
// class names that this sheet defines.
const char STYLE[] = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: center; }
td.name, th.name, td.left { text-align: left; }
td.v { font-family: monospace; font-weight: bold; min-width: 1.2em; }
.accepted { background: #b7e4b0; } .marked { background: #e3efa0; }
.partial { background: #f4e09a; } .timing { background: #d6c8f0; }
.failed { background: #f4b6b0; } .compile { background: #ddd; }
pre { background: #f6f6f6; border: 1px solid #ddd; padding: 4px; white-space: pre-wrap; }
.legend { white-space: nowrap; margin-right: 1.2em; }
.warning { background: #fff3c4; border: 1px solid #e0c060; padding: 6px; }
)";

// Invalid UTF-8 becomes U+FFFD; then the five characters that could open
// markup or end an attribute are escaped.
std::string escape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length of the sequence: 110xxxxx means 2, 1110xxxx
    // 3, 11110xxx 4. 0 marks a byte that cannot start a character, such as a stray continuation
    // byte.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is compared before the loop reads text[i + k], so a sequence cut off by the end
    // is not followed past it. For "caf" and a lone 0xE9, i is 3 and n is 3; 6 is more than the
    // size 4, so the byte is invalid.
    bool valid = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      out += "\xEF\xBF\xBD";
      // One byte is skipped, not n, so that the bytes after a bad lead are looked at afresh: 0xC3
      // followed by '<' gives U+FFFD and then "&lt;".
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // The cases above are all ASCII, so a longer sequence lands here and is copied whole.
      default: out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

// What the run said: standard error, else standard output, where a runtime
// may report too.
const std::string& said_head(const TestOutcome& t) {
  // The result refers into t and is good only as long as t lives.
  return t.stderr_head.empty() ? t.stdout_head : t.stderr_head;
}

const char* cell_class(const TestOutcome& t) {
  // An acceptance with a mark gets its own colour, yet scoreboard still counts it as passed. The
  // default takes the remaining verdicts, wrong_answer and crashed among them, so a new verdict
  // shows as failed until it is given a case.
  switch (t.verdict) {
    case Verdict::accepted: return t.mark.empty() ? "accepted" : "marked";
    case Verdict::partial: return "partial";
    case Verdict::time_limit:
    case Verdict::stopped:
    case Verdict::wall_clock: return "timing";
    case Verdict::compile_error: return "compile";
    default: return "failed";
  }
}

// The CPU time shown: "0.93 s", or for a run measured again near the limit
// every measurement in order, "3 runs: 0.97, 0.93, 0.95 s" (the fastest judged).
std::string measured_text(const TestOutcome& t) {
  if (t.run.cpu_us_runs.empty()) return cpu_seconds(t) + " s";
  std::string list;
  int runs = 0;
  // The list holds microseconds parted by single spaces: "970000 930000" gives 0.97 and 0.93. At
  // the last number find returns npos, end becomes the size, and at = end + 1 ends the loop.
  for (std::size_t at = 0; at < t.run.cpu_us_runs.size();) {
    std::size_t end = t.run.cpu_us_runs.find(' ', at);
    if (end == std::string::npos) end = t.run.cpu_us_runs.size();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(std::strtoll(t.run.cpu_us_runs.substr(at, end - at).c_str(), nullptr, 10)) / 1e6);
    list += (runs++ ? ", " : "") + std::string(text);
    at = end + 1;
  }
  return std::to_string(runs) + " runs: " + list + " s";
}

void scoreboard(std::ostringstream& h, const Results& r) {
  // The task must be one find_task knows, since its result is dereferenced at once; read_run_info
  // refuses a record that names another.
  const Task& task = *find_task(r.info.settings.task);
  h << "<h2>Scoreboard</h2>\n<table id=\"scoreboard\">\n<tr><th>rank</th><th class=\"name\">submission</th>";
  for (const TestInfo& t : r.info.tests) h << "<th>" << t.character << "</th>";
  h << "<th>total</th></tr>\n";
  // One count per test column, filled while the rows are written and printed as the last row. It
  // is indexed by position, so the tests of each submission must stand in the order of info.tests
  // and be no more than those.
  std::vector<int> passed(r.info.tests.size(), 0);
  for (const SubmissionOutcome& s : r.all) {
    h << "<tr><td>" << s.rank << "</td><td class=\"name\"><a href=\"#s-" << s.rank << "-"
      << escape(s.name) << "\">" << escape(s.name) << "</a></td>";
    for (std::size_t i = 0; i < s.tests.size(); ++i) {
      const TestOutcome& t = s.tests[i];
      // The comparison adds 1 or 0.
      passed[i] += t.verdict == Verdict::accepted;
      h << "<td class=\"v " << cell_class(t) << "\" data-submission=\"" << escape(s.name)
        << "\" data-test=\"" << TEST_CHARACTERS[t.test - 1] << "\" data-verdict=\""
        << verdict_words(task, t.verdict) << "\" title=\"" << escape(verdict_text(task, t)) << "; time "
        << measured_text(t) << ", memory " << memory_text(t) << "\">" << verdict_mark(t) << "</td>";
    }
    h << "<td>" << s.accepted << "</td></tr>\n";
  }
  h << "<tr id=\"passed\"><td></td><td class=\"name\">passed</td>";
  for (int n : passed) h << "<td>" << n << "</td>";
  h << "<td></td></tr>\n</table>\n<p>";
  // Each item is taken as a mark, one separator and the words: "A accepted" gives "A" and
  // "accepted". An item needs at least two characters, or substr(2) throws.
  for (const std::string& item : legend(*find_task(r.info.settings.task)))
    h << "<span class=\"legend\"><code>" << escape(item.substr(0, 1)) << "</code> "
      << escape(item.substr(2)) << "</span>\n";
  h << "</p>\n";
}

void submission(std::ostringstream& h, const Task& task, const SubmissionOutcome& s) {
  h << "<section id=\"s-" << s.rank << "-" << escape(s.name) << "\">\n<h3>" << escape(s.name)
    << "</h3>\n<p>" << escape(s.source) << ": " << s.accepted << " of " << s.tests.size()
    << " tests accepted</p>\n";
  // Without a program there are no runs to show: the log stands in for the table, and the section
  // is closed here because the return skips the closing tag below.
  if (!s.compiled) {
    h << "<p>compile error:</p>\n<pre>" << escape(s.compile_log) << "</pre>\n</section>\n";
    return;
  }
  h << "<table>\n<tr><th>test</th><th class=\"name\">verdict</th><th class=\"name\">hint</th>"
       "<th>time</th><th>official</th><th>memory</th><th class=\"name\">stderr</th></tr>\n";
  for (const TestOutcome& t : s.tests)
    h << "<tr><td>" << TEST_CHARACTERS[t.test - 1] << "</td><td class=\"left " << cell_class(t)
      << "\">" << escape(verdict_text(task, t)) << "</td><td class=\"left\">" << escape(t.hint)
      << "</td><td>" << measured_text(t) << "</td><td>" << escape(t.time_report) << "</td><td>"
      << memory_text(t) << "</td><td class=\"left\">"
      << (said_head(t).empty() ? "" : "<pre>" + escape(said_head(t)) + "</pre>") << "</td></tr>\n";
  h << "</table>\n";
  // A program that compiled can still have a log, of warnings for example.
  if (!s.compile_log.empty()) h << "<p>compile log:</p>\n<pre>" << escape(s.compile_log) << "</pre>\n";
  h << "</section>\n";
}

}  // namespace

bool write_page(const std::string& folder, const Results& r, ReportError* error) {
  const Settings& st = r.info.settings;
  std::ostringstream h;
  // The policy blocks every load, and 'unsafe-inline' for styles is what lets the style element
  // below take effect. An external style sheet, image or script added to the page would not load.
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n<title>grade: "
    << escape(st.task) << "</title>\n<style>" << STYLE << "</style>\n</head>\n<body>\n<h1>"
    << escape(st.task) << "</h1>\n<p>" << r.all.size() << " submissions, " << r.info.tests.size()
    << " tests from " << escape(r.info.tests_folder) << ", limit " << st.limit / 10 << "."
    << st.limit % 10 << " s, memory " << st.memory_mib << " MiB; started " << escape(r.info.started)
    << ", grade " << escape(r.info.version) << "</p>\n";
  // The total is the finished plus the unfinished: 12 and 3 give "12 of 15".
  if (!r.unfinished.empty()) {
    h << "<p class=\"warning\" id=\"partial\">Partial results: " << r.all.size() << " of "
      << r.all.size() + r.unfinished.size() << " submissions done (the grading is running, or was "
      << "interrupted); no results yet for";
    for (const std::string& name : r.unfinished) h << " " << escape(name);
    h << ".</p>\n";
  }
  std::string empty = empty_pass_list(r.info);
  // A single test is one character, so a longer text such as "1, 3 and 9" names several and takes
  // the plural.
  if (!empty.empty())
    h << "<p class=\"warning\" id=\"empty-passes\">An empty output passes test" << (empty.size() > 1 ? "s " : " ")
      << escape(empty) << " (the answer is 0, and an empty file reads as 0): they give credit for nothing.</p>\n";
  for (const std::string& line : wrong_reference_warnings(r))
    h << "<p class=\"warning\" id=\"wrong-reference\">" << escape(line) << ".</p>\n";
  // The two warnings exclude each other: with an unchecked test set, nothing is said of the
  // references.
  if (!r.info.check_tests) h << "<p class=\"warning\">The test set was not checked.</p>\n";
  else if (r.info.own_references)
    h << "<p class=\"warning\">The references are the organiser's own: they were not compared "
         "with the kit's solution.</p>\n";
  scoreboard(h, r);
  h << "<h2>Submissions</h2>\n";
  for (const SubmissionOutcome& s : r.all) submission(h, *find_task(st.task), s);
  h << "</body>\n</html>\n";
  std::string path = folder + "/results.html";
  // The page is complete in memory before the file is touched. write_results runs this function on
  // a thread beside write_json and write_csv with the same Results, so r may only be read here.
  return write_report_file(path, h.str(), error);
}
