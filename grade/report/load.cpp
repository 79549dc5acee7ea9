// An output folder read back into results: grade.json, and for every
// submission with whole results its record, run records, time reports,
// result table and the first bytes of its outputs and stderr.

#include <atomic>
#include <thread>

#include "fail.h"
#include "fdio.h"
#include "report/report.h"

constexpr std::size_t OUTPUT_HEAD_BYTES = 4096;
constexpr std::size_t STDERR_HEAD_BYTES = 1024;
constexpr int STDERR_HEAD_LINES = 5;

static std::string head_lines(const std::string& text, std::size_t bytes, int lines) {
  std::string head = text.substr(0, bytes);
  std::size_t at = 0;
  for (int n = 0; n < lines && at != std::string::npos; ++n) {
    at = head.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? head : head.substr(0, at);
}

// Reads the runs of a submission whose record has been read into s.
static bool load_submission(const RunInfo& info, const std::string& folder, SubmissionOutcome& s,
                            ReportError* error) {
  const Task& task = *find_task(info.settings.task);
  std::vector<std::vector<int>> rows;
  bool judged = s.judge_error.empty();
  error->kind = ReportError::Kind::system;
  if (s.compiled && judged && !read_result_table(folder + "/" + task.prefix + ".ERT", &rows, &error->message))
    return false;
  for (const TestInfo& ti : info.tests) {
    TestOutcome t;
    t.test = ti.number;
    if (!s.compiled) {
      t.verdict = Verdict::compile_error;
      t.hint = compile_hint(s.compile_log);
      s.tests.push_back(t);
      continue;
    }
    std::string stem = folder + "/" + task.prefix + ti.character;
    if (!read_run_record(stem + ".RUN", &t.run, &error->message)) return false;
    for (int f = 0; f < task.flags; ++f) t.flags[f] = table_flag(rows, f, ti.number);
    std::string report = read_whole(stem + ".IDO");
    t.time_report = read_time_report(task, report).field;
    // A stream the run wrote nothing to has an empty file: not read (two of
    // a test's five files, for most tests).
    std::string err = t.run.stderr_bytes != 0 ? read_whole(stem + ".ERR") : std::string();
    std::string out = t.run.stdout_bytes != 0 ? read_whole(stem + ".OUT") : std::string();
    t.stderr_head = printable_lines(head_lines(err, STDERR_HEAD_BYTES, STDERR_HEAD_LINES));
    t.stdout_head = printable_lines(head_lines(out, STDERR_HEAD_BYTES, STDERR_HEAD_LINES));
    // The JVM reports a failed start on standard output, not on standard error.
    t.said = printable_lines(err.empty() ? out : err);
    std::string output = read_whole(stem + ".KI").substr(0, OUTPUT_HEAD_BYTES);
    judge(task, info.settings, ti, report, output, &t);
    // The evaluator failed on this submission's outputs: no test of it is
    // judged, and the evaluator's words say why.
    if (!judged) {
      t.verdict = Verdict::judge_error;
      t.mark.clear();
      t.hint = s.judge_error;
    }
    if (s.cheaper_plans.find(ti.character) != std::string::npos)
      t.hint += ": a valid plan cheaper than the reference's";
    if (t.verdict == Verdict::accepted) ++s.accepted;
    s.tests.push_back(t);
  }
  return true;
}

namespace {

// One submission as read back: its outcome, or none (no record yet), or
// the failure.
struct Loaded {
  bool finished = false;
  SubmissionOutcome outcome;
  bool failed = false;
  ReportError error;
};

void load_one(const RunInfo& info, const std::string& folder, const std::string& name, Loaded* l) {
  std::string sub = folder + "/" + name;  // the submission's folder
  SubmissionRecord record;
  if (!read_submission_record(sub, &record)) return;
  l->finished = true;
  SubmissionOutcome& s = l->outcome;
  s.name = record.name;
  s.source = record.source;
  s.folder = sub;
  s.compiled = record.compiled;
  s.compile_log = record.compile_log;
  s.cheaper_plans = record.cheaper_plans;
  s.judge_error = record.judge_error;
  l->failed = !load_submission(info, sub, s, &l->error);
}

}  // namespace

bool load_outcome(const RunInfo& info, const std::string& folder, const std::string& name,
                  SubmissionOutcome* outcome) {
  if (!find_task(info.settings.task)) return false;
  Loaded l;
  load_one(info, folder, name, &l);
  if (!l.finished || l.failed) return false;
  *outcome = std::move(l.outcome);
  return true;
}

bool load_results(const std::string& folder, Results* results, ReportError* error, int readers,
                  const KnownOutcomes* known) {
  Results r;
  error->kind = ReportError::Kind::usage;
  if (!read_run_info(folder, &r.info, &error->message)) return false;
  if (!find_task(r.info.settings.task)) {
    error->message = folder + "/" + RUN_FILE + ": a grading of an unknown task " + r.info.settings.task;
    return false;
  }
  r.folders = {folder};
  // Each submission is five small files a test: read side by side, a
  // grading of 15 takes a millisecond where one reader took eight.
  std::vector<Loaded> loaded(r.info.submissions.size());
  std::atomic<std::size_t> next{0};
  auto read_some = [&] {
    for (std::size_t i; (i = next++) < loaded.size();) {
      auto k = known ? known->find(r.info.submissions[i]) : KnownOutcomes::const_iterator();
      if (known && k != known->end()) {
        loaded[i].finished = true;
        loaded[i].outcome = k->second;
      } else {
        load_one(r.info, folder, r.info.submissions[i], &loaded[i]);
      }
    }
  };
  std::size_t unknown = 0;
  for (const std::string& name : r.info.submissions) unknown += !known || !known->count(name);
  std::vector<std::thread> more;
  for (int k = 1; k < readers && static_cast<std::size_t>(k) < unknown; ++k) more.emplace_back(read_some);
  read_some();
  for (std::thread& t : more) t.join();
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    Loaded& l = loaded[i];
    if (l.failed) {
      *error = l.error;
      return false;
    }
    if (l.finished) r.all.push_back(std::move(l.outcome));
    else r.unfinished.push_back(r.info.submissions[i]);
  }
  rank_submissions(r.all);
  *results = r;
  return true;
}
