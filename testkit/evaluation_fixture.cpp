/*
 * Prepares the directory in which an evaluator program runs, starts it there, and reads back what
 * it leaves. Input files are named from the task and the test's character and go either beside the
 * evaluator or into its base directory. They have to be written before the run and the results
 * read while the object lives, because the scratch directory is deleted with it. The remaining
 * functions build or recognise the exact console and report texts that tests compare with.
 */
#include "evaluation_fixture.h"

#include <cstdio>

namespace evaltest {

std::string test_file(const std::string& task, int t, const std::string& extension) {
  return task + testkit::test_character(t) + extension;
}

std::string form_interrupted() { return " Megszakitva, Idolimit tullepes miatt! "; }
// The time field arrives already padded: "  0.50" gives "Futasi ido:   0.50 mp".
std::string form_within(const std::string& time_field) { return "Futasi ido: " + time_field + " mp"; }
std::string form_over(const std::string& time_field) {
  return form_within(time_field) + " Idolimit tullepes! ";
}

std::string missing_output_line(const std::string& name) {
  // The escapes place single bytes A0h and A2h in the text, so it is not UTF-8 and has to be
  // compared byte for byte.
  return name + " \xA0llom\xA0ny nem tal\xA0lhat\xA2!\r\n";
}

bool is_run_time_stop(const std::string& output, int number, const std::string& where) {
  char head[32];
  // The number is padded to three digits, so 5 is expected as 005. Even the longest int leaves the
  // text within 32 bytes.
  std::snprintf(head, sizeof head, "Runtime error %03d at ", number);
  const std::string start = head;
  const std::string end = ".\r\n";
  // The size test comes first so that head and tail cannot overlap and the length computed for the
  // location cannot wrap below zero.
  if (output.size() < start.size() + end.size() || output.compare(0, start.size(), start) != 0 ||
      output.compare(output.size() - end.size(), end.size(), end) != 0)
    return false;
  // "<file>:<line>", with no blank and no second line in it.
  const std::string location = output.substr(start.size(), output.size() - start.size() - end.size());
  // The last colon separates the line number, so a colon inside the path does no harm. An empty
  // path or an empty number is refused.
  const std::size_t colon = location.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == location.size()) return false;
  if (location.find_first_of(" \r\n") != std::string::npos) return false;
  if (location.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
  // Comparing the lengths as well stops a mere prefix of the path from matching.
  return where.empty() || (colon == where.size() && location.compare(0, colon, where) == 0);
}

Evaluation::Evaluation(std::string task, std::string program)
    : task_(std::move(task)), program_(std::move(program)) {
  // The scratch directory member is already constructed when this body runs, so base() has a
  // parent to be created in.
  std::filesystem::create_directory(base());
}

void Evaluation::stopwatch(int t, std::int32_t time, std::int32_t status) {
  testkit::write_file(scratch_ / test_file(task_, t, ".STP"), stopwatch_record(time, status));
}
void Evaluation::contestant_output(int t, const std::string& bytes) {
  testkit::write_file(scratch_ / test_file(task_, t, ".KI"), bytes);
}
void Evaluation::reference_output(int t, const std::string& bytes) {
  testkit::write_file(base() / test_file(task_, t, ".KI"), bytes);
}
void Evaluation::test_input(int t, const std::string& bytes) {
  testkit::write_file(base() / test_file(task_, t, ".BE"), bytes);
}

std::filesystem::path Evaluation::here(int t, const std::string& extension) const {
  return scratch_ / test_file(task_, t, extension);
}
std::filesystem::path Evaluation::in_base(int t, const std::string& extension) const {
  return base() / test_file(task_, t, extension);
}

std::string Evaluation::file(const std::string& name, bool* exists) const {
  return testkit::read_file(scratch_ / name, exists);
}
std::string Evaluation::time_report(int t, bool* exists) const {
  return file(test_file(task_, t, ".IDO"), exists);
}
// The table's name has no test character: one table serves the whole run.
std::string Evaluation::result_table(bool* exists) const { return file(task_ + ".ERT", exists); }

testkit::RunResult Evaluation::run(const std::vector<std::string>& arguments,
                                   const std::function<void()>& in_child) const {
  return testkit::run_program(program_, arguments, scratch_.path(), in_child);
}
testkit::RunResult Evaluation::run(int test_count, std::int32_t time_limit,
                                   const std::function<void()>& in_child) const {
  // "base" is relative and resolves because the program starts in the scratch directory. A count
  // of 1 and a limit of 10 become "base", "1", "10".
  return run({"base", std::to_string(test_count), std::to_string(time_limit)}, in_child);
}

}  // namespace evaltest
