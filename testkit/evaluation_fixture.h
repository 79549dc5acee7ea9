// What the evaluator tests share: a scratch evaluation directory with a base
// directory beside it, the files a test runner leaves there, and the forms of
// the evaluators' output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit.h"

namespace evaltest {

using testkit::stopwatch_record;

// "<task><c><extension>", c the character of test t.
std::string test_file(const std::string& task, int t, const std::string& extension);

// The text of a time report line without its line end.
std::string form_interrupted();
std::string form_within(const std::string& time_field);
std::string form_over(const std::string& time_field);

// The console line for a contestant output that does not open.
std::string missing_output_line(const std::string& name);

// True when `output` is exactly one run-time stop line for `number`,
// "Runtime error NNN at <file>:<line>." CR LF, raised in the source file
// `where` (a path in the source tree) unless that is empty.
bool is_run_time_stop(const std::string& output, int number, const std::string& where = "");

// One task's evaluation: the current directory of the evaluator and a base
// directory "base" inside it.
class Evaluation {
 public:
  Evaluation(std::string task, std::string program);

  const std::filesystem::path& directory() const { return scratch_.path(); }
  std::filesystem::path base() const { return scratch_ / "base"; }

  void stopwatch(int t, std::int32_t time, std::int32_t status);
  void contestant_output(int t, const std::string& bytes);
  void reference_output(int t, const std::string& bytes);
  void test_input(int t, const std::string& bytes);

  // The file "<task><c><extension>" of test t, in the current directory or
  // in the base directory.
  std::filesystem::path here(int t, const std::string& extension) const;
  std::filesystem::path in_base(int t, const std::string& extension) const;

  // A file the evaluator left in its current directory ("" if missing).
  std::string file(const std::string& name, bool* exists = nullptr) const;
  std::string time_report(int t, bool* exists = nullptr) const;
  std::string result_table(bool* exists = nullptr) const;

  // Runs the evaluator with these arguments, in the current directory.
  testkit::RunResult run(const std::vector<std::string>& arguments,
                         const std::function<void()>& in_child = {}) const;
  // Arguments: "base", the count, the limit.
  testkit::RunResult run(int test_count, std::int32_t time_limit,
                         const std::function<void()>& in_child = {}) const;

 private:
  std::string task_;
  std::string program_;
  testkit::ScratchDir scratch_;
};

}  // namespace evaltest
