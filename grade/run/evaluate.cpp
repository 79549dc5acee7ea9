// The task's evaluator, run in a folder that holds a stopwatch record and
// perhaps an output per test, and its result table read back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <algorithm>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

namespace fs = std::filesystem;

void link_tests(const Options& o, const std::string& folder) {
  std::string link = folder + "/" + TEST_LINK;
  std::error_code e;
  fs::remove(link, e);
  fs::create_directory_symlink(o.tests, link, e);
  if (e) fatal(EXIT_SYSTEM, "unable to link " + link + ": " + e.message());
}

int run_evaluator(const Options& o, const std::string& folder, int tests, std::int32_t limit_tenths,
                  std::string* console) {
  ProcessSpec p;
  p.argv = {o.evaluator, TEST_LINK, std::to_string(tests), std::to_string(limit_tenths)};
  p.folder = folder;
  // An interrupt of grade must not end the evaluation of the submissions
  // that finished.
  p.own_group = true;
  int status;
  int e = run_process(p, console, &status);
  if (e) fatal_errno("unable to run " + o.evaluator, e);
  return exit_code_of(status);
}

std::string evaluator_stop_line(const std::string& console) {
  std::size_t at = console.rfind("Runtime error");
  std::string said = console.substr(at == std::string::npos ? 0 : at);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said;
}

void evaluate_submission(const Options& o, const Submission& s, const std::vector<TestCase>& tests) {
  if (s.program.empty()) return;
  link_tests(o, s.folder);
  std::string console;
  int code = run_evaluator(o, s.folder, static_cast<int>(tests.size()), s.limit, &console);
  write_whole(s.folder + "/" + o.task->prefix + ".CON", console);
  if (code != 0) {
    std::string said = evaluator_stop_line(console);
    fatal(EXIT_EVALUATOR, std::string(o.task->evaluator) + " stopped on " + s.name +
                              " with exit code " + std::to_string(code) +
                              (said.empty() ? "" : ": " + said));
  }
}
