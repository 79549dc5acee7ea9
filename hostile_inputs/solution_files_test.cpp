// The files around a run of either solution: a missing input, an old output,
// an output that cannot be created. The solutions never check their files,
// so each ends normally and writes nothing to the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "testkit.h"

namespace {

using testkit::crlf_lines;

struct Solution {
  const char* name;
  const char* program;
  const char* input_name;
  const char* output_name;
  const char* input;       // slash-separated CR LF lines
  const char* output;      // what the program writes for `input`
  const char* busy_input;  // an input with some work in it
};

const Solution SOLUTIONS[] = {
    {"darabol", DARABOL_EXE, "darabol.be", "darabol.ki", "1/7/", "0/", "4/5 3 3 2/"},
    {"harom", HAROM_EXE, "harom.be", "harom.ki", "2/1/2 3/", "5/", "2/1/2 3/"},
};

void PrintTo(const Solution& s, std::ostream* out) { *out << s.name; }

class SolutionFiles : public ::testing::TestWithParam<Solution> {};

TEST_P(SolutionFiles, MissingInputCreatesEmptyOutput) {
  const Solution& s = GetParam();
  const testkit::SolutionRun run = testkit::run_solution(s.program, s.input_name, std::nullopt, s.output_name);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_TRUE(run.output_exists);
  EXPECT_EQ(run.output, "");
}

TEST_P(SolutionFiles, OldOutputIsTruncated) {
  const Solution& s = GetParam();
  testkit::ScratchDir dir;
  testkit::write_file(dir / s.input_name, crlf_lines(s.input));
  testkit::write_file(dir / s.output_name, std::string(300, 'x'));
  const testkit::RunResult run = testkit::run_program(s.program, {}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(testkit::read_file(dir / s.output_name), crlf_lines(s.output));
}

TEST_P(SolutionFiles, UncreatableOutputStillEndsNormally) {
  const Solution& s = GetParam();
  testkit::ScratchDir dir;
  testkit::write_file(dir / s.input_name, crlf_lines(s.busy_input));
  std::filesystem::create_directory(dir / s.output_name);
  const testkit::RunResult run = testkit::run_program(s.program, {}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(std::filesystem::is_directory(dir / s.output_name));
}

INSTANTIATE_TEST_SUITE_P(Solutions, SolutionFiles, ::testing::ValuesIn(SOLUTIONS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
