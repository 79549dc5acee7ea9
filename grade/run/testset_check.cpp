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
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"
#include "run/scratch_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char CHECK_CACHE[] = "testset-check.json";

[[noreturn]] static void refuse_test(const TestCase& t, const std::string& file,
                                     const std::string& wrong,
                                     const char* way_out = "--no-check-tests skips this check") {
  fatal(EXIT_USAGE, "test " + std::string(1, t.character) + ", " + file + ": " + wrong + " (" +
                        way_out + ")");
}

static std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A stopwatch record of time 0 that ended by itself, per test, and as each
// test's output the reference (or nothing at all, when `empty`).
static void lay_out_outputs(const Options& o, const std::vector<TestCase>& tests,
                            const std::string& folder, bool empty) {
  for (const TestCase& t : tests) {
    std::string stem = folder + "/" + o.task->prefix + t.character;
    if (!write_whole(stem + ".STP", std::string(8, '\0')) ||
        !write_whole(stem + ".KI", empty ? std::string() : read_whole(t.reference)))
      fatal_errno("unable to write " + stem + ".KI", errno);
  }
}

// The first test whose time report is missing or empty: the one the
// evaluator was on when it stopped.
static const TestCase& test_in_progress(const Options& o, const std::vector<TestCase>& tests,
                                        const std::string& folder) {
  for (const TestCase& t : tests)
    if (read_whole(folder + "/" + o.task->prefix + t.character + ".IDO").empty()) return t;
  return tests.back();
}

// Runs the evaluator on the laid-out outputs; per test whether every flag
// is 1. On a run-time stop, *stopped names the test and what it said.
static std::vector<bool> evaluate_outputs(const Options& o, const std::vector<TestCase>& tests,
                                          bool empty, std::string* stopped,
                                          const TestCase** culprit) {
  ScratchFolder folder("grade-check");
  link_tests(o, folder.path);
  lay_out_outputs(o, tests, folder.path, empty);
  std::string console;
  int code = run_evaluator(o, folder.path, static_cast<int>(tests.size()), o.limit, &console);
  std::vector<bool> all;
  if (code != 0) {
    *culprit = &test_in_progress(o, tests, folder.path);
    std::string said = evaluator_stop_line(console);
    *stopped = std::string(o.task->evaluator) + " stopped with exit code " + std::to_string(code) +
               (said.empty() ? "" : " (" + said + ")");
    return all;
  }
  std::vector<std::vector<int>> rows;
  std::string unreadable;
  if (!read_result_table(folder.path + "/" + o.task->prefix + ".ERT", &rows, &unreadable))
    fatal(EXIT_SYSTEM, unreadable);
  for (const TestCase& t : tests) {
    bool every = true;
    for (int f = 0; f < o.task->flags; ++f) every = every && table_flag(rows, f, t.number) == 1;
    all.push_back(every);
  }
  return all;
}

// The kit's solution on every input: a reference whose first number is not
// what the solution writes is refused, naming the test and both numbers.
// The evaluator has already accepted each reference as an output, so where
// the first number is a cost, a plan of the solution's cost is what makes
// the reference right.
static void prove_references(const Options& o, const std::vector<TestCase>& tests,
                             const std::vector<std::int32_t>& answers) {
  ScratchFolder folder("grade-check");
  const char* what = o.task->answer_word;
  std::string input = folder.path + "/" + o.task->input_name;
  std::string output = folder.path + "/" + o.task->output_name;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const TestCase& t = tests[i];
    unlink(output.c_str());
    if (!write_whole(input, read_whole(t.input))) fatal_errno("unable to write " + input, errno);
    ProcessSpec p;
    p.argv = {o.solution};
    p.folder = folder.path;
    p.own_group = true;
    std::string console;
    int status;
    if (int e = run_process(p, &console, &status)) fatal_errno("unable to run " + o.solution, e);
    std::int32_t solved = 0;
    std::string wrong = check_reference(read_whole(output), &solved);
    if (exit_code_of(status) != 0 || !wrong.empty())
      fatal(EXIT_SYSTEM, "the kit's solution " + o.solution + " gave no " + what + " on test " +
                             std::string(1, t.character));
    if (solved != answers[i])
      refuse_test(t, base_name(t.reference),
                  std::string("the ") + what + " is " + std::to_string(answers[i]) +
                      ", but the kit's solution " + o.task->name + " gives " + std::to_string(solved),
                  "--own-references takes the references as the organiser's own");
  }
}

static bool read_cache(const std::string& path, TestSetCheck* check) {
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

void save_test_set_check(const Options& o, const TestSetCheck& check) {
  if (!check.checked || check.cached) return;
  std::string path = o.out + "/" + CHECK_CACHE;
  std::string passes;
  for (std::size_t i = 0; i < check.empty_passes.size(); ++i)
    if (check.empty_passes[i]) passes += TEST_CHARACTERS[i];
  json j = {{"tests_hash", check.hash}, {"evaluator_hash", check.evaluator_hash},
            {"solution_hash", check.solution_hash}, {"empty_passes", passes}};
  if (!write_whole(path, j.dump(2) + "\n")) fatal_errno("unable to write " + path, errno);
}

TestSetCheck check_test_set(const Options& o, const std::vector<TestCase>& tests) {
  auto start = std::chrono::steady_clock::now();
  TestSetCheck check;
  check.hash = test_set_hash(tests);
  check.evaluator_hash = file_hash(o.evaluator);
  if (!o.solution.empty()) check.solution_hash = file_hash(o.solution);
  check.empty_passes.assign(tests.size(), false);
  for (const TestCase& t : tests) {
    std::int32_t answer = 0;
    std::string wrong = check_reference(read_whole(t.reference), &answer);
    if (!wrong.empty() && o.check_tests) refuse_test(t, base_name(t.reference), wrong);
    check.answers.push_back(answer);
  }
  if (!o.check_tests) return check;
  check.checked = true;
  if (read_cache(o.out + "/" + CHECK_CACHE, &check)) return check;
  for (const TestCase& t : tests) {
    bool ok;
    std::string input = read_whole(t.input, &ok);
    if (!ok) fatal_errno("unable to read " + t.input, errno);
    std::string wrong = o.task->check_input(input);
    if (!wrong.empty()) refuse_test(t, base_name(t.input), wrong);
  }
  std::string stopped;
  const TestCase* culprit = nullptr;
  std::vector<bool> references = evaluate_outputs(o, tests, false, &stopped, &culprit);
  if (culprit)
    refuse_test(*culprit, base_name(culprit->reference),
                "the reference, evaluated as an output, makes " + stopped);
  for (std::size_t i = 0; i < tests.size(); ++i)
    if (!references[i])
      refuse_test(tests[i], base_name(tests[i].reference),
                  std::string("the reference, evaluated as an output, does not earn every flag of ") +
                      o.task->evaluator);
  if (!o.solution.empty()) prove_references(o, tests, check.answers);
  check.empty_passes = evaluate_outputs(o, tests, true, &stopped, &culprit);
  if (culprit)
    fatal(EXIT_EVALUATOR, "on an empty output of test " + std::string(1, culprit->character) +
                              ", " + stopped);
  check.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return check;
}
