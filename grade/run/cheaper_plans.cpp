// A submission that does better than the reference: a cutting plan cheaper
// than the reference's that the evaluator accepts as a plan. The evaluator
// only compares costs, so the plan is handed to it once more, as test 1 of
// a scratch test set whose reference holds the submission's own cost: a
// second flag there means the plan is valid, and the reference is wrong.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "fail.h"
#include "run/run.h"
#include "run/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

void write_or_fail(const std::string& path, const std::string& bytes) {
  if (!write_whole(path, bytes)) fatal_errno("unable to write " + path, errno);
}

// Whether the evaluator accepts `output` as a plan of its own cost for the
// input of test t.
bool valid_plan(const Options& o, const TestCase& t, std::int32_t cost, const std::string& output) {
  ScratchFolder scratch("grade-plan");
  std::string tests = scratch.path + "/tests", run = scratch.path + "/run";
  fs::create_directories(tests);
  fs::create_directories(run);
  std::string test = std::string(o.task->prefix) + "1";
  write_or_fail(tests + "/" + test + ".BE", read_whole(t.input));
  write_or_fail(tests + "/" + test + ".KI", std::to_string(cost) + "\r\n");
  write_or_fail(run + "/" + test + ".STP", std::string(8, '\0'));
  write_or_fail(run + "/" + test + ".KI", output);
  Options own = o;
  own.tests = tests;
  link_tests(own, run);
  std::string console;
  if (run_evaluator(own, run, 1, o.limit, &console) != 0) return false;
  std::vector<std::vector<int>> rows;
  std::string error;
  if (!read_result_table(run + "/" + o.task->prefix + ".ERT", &rows, &error)) fatal(EXIT_SYSTEM, error);
  return table_flag(rows, 1, 1) == 1;
}

}  // namespace

void find_cheaper_plans(const Options& o, Submission& s, const std::vector<TestCase>& tests,
                        const std::vector<std::int32_t>& answers) {
  s.cheaper_plans.clear();
  // Only a cutting plan has a cost to undercut; a game value is right or wrong.
  if (s.program.empty() || !o.task->cheaper_checked) return;
  for (std::size_t i = 0; i < tests.size() && i < answers.size(); ++i) {
    std::string output = read_whole(s.folder + "/" + o.task->prefix + tests[i].character + ".KI");
    std::int32_t cost;
    if (!check_reference(output, &cost).empty() || cost >= answers[i] || cost < 0) continue;
    if (valid_plan(o, tests[i], cost, output)) s.cheaper_plans += tests[i].character;
  }
}
