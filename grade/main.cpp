// grade TASK SUBMISSION...: the steps of a grading, in order. Each step
// succeeds or ends grade with one message (fail.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fail.h"
#include "report/report.h"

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

void make_folder(const std::string& path) {
  std::error_code e;
  fs::create_directories(path, e);
  if (e) fatal(EXIT_SYSTEM, "unable to create " + path + ": " + e.message());
}

// The output folder, and grade-results/ above it when grade made that one,
// each marked as grade's own so that no later run takes it for submissions.
void make_output_folder(const Options& o) {
  make_folder(o.out);
  fs::path parent = fs::path(o.out).parent_path();
  for (const fs::path& marked : {fs::path(o.out), parent})
    if (marked == o.out || marked.filename() == RESULTS_FOLDER)
      if (!write_whole((marked / OUTPUT_MARK).string(), ""))
        fatal_errno("unable to write " + (marked / OUTPUT_MARK).string(), errno);
}

void no_sandbox_warning(const Options& o) {
  if (o.no_sandbox)
    warn("--no-sandbox: the programs ran with resource limits only; they could read and "
         "write whatever the box user may, and reach the network");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], SUPERVISOR_FLAG) == 0) supervise(argc, argv);

  Options o = read_options(argc, argv);
  std::vector<Language> languages;
  std::string error;
  if (!read_languages(o.languages, &languages, &error)) fatal(EXIT_USAGE, error);
  if (o.languages_list) {
    print_languages(o.languages, languages);
    return 0;
  }
  std::vector<TestCase> tests = find_tests(o);
  SandboxSetup setup;
  setup_sandbox(o, setup);
  std::vector<Submission> subs = gather_submissions(o, languages);
  no_sandbox_warning(o);

  make_output_folder(o);
  for (const Submission& s : subs) make_folder(s.folder);
  std::printf("grade: %s, %zu tests from %s, limit %d.%d s, memory %lld MiB\n", o.task->name,
              tests.size(), o.tests.c_str(), o.limit / 10, o.limit % 10,
              static_cast<long long>(o.memory_mib));
  std::printf("results in %s\n", o.out.c_str());
  std::fflush(stdout);

  Progress progress;
  progress.total = subs.size() * tests.size();
  progress.step(o, "compiling");
  compile_submissions(o, setup, subs);

  std::vector<Job> jobs;
  for (std::size_t i = 0; i < subs.size(); ++i)
    if (!subs[i].program.empty())
      for (std::size_t t = 0; t < tests.size(); ++t) jobs.push_back({i, t});
  progress.total = jobs.size();

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failure_lock;
  auto worker = [&](int slot) {
    for (std::size_t j; !failed && (j = next++) < jobs.size();) {
      const Submission& s = subs[jobs[j].submission];
      const TestCase& t = tests[jobs[j].test];
      progress.step(o, "running " + s.name + " on test " + std::string(1, t.character));
      if (o.no_sandbox)
        warn("--no-sandbox: " + s.name + " runs on test " + std::string(1, t.character) +
             " without isolation");
      RunRecord record;
      std::string error;
      if (!run_test(o, setup, s, t, slot, &record, &error)) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failed.exchange(true)) failure = s.name + ", test " + t.character + ": " + error;
      }
      std::lock_guard<std::mutex> hold(progress.lock);
      ++progress.done;
    }
  };
  std::vector<std::thread> slots;
  for (int slot = 1; slot < o.jobs; ++slot) slots.emplace_back(worker, slot);
  worker(0);
  for (std::thread& t : slots) t.join();
  progress.clear(o);
  if (failed) fatal(EXIT_SYSTEM, failure);

  std::vector<SubmissionOutcome> outcomes;
  for (const Submission& s : subs) outcomes.push_back(evaluate_submission(o, s, tests));
  for (const SubmissionOutcome& out : outcomes) print_submission(o, out);
  if (outcomes.size() > 1) print_scoreboard(o, outcomes, tests);
  write_csv(o, outcomes);
  write_json(o, outcomes);
  std::fflush(stdout);
  no_sandbox_warning(o);
  return 0;
}
