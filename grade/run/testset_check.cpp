// The test set, checked once before anything runs: every input within the
// task's ranges (input_check.cpp), every reference earning every flag of the
// evaluator when handed to it as a contestant output with a time of 0 and,
// unless the references are the organiser's own, holding the answer of the
// kit's solution; and the tests that an empty output passes. The outcome is cached in the output
// folder under the test set's and the evaluator's hashes.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "fdio.h"
#include "run/run.h"
#include "run/scratch_folder.h"

using nlohmann::json;

constexpr char CHECK_CACHE[] = "testset-check.json";

namespace {

bool refuse_test(const TestCase& t, const std::string& file, const std::string& wrong, RunError* error,
                 const char* way_out = "--no-check-tests skips this check") {
  return run_failed(error, RunError::Kind::usage,
                    "test " + std::string(1, t.character) + ", " + file + ": " + wrong + " (" + way_out + ")");
}

bool unable(const std::string& what, const std::string& path, RunError* error) {
  return run_failed(error, RunError::Kind::system, "unable to " + what + " " + path + ": " + std::strerror(errno));
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A stopwatch record of time 0 that ended by itself, per test, and as each
// test's output the reference (or nothing at all, when `empty`).
bool lay_out_outputs(const Options& o, const std::vector<TestCase>& tests, const std::string& folder,
                     bool empty, RunError* error) {
  for (const TestCase& t : tests) {
    std::string stem = folder + "/" + o.task->prefix + t.character;
    if (!write_whole(stem + ".STP", std::string(8, '\0')) ||
        !write_whole(stem + ".KI", empty ? std::string() : t.reference_bytes))
      return unable("write", stem + ".KI", error);
  }
  return true;
}

// The first test whose time report is missing or empty: the one the
// evaluator was on when it stopped.
const TestCase& test_in_progress(const Options& o, const std::vector<TestCase>& tests,
                                 const std::string& folder) {
  for (const TestCase& t : tests)
    if (read_whole(folder + "/" + o.task->prefix + t.character + ".IDO").empty()) return t;
  return tests.back();
}

// What the evaluator made of the laid-out outputs: per test whether every
// flag is 1; or, on a run-time stop, the test it was on and what it said.
struct Evaluated {
  std::vector<bool> every_flag;
  const TestCase* culprit = nullptr;
  std::string stopped;
};

bool evaluate_outputs(const Options& o, const std::vector<TestCase>& tests, bool empty, Evaluated* out,
                      RunError* error) {
  ScratchFolder folder;
  if (!folder.make("grade-check", error) || !link_tests(o, folder.path, error) ||
      !lay_out_outputs(o, tests, folder.path, empty, error))
    return false;
  std::string console;
  int code = 0;
  if (!run_evaluator(o, folder.path, tests, o.limit, &console, &code, error))
    return false;
  if (code != 0) {
    out->culprit = &test_in_progress(o, tests, folder.path);
    std::string said = evaluator_stop_line(console);
    out->stopped = std::string(o.task->evaluator) + " stopped with exit code " + std::to_string(code) +
                   (said.empty() ? "" : " (" + said + ")");
    return true;
  }
  std::vector<std::vector<int>> rows;
  if (!read_result_table(folder.path + "/" + o.task->prefix + ".ERT", &rows, &error->message)) {
    error->kind = RunError::Kind::system;
    return false;
  }
  for (const TestCase& t : tests) {
    bool every = true;
    for (int f = 0; f < o.task->flags; ++f) every = every && table_flag(rows, f, t.number) == 1;
    out->every_flag.push_back(every);
  }
  return true;
}

// The kit's solution on every input: a reference whose first number is not
// what the solution writes is refused, naming the test and both numbers.
// The evaluator has already accepted each reference as an output, so where
// the first number is a cost, a plan of the solution's cost is what makes
// the reference right.
bool prove_references(const Options& o, const std::vector<TestCase>& tests,
                      const std::vector<std::int32_t>& answers, RunError* error) {
  ScratchFolder folder;
  if (!folder.make("grade-check", error)) return false;
  const char* what = o.task->answer_word;
  std::string input = folder.path + "/" + o.task->input_name;
  std::string output = folder.path + "/" + o.task->output_name;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const TestCase& t = tests[i];
    unlink(output.c_str());
    if (!write_whole(input, t.input_bytes)) return unable("write", input, error);
    ProcessSpec p;
    p.argv = {o.solution};
    p.folder = folder.path;
    p.own_group = true;
    std::string console;
    int status;
    if (int e = run_process(p, &console, &status)) {
      errno = e;
      return unable("run", o.solution, error);
    }
    std::int32_t solved = 0;
    std::string wrong = check_reference(read_whole(output), &solved);
    if (exit_code_of(status) != 0 || !wrong.empty())
      return run_failed(error, RunError::Kind::system,
                        "the kit's solution " + o.solution + " gave no " + what + " on test " +
                            std::string(1, t.character));
    if (solved != answers[i])
      return refuse_test(t, base_name(t.reference),
                         std::string("the ") + what + " is " + std::to_string(answers[i]) +
                             ", but the kit's solution " + o.task->name + " gives " + std::to_string(solved),
                         error, "--own-references takes the references as the organiser's own");
  }
  return true;
}

bool read_cache(const std::string& path, TestSetCheck* check) {
  bool ok;
  std::string text = read_whole(path, &ok);
  if (!ok) return false;
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || j.value("tests_hash", "") != check->hash ||
      j.value("evaluator_hash", "") != check->evaluator_hash ||
      j.value("solution_hash", "") != check->solution_hash)
    return false;
  std::string passes = j.value("empty_passes", "");
  for (std::size_t i = 0; i < check->empty_passes.size(); ++i)
    check->empty_passes[i] = passes.find(TEST_CHARACTERS[i]) != std::string::npos;
  check->cached = true;
  return true;
}

// Every input within the task's ranges, every reference earning every flag
// as an output and, with the kit's solution, holding its answer; then the
// tests that an empty output passes.
bool run_checks(const Options& o, const std::vector<TestCase>& tests, TestSetCheck* check, RunError* error) {
  for (const TestCase& t : tests) {
    std::string wrong = o.task->check_input(t.input_bytes);
    if (!wrong.empty()) return refuse_test(t, base_name(t.input), wrong, error);
  }
  Evaluated references;
  if (!evaluate_outputs(o, tests, false, &references, error)) return false;
  if (references.culprit)
    return refuse_test(*references.culprit, base_name(references.culprit->reference),
                       "the reference, evaluated as an output, makes " + references.stopped, error);
  for (std::size_t i = 0; i < tests.size(); ++i)
    if (!references.every_flag[i])
      return refuse_test(tests[i], base_name(tests[i].reference),
                         std::string("the reference, evaluated as an output, does not earn every flag of ") +
                             o.task->evaluator,
                         error);
  if (!o.solution.empty() && !prove_references(o, tests, check->answers, error)) return false;
  Evaluated empty;
  if (!evaluate_outputs(o, tests, true, &empty, error)) return false;
  if (empty.culprit)
    return run_failed(error, RunError::Kind::evaluator,
                      "on an empty output of test " + std::string(1, empty.culprit->character) + ", " +
                          empty.stopped);
  check->empty_passes = empty.every_flag;
  return true;
}

}  // namespace

bool save_test_set_check(const Options& o, const TestSetCheck& check, RunError* error) {
  if (!check.checked || check.cached) return true;
  std::string path = o.out + "/" + CHECK_CACHE;
  std::string passes;
  for (std::size_t i = 0; i < check.empty_passes.size(); ++i)
    if (check.empty_passes[i]) passes += TEST_CHARACTERS[i];
  json j = {{"tests_hash", check.hash}, {"evaluator_hash", check.evaluator_hash},
            {"solution_hash", check.solution_hash}, {"empty_passes", passes}};
  if (!write_whole(path, j.dump(2) + "\n")) return unable("write", path, error);
  return true;
}

bool check_test_set(const Options& o, const std::vector<TestCase>& tests, TestSetCheck* check,
                    RunError* error) {
  auto start = std::chrono::steady_clock::now();
  check->hash = test_set_hash(tests);
  check->evaluator_hash = file_hash(o.evaluator);
  if (!o.solution.empty()) check->solution_hash = file_hash(o.solution);
  check->empty_passes.assign(tests.size(), false);
  for (const TestCase& t : tests) {
    std::int32_t answer = 0;
    std::string wrong = check_reference(t.reference_bytes, &answer);
    if (!wrong.empty() && o.check_tests) return refuse_test(t, base_name(t.reference), wrong, error);
    check->answers.push_back(answer);
  }
  if (!o.check_tests) return true;
  check->checked = true;
  if (read_cache(o.out + "/" + CHECK_CACHE, check)) return true;
  if (!run_checks(o, tests, check, error)) return false;
  check->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}
