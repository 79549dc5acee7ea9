// A resumed grading, run by run. A kept run's output must be whole for the
// evaluator to read it again: one cut to KEPT_OUTPUT_BYTES runs again.
#include "rejudge.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "fail.h"
#include "steps.h"

namespace fs = std::filesystem;

namespace {

// Gives -1 when stat fails, which kept_record's comparison takes as below the cap.
std::int64_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// An empty only_tests selects every test.
bool only_test(const Options& o, const TestCase& t) {
  return o.only_tests.empty() || o.only_tests.find(t.character) != std::string::npos;
}

// The earlier run of s on t, when it may stand: its record reads back and
// its output was not cut.
bool kept_record(const Options& o, const Submission& s, const TestCase& t, RunRecord* r) {
  std::string stem = s.folder + "/" + o.task->prefix + t.character;
  std::string error;
  if (!read_run_record(stem + ".RUN", r, &error)) return false;
  // A negative output_bytes skips the size check. A file of exactly KEPT_OUTPUT_BYTES is turned
  // down too, since its size cannot show whether more was cut off.
  return r->output_bytes < 0 || size_of(stem + ".KI") < KEPT_OUTPUT_BYTES;
}

// The setting of the command line that changes every run, or "".
std::string run_setting_changed(const RunInfo& x, const RunInfo& y) {
  // The first difference in this order is returned, so of several changes only one is named.
  const Settings &a = x.settings, &b = y.settings;
  if (a.limit != b.limit) return "--limit";
  if (a.memory_mib != b.memory_mib) return "--memory";
  if (a.file_size_mib != b.file_size_mib) return "--file-size";
  if (a.sandbox != b.sandbox) return "--no-sandbox";
  if (a.strict_line_ends != b.strict_line_ends) return "--strict-line-ends";
  if (x.rerun_band != y.rerun_band) return "--rerun-band";
  if (x.stack_mib != y.stack_mib) return "--stack";
  return "";
}

std::string runs_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " run" : " runs"); }

}  // namespace

// prints runs parallel to subs, and now.tests to tests. On false *plan is untouched, but folders
// of earlier submissions may already have been emptied.
bool plan_rejudge(const Options& o, std::vector<Submission>& subs, const std::vector<TestCase>& tests,
                  const std::vector<std::string>& prints, const RunInfo* earlier, const RunInfo& now,
                  RejudgePlan* plan, RunError* error) {
  RejudgePlan p;
  std::size_t n = subs.size();
  // The defaults run everything; the loop below only takes work away.
  p.compile.assign(n, true);
  p.evaluate_only.assign(n, false);
  p.run.assign(n, std::vector<bool>(tests.size(), true));
  p.kept_runs.assign(n, 0);
  std::vector<std::size_t> redone(tests.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    Submission& s = subs[i];
    SubmissionRecord old;
    // When this is false the test loop is not entered, nothing is kept and the submission starts
    // afresh.
    bool whole = o.resume && earlier && read_submission_record(s.folder, &old);
    bool same = whole && old.fingerprint == prints[i];
    // An unchanged source that failed to compile keeps its record. Its row in run stays true, so
    // run counts only where compile is true.
    if (whole && !old.compiled && same) {
      p.compile[i] = false;
      ++p.kept;
      continue;
    }
    bool any_kept = false, all_kept = true, evaluation_same = true;
    for (std::size_t t = 0; whole && old.compiled && t < tests.size(); ++t) {
      RunRecord r;
      // A missing or cut run is redone even when only_tests leaves its test out.
      if (!kept_record(o, s, tests[t], &r)) {
        all_kept = false;
        continue;
      }
      bool fits = r.fingerprint == expected_run_fingerprint(o, s, tests[t]);
      // A test outside only_tests keeps its run although the fingerprint differs.
      if (fits || !only_test(o, tests[t])) {
        p.run[i][t] = false;
        ++p.kept_runs[i];
        any_kept = true;
        // Built from the record's own run fingerprint, so a new reference shows up here without
        // forcing a run.
        if (r.evaluation_fingerprint != evaluation_fingerprint(r.fingerprint, tests[t].reference_hash))
          evaluation_same = false;
      } else {
        all_kept = false;
      }
    }
    // With a run kept the folder must stay, as the kept files lie in it.
    if (!any_kept) {
      std::error_code e;
      fs::remove_all(s.folder, e);
      if (!make_folder(s.folder, error)) return false;
    }
    // all_kept starts true and stays so when the loop is skipped, hence the test of any_kept.
    if (any_kept && all_kept) {
      p.compile[i] = false;
      if (same && evaluation_same) {
        ++p.kept;
        continue;
      }
      // Evaluated again from the kept outputs, with the earlier compile's lines.
      p.evaluate_only[i] = true;
      s.program = s.folder + "/" + s.box_name;
      s.compile_log = old.compile_log;
    }
    // Submissions only evaluated again have compile false and add nothing to the counts.
    for (std::size_t t = 0; t < tests.size(); ++t)
      if (p.compile[i] && p.run[i][t]) ++redone[t];
  }
  *plan = p;
  // The plan is already stored, without cause lines.
  if (!o.resume || !earlier) return true;
  std::string setting = run_setting_changed(*earlier, now);
  if (!setting.empty()) {
    p.lines.push_back(setting + " changed: all runs");
  } else if (earlier->tests.size() == tests.size()) {
    for (std::size_t t = 0; t < tests.size(); ++t) {
      const TestInfo &was = earlier->tests[t], &is = now.tests[t];
      std::string test = std::string("test ") + tests[t].character;
      // An empty earlier hash gives no line, and a changed input hides a changed reference of the
      // same test.
      if (!was.input_hash.empty() && was.input_hash != is.input_hash)
        p.lines.push_back(test + "'s input changed: " + runs_text(redone[t]));
      else if (!was.reference_hash.empty() && was.reference_hash != is.reference_hash)
        p.lines.push_back("the reference of " + test + " changed: re-evaluated, " +
                          (redone[t] ? runs_text(redone[t]) : "no run"));
    }
  }
  *plan = p;
  return true;
}
