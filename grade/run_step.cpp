// The runs of a grading: every test of every compiled submission that the
// plan says, on --jobs slots; the slot that runs a submission's last test
// finishes it, and the results files grow while the grading runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "fail.h"
#include "interrupt.h"
#include "run/pool.h"
#include "steps.h"

namespace {

struct Job {
  std::size_t submission;
  std::size_t test;
};

std::vector<Job> planned_jobs(const Grading& g) {
  std::vector<Job> jobs;
  // A full output folder while compiling: no run would find room either.
  if (!g.full_failure.empty()) return jobs;
  for (std::size_t i = 0; i < g.subs.size(); ++i)
    if (g.plan.compile[i] && !g.subs[i].program.empty())
      for (std::size_t t = 0; t < g.tests.size(); ++t)
        if (g.plan.run[i][t]) jobs.push_back({i, t});
  return jobs;
}

// The first failure of a finishing submission, kept with its kind while the
// pool stops on its words.
struct FinishFailure {
  std::mutex lock;
  bool failed = false;
  RunError error;
};

// The results files of the submissions finished so far are written again
// (marked partial) while the grading runs, for whoever watches it: by one
// slot at a time, at most once a RESULTS_PAUSE, while the others run on.
// Rewritten after every submission under one lock, each writing took 7 ms
// and every slot that finished one meanwhile waited. What a pause held
// back, the next run that ends writes; the end of the grading writes them
// whole.
constexpr auto RESULTS_PAUSE = std::chrono::milliseconds(500);

struct PartialResults {
  std::atomic<bool> behind{false};             // a submission finished since the last write
  std::chrono::steady_clock::time_point last;  // of the last write; none yet: the epoch
  bool written = false;
};

bool write_partial(Grading& g, PartialResults& p, RunError* error) {
  if (!p.behind) return true;
  std::unique_lock<std::mutex> hold(g.results_lock, std::try_to_lock);
  if (!hold.owns_lock()) return true;
  auto now = std::chrono::steady_clock::now();
  if (p.written && now - p.last < RESULTS_PAUSE) return true;
  p.behind = false;
  p.written = true;
  p.last = now;
  ReportError failure;
  Results results;
  if (load_results(g.options.out, &results, &failure) && write_results(g.options.out, results, &failure))
    return true;
  *error = {failure.kind == ReportError::Kind::usage ? RunError::Kind::usage : RunError::Kind::system,
            failure.message};
  return false;
}

// Finishes submission i; `more`: runs are still to come, so that the results
// files of what finished are worth writing before the end.
bool finish_now(Grading& g, std::size_t i, PartialResults& p, bool more, RunError* error) {
  if (!finish_submission(g, i, error)) return false;
  p.behind = true;
  return !more || write_partial(g, p, error);
}

// Each program to run is placed for its boxes before the runs, side by
// side: else the first tests of each submission, which start together,
// would all wait for its one copy. A failure here is tried again by the
// run, which reports it.
void place_programs(Grading& g, const std::vector<Job>& jobs) {
  std::vector<std::size_t> programs;
  for (const Job& j : jobs)
    if (programs.empty() || programs.back() != j.submission) programs.push_back(j.submission);
  run_pool(g.options.jobs, programs.size(), AfterFailure::go_on, [] { return !interrupted(); },
           [&](int, std::size_t k) {
             std::string ignored;
             place_program(g.setup, g.subs[programs[k]], &ignored);
             return std::string();
           });
}

}  // namespace

bool run_step(Grading& g, RunError* error) {
  const Options& o = g.options;
  std::vector<Job> jobs = planned_jobs(g);
  PartialResults partial;
  // Every run of these is kept: only their evaluation is redone.
  for (std::size_t i = 0; i < g.subs.size(); ++i)
    if (g.plan.evaluate_only[i] && !finish_now(g, i, partial, !jobs.empty(), error)) return false;
  place_programs(g, jobs);
  std::atomic<std::size_t> runs_left{jobs.size()};
  g.progress.total = jobs.size();
  std::vector<std::atomic<std::size_t>> finished(g.subs.size());
  for (std::size_t i = 0; i < g.subs.size(); ++i) finished[i] = g.plan.kept_runs[i];
  FinishFailure finishing;
  // The last worker leaves its slot to the end, which removes it beside
  // the writing of the results: retired here it would hold up the end.
  // (The caller's own worker runs even when there is no job.)
  std::atomic<std::size_t> working{
      std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(o.jobs), jobs.size()))};
  std::string failure = run_pool(o.jobs, jobs.size(), AfterFailure::stop, [] { return !interrupted(); },
                                 [&](int slot, std::size_t j) {
    const Submission& s = g.subs[jobs[j].submission];
    const TestCase& t = g.tests[jobs[j].test];
    g.progress.step(o, "running " + s.name + " on test " + std::string(1, t.character));
    if (o.no_sandbox)
      warn("--no-sandbox: " + s.name + " runs on test " + std::string(1, t.character) +
           " without isolation");
    RunRecord record;
    bool stopped = false;
    RunError run_error;
    bool ran = run_test(o, g.setup, s, t, slot, &record, &stopped, &run_error);
    bool more = --runs_left > 0;
    RunError e;
    // An interrupted run left no files: its test is not done.
    bool finishes = ran && !stopped && ++finished[jobs[j].submission] == g.tests.size() && !interrupted();
    if (finishes ? !finish_now(g, jobs[j].submission, partial, more, &e)
                 : more && !write_partial(g, partial, &e)) {
      std::lock_guard<std::mutex> hold(finishing.lock);
      if (!finishing.failed) finishing.error = e;
      finishing.failed = true;
      return e.message;
    }
    {
      std::lock_guard<std::mutex> hold(g.progress.lock);
      ++g.progress.done;
    }
    return ran || interrupted() ? std::string() : s.name + ", test " + t.character + ": " + run_error.message;
  }, [&](int slot) {
    if (--working > 0) retire_kept_box(slot);
  });
  g.progress.clear(o);
  for (auto& f : finished) g.finished.push_back(f.load());
  if (finishing.failed) {
    *error = finishing.error;
    return false;
  }
  // Any failure but that of a full output folder ends grade, unless an
  // interrupt caused it.
  if (!failure.empty() && !disk_full(failure)) {
    *error = {RunError::Kind::system, failure};
    return false;
  }
  if (g.full_failure.empty()) g.full_failure = failure;
  if (!g.full_failure.empty()) make_room(g);
  return true;
}
