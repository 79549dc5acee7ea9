// results.csv: one row per submission and test, the JSON's per-test columns
// without its free text but the hint, and only the flags the task has.
#include <cerrno>
#include <sstream>

#include "fail.h"
#include "fdio.h"
#include "report/report.h"

// A field a spreadsheet would take for a formula (=, +, -, @, or a tab or
// CR before one) starts with a ', which it shows and does not run.
static std::string csv_field(const std::string& text) {
  std::string s = text;
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) s = "'" + s;
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool write_csv(const std::string& folder, const Results& r, ReportError* error) {
  const Task& task = *find_task(r.info.settings.task);
  std::ostringstream csv;
  csv << "rank,submission,test,verdict,mark,time" << run_csv_header();
  for (int f = 1; f <= task.flags; ++f) csv << ",flag" << f;
  csv << ",hint\n";
  for (const SubmissionOutcome& s : r.all)
    for (const TestOutcome& t : s.tests) {
      csv << s.rank << "," << csv_field(s.name) << "," << TEST_CHARACTERS[t.test - 1] << ","
          << verdict_words(task, t.verdict) << "," << csv_field(t.mark) << "," << t.time_report
          << run_csv_fields(t.run);
      for (int f = 0; f < task.flags; ++f) csv << "," << t.flags[f];
      csv << "," << csv_field(t.hint) << "\n";
    }
  std::string path = folder + "/results.csv";
  return write_report_file(path, csv.str(), error);
}
