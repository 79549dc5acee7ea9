// A submission that does better than the reference: a cutting plan cheaper
// than the reference's that the evaluator accepts as a plan. The evaluator
// only compares costs, so the plan is handed to it once more, as test 1 of
// a scratch test set whose reference holds the submission's own cost: a
// second flag there means the plan is valid, and the reference is wrong.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "run/run.h"
#include "run/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

bool write_or_fail(const std::string& path, const std::string& bytes, RunError* error) {
  if (write_whole(path, bytes)) return true;
  return run_failed(error, RunError::Kind::system, "unable to write " + path + ": " + std::strerror(errno));
}

// Whether the evaluator accepts `output` as a plan of its own cost for the
// input of test t, in *valid.
bool valid_plan(const Options& o, const TestCase& t, std::int32_t cost, const std::string& output, bool* valid,
                RunError* error) {
  *valid = false;
  ScratchFolder scratch;
  if (!scratch.make("grade-plan", error)) return false;
  std::string tests = scratch.path + "/tests", run = scratch.path + "/run";
  std::error_code e;
  fs::create_directories(tests, e);
  fs::create_directories(run, e);
  std::string test = std::string(o.task->prefix) + "1";
  Options own = o;
  own.tests = tests;
  TestCase scratch_test{1, '1', tests + "/" + test + ".BE", tests + "/" + test + ".KI", t.input_bytes,
                        std::to_string(cost) + "\r\n"};
  std::string console;
  int code = 0;
  if (!write_or_fail(scratch_test.input, scratch_test.input_bytes, error) ||
      !write_or_fail(scratch_test.reference, scratch_test.reference_bytes, error) ||
      !write_or_fail(run + "/" + test + ".STP", std::string(8, '\0'), error) ||
      !write_or_fail(run + "/" + test + ".KI", output, error) || !link_tests(own, run, error) ||
      !run_evaluator(own, run, {scratch_test}, o.limit, &console, &code, error))
    return false;
  if (code != 0) return true;
  std::vector<std::vector<int>> rows;
  if (!read_result_table(run + "/" + o.task->prefix + ".ERT", &rows, &error->message)) {
    error->kind = RunError::Kind::system;
    return false;
  }
  *valid = table_flag(rows, 1, 1) == 1;
  return true;
}

}  // namespace

bool find_cheaper_plans(const Options& o, Submission& s, const std::vector<TestCase>& tests,
                        const std::vector<std::int32_t>& answers, RunError* error) {
  s.cheaper_plans.clear();
  // Only a cutting plan has a cost to undercut; a game value is right or wrong.
  if (s.program.empty() || !o.task->cheaper_checked) return true;
  for (std::size_t i = 0; i < tests.size() && i < answers.size(); ++i) {
    std::string output = read_whole(s.folder + "/" + o.task->prefix + tests[i].character + ".KI");
    std::int32_t cost;
    if (!check_reference(output, &cost).empty() || cost >= answers[i] || cost < 0) continue;
    bool valid = false;
    if (!valid_plan(o, tests[i], cost, output, &valid, error)) return false;
    if (valid) s.cheaper_plans += tests[i].character;
  }
  return true;
}
