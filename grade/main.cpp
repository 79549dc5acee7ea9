// grade TASK SUBMISSION...: the steps of a grading, in order. Each step
// succeeds or ends grade with one message (fail.cpp). grade report DIR...
// merges the results of earlier gradings (report/merge.cpp).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "fail.h"
#include "fdio.h"
#include "interrupt.h"
#include "kit_version.h"
#include "options.h"
#include "report/report.h"
#include "run/pool.h"
#include "run/run.h"
#include "box/environment.h"
#include "limits_command.h"
#include "rejudge.h"
#include "spread.h"
#include "steps.h"

namespace fs = std::filesystem;

namespace {

struct Job {
  std::size_t submission;
  std::size_t test;
};

// Progress on a terminal only: one line, rewritten in place.
struct Progress {
  std::mutex lock;
  std::size_t done = 0, total = 0;
  bool shown = false;

  void step(const Options& o, const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    if (!o.terminal) return;
    std::printf("\r\033[K%s (%zu of %zu runs left)", what.c_str(), total - done, total);
    std::fflush(stdout);
    shown = true;
  }
  void clear(const Options& o) {
    if (o.terminal && shown) std::printf("\r\033[K");
    shown = false;
  }
};

}  // namespace

// The steps that a grading spread over hosts shares (steps.h).
void make_folder(const std::string& path) {
  std::error_code e;
  fs::create_directories(path, e);
  if (e) fatal(EXIT_SYSTEM, "unable to create " + path + ": " + e.message());
}

std::vector<TestCase> read_tests(const Options& o) {
  std::vector<TestCase> tests;
  std::string error;
  if (!find_tests(o, &tests, &error)) fatal(EXIT_USAGE, error);
  for (TestCase& t : tests) {
    t.input_hash = file_hash(t.input);
    t.reference_hash = file_hash(t.reference);
  }
  return tests;
}

// The output folder, and grade-results/ above it when grade made that one,
// each marked as grade's own so that no later run takes it for submissions:
// the folder's mark names the run of its grade.json.
void make_output_folder(const Options& o) { make_folder(o.out); }

Results show_results(const Options& o) {
  Results results = load_results(o.out);
  write_results(o.out, results);
  print_submissions(results, o.colour, o.verbose, o.quiet);
  print_scoreboard(results, o.colour);
  std::fflush(stdout);
  print_warnings(results);
  return results;
}

void mark_output_folder(const Options& o, const RunInfo& info) {
  fs::path parent = fs::path(o.out).parent_path();
  for (const fs::path& marked : {fs::path(o.out), parent})
    if (marked == o.out || marked.filename() == RESULTS_FOLDER) {
      std::string mark = marked == o.out ? results_mark(info.started) : results_parent_mark();
      if (!write_whole((marked / OUTPUT_MARK).string(), mark))
        fatal_errno("unable to write " + (marked / OUTPUT_MARK).string(), errno);
    }
}

// The record of this grading: its settings, test set and submissions.
RunInfo run_info(const Options& o, const std::vector<TestCase>& tests, const TestSetCheck& check,
                 const std::vector<Submission>& subs) {
  RunInfo r;
  r.settings = {o.task->name, o.limit, o.memory_mib, o.file_size_mib, o.strict_line_ends,
                o.runtime_errors_fail, !o.no_sandbox, check.hash, check.evaluator_hash};
  r.tests_folder = o.tests;
  r.started = utc_now();
  r.version = KIT_VERSION;
  if (KIT_COMMIT[0] != '\0') r.version += std::string(" (git ") + KIT_COMMIT + ")";
  r.jobs = o.jobs;
  r.rerun_band = o.rerun_band;
  r.stack_mib = o.stack_mib;
  r.check_tests = o.check_tests;
  r.own_references = o.own_references;
  r.keep_outputs = o.keep_outputs;
  for (std::size_t i = 0; i < tests.size(); ++i)
    r.tests.push_back({tests[i].number, tests[i].character, check.answers[i], check.empty_passes[i],
                       tests[i].input_hash, tests[i].reference_hash});
  // Their folders: a name may hold "/", and names that differ only in case
  // get folders apart.
  for (const Submission& s : subs) r.submissions.push_back(fs::path(s.folder).filename().string());
  return r;
}

namespace {

void save_run_info(const Options& o, const RunInfo& info) {
  std::string error;
  if (!write_run_info(o.out, info, &error)) fatal(EXIT_SYSTEM, error);
}

// Once its evaluation is done: from then on its results are whole.
void save_submission_record(const Submission& s, const std::string& fingerprint) {
  SubmissionRecord r{s.name,      s.source,        !s.program.empty(), s.compile_log,
                     fingerprint, s.cheaper_plans, s.judge_error};
  std::string error;
  if (!write_submission_record(s.folder, r, &error)) fatal(EXIT_SYSTEM, error);
}

void no_sandbox_warning(const Options& o) {
  if (o.no_sandbox)
    warn("--no-sandbox: the programs ran with resource limits only; they could read and "
         "write whatever the box user may, and reach the network");
}

// The boxes' settings from the options; the boxes never see the options.
BoxConfig box_config(const Options& o, std::int64_t memory_bytes) {
  BoxConfig c;
  c.sandbox = !o.no_sandbox;
  c.user = o.user;
  c.slot_uid_base = o.slot_uid_base;
  c.slots = o.jobs;
  c.bwrap = o.bwrap;
  c.cgroup_root = o.cgroup_root;
  c.hidden = {o.tests, o.out};
  c.memory_bytes = memory_bytes;
  return c;
}

// The boxes, or the end of grade.
void start_sandbox(const Options& o, std::int64_t memory_bytes, SandboxSetup& setup) {
  BoxError error;
  if (!setup_sandbox(box_config(o, memory_bytes), setup, &error))
    fatal(error.kind == BoxError::Kind::usage ? EXIT_USAGE : EXIT_SYSTEM, error.message);
  if (!setup.groups && o.require_cgroups)
    fatal(EXIT_USAGE, "--require-cgroups: the boxes cannot have control groups (" +
                          setup.groups_missing + ")");
  if (!setup.groups)
    warn("no control groups (" + setup.groups_missing +
         "): each process of a box is limited on its own (memory_scope: process); not bounded "
         "are the box's total memory, the CPU of children the kernel reaps (a process that "
         "forks workers and waits for them uses more than the limit), and the cores it runs "
         "on; --require-cgroups refuses to grade so");
}

void print_heading(const Options& o, const std::vector<TestCase>& tests, const TestSetCheck& check) {
  std::printf("grade: %s, %zu tests from %s, limit %d.%d s, memory %lld MiB\n", o.task->name,
              tests.size(), o.tests.c_str(), o.limit / 10, o.limit % 10,
              static_cast<long long>(o.memory_mib));
  std::printf("%s\n", environment_line(check_environment()).c_str());
  if (check.cached) std::printf("test set checked before (%s)\n", check.hash.substr(0, 12).c_str());
  else if (check.checked) std::printf("test set checked in %.2f s\n", check.seconds);
  std::printf("results in %s\n", o.out.c_str());
  std::fflush(stdout);
}

void print_rejudge(const Options& o, const RejudgePlan& plan, std::size_t submissions) {
  if (!o.resume || o.quiet) return;
  for (const std::string& line : plan.lines) std::printf("%s\n", line.c_str());
  std::printf("resumed: %zu of %zu submissions kept from the earlier run\n", plan.kept, submissions);
}

// A failure that a full output folder caused: grade ends it only after
// writing the results of what finished.
bool disk_full(const std::string& error) {
  return error.find(std::strerror(ENOSPC)) != std::string::npos ||
         error.find(std::strerror(EDQUOT)) != std::string::npos;
}

struct JobsDone {
  std::vector<std::size_t> finished;  // per submission, the tests run
  std::string disk_full;              // the failure of a full output folder, else ""
};

// Runs every job on `o.jobs` slots. Stops taking jobs on an interrupt or a
// full output folder; any other failure ends grade unless it was an interrupt.
JobsDone run_jobs(const Options& o, const SandboxSetup& setup, const std::vector<Submission>& subs,
                  const std::vector<TestCase>& tests, const std::vector<Job>& jobs,
                  const std::vector<std::size_t>& kept, Progress& progress,
                  const std::function<void(std::size_t)>& whole) {
  std::vector<std::atomic<std::size_t>> finished(subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) finished[i] = kept[i];
  std::string failure = run_pool(o.jobs, jobs.size(), AfterFailure::stop, [] { return !interrupted(); },
                                 [&](int slot, std::size_t j) {
    const Submission& s = subs[jobs[j].submission];
    const TestCase& t = tests[jobs[j].test];
    progress.step(o, "running " + s.name + " on test " + std::string(1, t.character));
    if (o.no_sandbox)
      warn("--no-sandbox: " + s.name + " runs on test " + std::string(1, t.character) +
           " without isolation");
    RunRecord record;
    bool stopped = false;
    std::string error;
    bool ran = run_test(o, setup, s, t, slot, &record, &stopped, &error);
    // An interrupted run left no files: its test is not done. The slot
    // that ran a submission's last test finishes it, so that the results
    // files grow while the grading runs.
    if (ran && !stopped && ++finished[jobs[j].submission] == tests.size() && !interrupted())
      whole(jobs[j].submission);
    {
      std::lock_guard<std::mutex> hold(progress.lock);
      ++progress.done;
    }
    return ran || interrupted() ? std::string() : s.name + ", test " + t.character + ": " + error;
  });
  progress.clear(o);
  JobsDone done;
  if (!failure.empty() && !disk_full(failure)) fatal(EXIT_SYSTEM, failure);
  done.disk_full = failure;
  for (auto& f : finished) done.finished.push_back(f.load());
  return done;
}

std::uintmax_t folder_bytes(const std::string& folder) {
  std::uintmax_t bytes = 0;
  std::error_code e;
  for (fs::recursive_directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
    if (it->is_regular_file(e)) bytes += it->file_size(e);
  return bytes;
}

// After a full output folder stopped the runs: the folders of submissions
// that did not finish are emptied (a resumed grading runs them again) and the
// programs of those that did are removed, to make room for their evaluation.
// Returns the message grade ends with: the folder and about how much more
// space the rest needs, from what the runs so far took per test.
std::string make_room(const Options& o, const std::vector<Submission>& subs,
                      const std::vector<bool>& todo, const JobsDone& done, std::size_t tests,
                      const std::string& failure) {
  // Not finished: compiled and not run on every test, or not compiled for
  // grade's own failure (no compiler's lines).
  auto unfinished_at = [&](std::size_t i) {
    return todo[i] && (subs[i].program.empty() ? subs[i].compile_log.empty() : done.finished[i] < tests);
  };
  std::size_t runs = 0, left = 0, unfinished = 0;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (todo[i] && !subs[i].program.empty()) runs += done.finished[i];
    if (unfinished_at(i)) {
      left += tests;
      ++unfinished;
    }
  }
  // Before any run, a run's share is taken as a megabyte.
  std::uintmax_t per_run = runs ? folder_bytes(o.out) / runs : std::uintmax_t{1} << 20;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    std::error_code e;
    if (unfinished_at(i)) fs::remove_all(subs[i].folder, e);
    else if (todo[i]) remove_program(o, subs[i]);
  }
  std::uintmax_t mib = (per_run * left + (1 << 20) - 1) >> 20;
  return "the output folder " + o.out + " is full (" + failure.substr(failure.rfind(": ") + 2) +
         "): " + std::to_string(unfinished) + " submission" + (unfinished == 1 ? "" : "s") +
         " did not finish, which need about " + std::to_string(mib ? mib : 1) +
         " MiB more; make room and run grade again with --resume " + o.out +
         " to keep the finished ones";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], SUPERVISOR_FLAG) == 0) supervise(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "report") == 0)
    return report_command(read_report_options(argc, argv));
  if (argc > 1 && std::strcmp(argv[1], "hash") == 0) return hash_command(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "limits") == 0) return limits_command(argc, argv);

  Options o = read_options(argc, argv);
  if (o.check_environment) {
    print_environment(check_environment());
    return 0;
  }
  std::vector<Language> languages;
  std::string error;
  if (!read_languages(o.languages, &languages, &error)) fatal(EXIT_USAGE, error);
  if (o.languages_list) {
    print_languages(o.languages, languages);
    return 0;
  }
  if (!o.sshlogin.empty() || !o.sshloginfile.empty()) return spread_grading(o, languages);
  catch_interrupts();
  std::vector<TestCase> tests = read_tests(o);
  // Usage errors first: the submissions are named before the test set's
  // check runs the evaluator. They are read as the boxes' user. As many
  // boxes at once as the machine's memory holds: compiles and runs each
  // lowered on their own.
  MemoryBudget budget = memory_budget(o, languages, available_memory());
  Options compiling = o;
  compiling.jobs = budget.compile_jobs;
  o.jobs = budget.run_jobs;
  SandboxSetup setup;
  start_sandbox(o, budget.total_bytes, setup);
  evaluate_in_boxes(&setup);
  std::vector<Submission> subs = gather_submissions(o, languages, setup);
  if (!budget.run_warning.empty()) warn(budget.run_warning);
  for (const Submission& s : subs)
    if (!budget.compile_warning.empty() && s.language && !s.language->compile.empty()) {
      warn(budget.compile_warning);
      break;
    }
  TestSetCheck check = check_test_set(o, tests);
  no_sandbox_warning(o);

  make_output_folder(o);
  // What the earlier grading recorded, before this one's record replaces it.
  RunInfo earlier;
  std::string unreadable;
  bool have_earlier = o.resume && read_run_info(o.out, &earlier, &unreadable);
  save_test_set_check(o, check);
  RunInfo info = run_info(o, tests, check, subs);
  // Partial until the end: a grading killed outright says so too.
  info.partial = true;
  save_run_info(o, info);
  mark_output_folder(o, info);
  if (!o.quiet) print_heading(o, tests, check);
  std::vector<std::string> prints;
  for (Submission& s : subs) {
    s.program_print = program_fingerprint(o.task->name, source_hash(s),
                                          s.language ? language_row_text(*s.language) : "", info.version);
    prints.push_back(submission_fingerprint(info.settings, source_hash(s),
                                            s.language ? language_row_text(*s.language) : "",
                                            info.version));
  }
  RejudgePlan plan = plan_rejudge(o, subs, tests, prints, have_earlier ? &earlier : nullptr, info);
  print_rejudge(o, plan, subs.size());
  const std::vector<bool>& todo = plan.compile;

  Progress progress;
  progress.step(o, "compiling");
  std::string compile_failure = compile_submissions(compiling, setup, subs, todo);
  if (!compile_failure.empty() && !disk_full(compile_failure)) fatal(EXIT_SYSTEM, compile_failure);

  // A full output folder while compiling: no run would find room either.
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < subs.size() && compile_failure.empty(); ++i)
    if (todo[i] && !subs[i].program.empty())
      for (std::size_t t = 0; t < tests.size(); ++t)
        if (plan.run[i][t]) jobs.push_back({i, t});
  progress.total = jobs.size();
  // Each submission once its evaluation is done, with the results files
  // written again (marked partial) for those finished so far.
  std::vector<char> evaluated(subs.size(), 0);
  std::mutex results_lock;
  auto finish = [&](std::size_t i) {
    evaluate_submission(o, subs[i], tests);
    find_cheaper_plans(o, subs[i], tests, check.answers);
    trim_outputs(o, subs[i], tests);
    remove_program(o, subs[i]);
    save_submission_record(subs[i], prints[i]);
    evaluated[i] = 1;
  };
  auto whole_now = [&](std::size_t i) {
    finish(i);
    std::lock_guard<std::mutex> hold(results_lock);
    write_results(o.out, load_results(o.out));
  };
  // Every run of these is kept: only their evaluation is redone.
  for (std::size_t i = 0; i < subs.size(); ++i)
    if (plan.evaluate_only[i]) whole_now(i);
  JobsDone done = run_jobs(o, setup, subs, tests, jobs, plan.kept_runs, progress, whole_now);
  if (!compile_failure.empty()) done.disk_full = compile_failure;
  const std::vector<std::size_t>& finished = done.finished;
  std::string full;
  if (!done.disk_full.empty()) full = make_room(o, subs, todo, done, tests.size(), done.disk_full);

  // A submission is whole when every test ran, or its compile failed
  // before any interrupt or full output folder.
  bool stopped = interrupted() || !full.empty();
  for (std::size_t i = 0; i < subs.size(); ++i) {
    bool whole = subs[i].program.empty() ? !stopped || !subs[i].compile_log.empty()
                                         : finished[i] == tests.size();
    if (todo[i] && whole && !evaluated[i]) finish(i);
  }
  info.partial = stopped;
  save_run_info(o, info);

  Results results = show_results(o);
  no_sandbox_warning(o);
  if (!full.empty()) fatal(EXIT_SYSTEM, full);
  if (stopped) {
    std::printf("grade: interrupted: partial results of %zu of %zu submissions in %s "
                "(grade ... --resume %s finishes them)\n",
                results.all.size(), subs.size(), o.out.c_str(), o.out.c_str());
    std::fflush(stdout);
    return EXIT_INTERRUPTED;
  }
  // Not interrupted, and still without results: never a grading that looks
  // whole.
  return report_unfinished(results);
}
