// Hostile data for the two evaluators, run as the real programs: contestant
// outputs that are huge, binary, cut by the end-of-file mark or full of
// numbers beyond 32 bits, and own files that are short or not files at all.
// And a few inputs of the same kind for the two solutions, whose only
// answer to any of them is a normal end.
//
// A contestant output can only leave its test uncredited (or credited where
// the reading rules say so), never stop the evaluator; a defect in the
// evaluator's own files is a run-time stop that leaves the earlier result
// table alone. The big files are made at test time. Each case prints the
// time the evaluator took; nothing here asserts on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "evaluation_fixture.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MEBIBYTE = 1024 * 1024;

enum class Task { darabol, harom };

// Slash-separated lines, each ended by CR LF.
std::string lines(std::string_view slash_separated) { return testkit::crlf_lines(slash_separated) + "\r\n"; }

const char* prefix(Task task) { return task == Task::darabol ? "DARABOL" : "HAROM"; }
const char* program(Task task) { return task == Task::darabol ? DARABOL_ERT_EXE : HAROM_ERT_EXE; }

using testkit::stopwatch_record;

// `prefix`, then `block` repeated up to `size` bytes in all, then `suffix`,
// written in pieces so that a 100 MB file never sits in memory.
void write_big(const fs::path& file, std::string_view prefix, std::string_view block,
               std::size_t size, std::string_view suffix = {}) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  std::string chunk;
  while (chunk.size() < MEBIBYTE) chunk.append(block);
  std::size_t left = size > prefix.size() ? size - prefix.size() : 0;
  while (left > 0) {
    const std::size_t piece = left < chunk.size() ? left : chunk.size();
    out.write(chunk.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
  out.write(suffix.data(), static_cast<std::streamsize>(suffix.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// 00h and FFh bytes in an irregular mix (a fixed linear congruential
// sequence), starting with FFh.
std::string zeros_and_ones(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i == 0 || (state >> 16 & 1) != 0) ? '\xFF' : '\0';
  }
  return bytes;
}

// One evaluation of test 1 in a scratch directory with a base directory
// "base"; the stopwatch record says 0.5 s, status 0, against a limit of 1 s.
class Evaluation : public evaltest::Evaluation {
 public:
  explicit Evaluation(Task of_task)
      : evaltest::Evaluation(prefix(of_task), program(of_task)), task_(of_task) {
    stopwatch(1, 5, 0);
  }
  fs::path here(const char* extension) const { return evaltest::Evaluation::here(1, extension); }
  fs::path in_base(const char* extension) const { return evaltest::Evaluation::in_base(1, extension); }
  fs::path table_file() const { return directory() / (std::string(prefix(task_)) + ".ERT"); }

  // Runs the evaluator on test 1 and prints the time it took.
  testkit::RunResult run(const char* name, const std::function<void()>& in_child = {}) const {
    const auto start = std::chrono::steady_clock::now();
    testkit::RunResult result = evaltest::Evaluation::run(1, 10, in_child);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("[   time   ] %s: %.3f s\n", name, took.count());
    ::testing::Test::RecordProperty("seconds", std::to_string(took.count()));
    return result;
  }

 private:
  Task task_;
};

// ---------------------------------------------------------------------------
// Contestant outputs: the evaluator ends normally, and credits exactly what
// the reading rules allow.
// ---------------------------------------------------------------------------

struct OutputCase {
  const char* name;
  Task task;
  const char* test_input;  // darabol only; slash-separated CR LF lines
  const char* reference;   // slash-separated CR LF lines
  std::function<void(const fs::path&)> write_output;
  const char* table;  // the result table, slash-separated CR LF lines
};

std::function<void(const fs::path&)> literal(std::string bytes) {
  return [bytes](const fs::path& file) { testkit::write_file(file, bytes); };
}
std::function<void(const fs::path&)> repeated(std::string block, std::size_t size) {
  return [block, size](const fs::path& file) { write_big(file, "", block, size); };
}

const char* const PIECES = "4/5 3 3 2";  // reference cost 26
const char* const SINGLE = "1/7";        // reference cost 0

const OutputCase OUTPUT_CASES[] = {
    // Blanks alone read as 0 with no error: credited only where the answer is 0.
    {"blanks_64MiB_harom", Task::harom, "", "5", repeated(" ", 64 * MEBIBYTE), "  0"},
    {"blanks_64MiB_darabol", Task::darabol, PIECES, "26", repeated(" ", 64 * MEBIBYTE), "  0/  0"},
    {"blanks_64MiB_darabol_answer_0", Task::darabol, SINGLE, "0", repeated(" ", 64 * MEBIBYTE), "  1/  1"},
    // A token is cut after 32 bytes: the first 32 zeros read as 0, and the
    // rest of the token is more text on the answer line.
    {"token_100MB_harom", Task::harom, "", "0", repeated("0", 100'000'000), "  0"},
    {"token_100MB_darabol", Task::darabol, SINGLE, "0", repeated("0", 100'000'000), "  0/  0"},
    // FFh bytes make malformed tokens; 00h bytes are blanks.
    {"bytes_00_FF_harom", Task::harom, "", "5", literal(zeros_and_ones(MEBIBYTE)), "  0"},
    {"bytes_00_FF_darabol", Task::darabol, PIECES, "26", literal(zeros_and_ones(MEBIBYTE)), "  0/  0"},
    {"bytes_00_FF_darabol_answer_0", Task::darabol, SINGLE, "0", literal(zeros_and_ones(MEBIBYTE)), "  0/  0"},
    // 1Ah ends the file: "2", 1Ah, "6" is the answer 2, not 26; what follows
    // the mark is never read, so no cut line is seen.
    {"mark_in_answer_harom", Task::harom, "", "26", literal("2\x1A" "6\r\n"), "  0"},
    {"mark_after_answer_harom", Task::harom, "", "5", literal("5\x1A" "6\r\n"), "  1"},
    {"mark_in_cost_darabol", Task::darabol, PIECES, "26", literal(lines("2\x1A" "6/13 5/8 3/5 2")), "  0/  0"},
    {"mark_after_cost_darabol", Task::darabol, PIECES, "26", literal(lines("26\x1A/13 5/8 3/5 2")), "  1/  0"},
    // Numbers and arithmetic beyond 32 bits. 4294967322 and 4294967301 are
    // 26 and 5 plus 2^32: a reader that wrapped would credit them.
    {"cost_beyond_32_bits", Task::darabol, PIECES, "26", literal(lines("4294967322/13 5/8 3/5 2")), "  0/  0"},
    {"cut_beyond_32_bits", Task::darabol, PIECES, "26", literal(lines("26/13 4294967301/8 3/5 2")), "  1/  0"},
    {"cut_hex_beyond_32_bits", Task::darabol, PIECES, "26", literal(lines("26/13 $100000005/8 3/5 2")), "  1/  0"},
    {"cut_difference_overflows", Task::darabol, PIECES, "26", literal(lines("26/13 -2147483648/8 3/5 2")), "  1/  0"},
    {"cut_cost_sum_overflows", Task::darabol, PIECES, "26",
     literal(lines("26/13 -2147483600/2147483613 0/5 2")), "  1/  0"},
    {"cut_lines_valid_control", Task::darabol, PIECES, "26", literal(lines("26/13 5/8 3/5 2")), "  1/  1"},
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class ContestantOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ContestantOutput, EndsNormallyCreditingOnlyWhatTheRulesAllow) {
  const OutputCase& c = GetParam();
  Evaluation evaluation(c.task);
  if (c.task == Task::darabol) testkit::write_file(evaluation.in_base(".BE"), lines(c.test_input));
  testkit::write_file(evaluation.in_base(".KI"), lines(c.reference));
  c.write_output(evaluation.here(".KI"));

  const testkit::RunResult result = evaluation.run(c.name);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(testkit::read_file(evaluation.here(".IDO")), "Futasi ido:   0.50 mp\r\n");
  EXPECT_EQ(evaluation.result_table(), lines(c.table));
}

INSTANTIATE_TEST_SUITE_P(Hostile, ContestantOutput, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A contestant output that is not a file does not open: the console
// message, and no credit, even where an empty output would earn it.
class NotAFile : public ::testing::TestWithParam<Task> {
 protected:
  void expect_not_opened(Evaluation& evaluation, const char* name, const std::string& table) {
    // A hang is the fault to catch here: the evaluator gets 10 s, then SIGALRM.
    const testkit::RunResult result = evaluation.run(name, [] { alarm(10); });
    const std::string output_name = evaluation.here(".KI").filename().string();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, output_name + " \xA0llom\xA0ny nem tal\xA0lhat\xA2!\r\n");
    EXPECT_EQ(testkit::read_file(evaluation.here(".IDO")), "Futasi ido:   0.50 mp\r\n");
    EXPECT_EQ(evaluation.result_table(), table);
  }
  static std::string no_credit(Task task) { return task == Task::darabol ? lines("  0/  0") : lines("  0"); }
};

TEST_P(NotAFile, ContestantOutputThatIsADirectory) {
  Evaluation evaluation(GetParam());
  testkit::write_file(evaluation.in_base(".BE"), lines(SINGLE));
  testkit::write_file(evaluation.in_base(".KI"), lines("0"));
  fs::create_directory(evaluation.here(".KI"));
  expect_not_opened(evaluation, "contestant_output_is_directory", no_credit(GetParam()));
}

// Opening a FIFO for reading waits for a writer, which never comes: the
// evaluator would hang here unless the open refuses it.
TEST_P(NotAFile, ContestantOutputThatIsAFifo) {
  Evaluation evaluation(GetParam());
  testkit::write_file(evaluation.in_base(".BE"), lines(SINGLE));
  testkit::write_file(evaluation.in_base(".KI"), lines("0"));
  ASSERT_EQ(mkfifo(evaluation.here(".KI").c_str(), 0644), 0);
  expect_not_opened(evaluation, "contestant_output_is_fifo", no_credit(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Hostile, NotAFile, ::testing::Values(Task::darabol, Task::harom),
                         [](const auto& info) { return std::string(prefix(info.param)); });

// ---------------------------------------------------------------------------
// The evaluator's own files: a run-time stop with the error number of the
// failure (100 for a short stopwatch record, 5 for a name that is no file).
// ---------------------------------------------------------------------------

struct StopCase {
  const char* name;
  Task task;
  std::function<void(Evaluation&)> spoil;
  int number;
  bool report_created;  // the time report exists (left empty) after the stop
};

const StopCase STOP_CASES[] = {
    {"stopwatch_0_bytes_harom", Task::harom,
     [](Evaluation& e) { testkit::write_file(e.here(".STP"), ""); }, 100, false},
    {"stopwatch_4_bytes_harom", Task::harom,
     [](Evaluation& e) { testkit::write_file(e.here(".STP"), stopwatch_record(5, 0).substr(0, 4)); }, 100, false},
    {"stopwatch_0_bytes_darabol", Task::darabol,
     [](Evaluation& e) { testkit::write_file(e.here(".STP"), ""); }, 100, false},
    {"stopwatch_4_bytes_darabol", Task::darabol,
     [](Evaluation& e) { testkit::write_file(e.here(".STP"), stopwatch_record(5, 0).substr(0, 4)); }, 100, false},
    // EISDIR is "access denied" (5) in the platform layer's table.
    {"reference_is_directory_harom", Task::harom,
     [](Evaluation& e) { fs::remove(e.in_base(".KI")); fs::create_directory(e.in_base(".KI")); }, 5, true},
    {"reference_is_directory_darabol", Task::darabol,
     [](Evaluation& e) { fs::remove(e.in_base(".KI")); fs::create_directory(e.in_base(".KI")); }, 5, true},
    {"reference_is_fifo_harom", Task::harom,
     [](Evaluation& e) { fs::remove(e.in_base(".KI")); mkfifo(e.in_base(".KI").c_str(), 0644); }, 5, true},
    {"test_input_is_directory_darabol", Task::darabol,
     [](Evaluation& e) { fs::remove(e.in_base(".BE")); fs::create_directory(e.in_base(".BE")); }, 5, true},
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class OwnFile : public ::testing::TestWithParam<StopCase> {};

TEST_P(OwnFile, StopsWithItsNumberAndKeepsTheEarlierResultTable) {
  const StopCase& c = GetParam();
  Evaluation evaluation(c.task);
  testkit::write_file(evaluation.in_base(".BE"), lines(PIECES));
  testkit::write_file(evaluation.in_base(".KI"), lines("26"));
  testkit::write_file(evaluation.here(".KI"), lines("26/13 5/8 3/5 2"));
  testkit::write_file(evaluation.table_file(), "earlier run\r\n");
  c.spoil(evaluation);

  const testkit::RunResult result = evaluation.run(c.name);
  EXPECT_EQ(result.exit_code, c.number);
  EXPECT_TRUE(evaltest::is_run_time_stop(result.output, c.number)) << result.output;
  bool report_exists = false;
  EXPECT_EQ(testkit::read_file(evaluation.here(".IDO"), &report_exists), "");
  EXPECT_EQ(report_exists, c.report_created);
  EXPECT_EQ(evaluation.result_table(), "earlier run\r\n");
}

INSTANTIATE_TEST_SUITE_P(Hostile, OwnFile, ::testing::ValuesIn(STOP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The solutions: any input ends with exit code 0 and nothing on the console;
// an input they cannot solve leaves the output empty.
// ---------------------------------------------------------------------------

struct SolutionCase {
  const char* name;
  const char* program;
  const char* input_name;
  std::function<void(const fs::path&)> write_input;
  const char* output_name;
  std::string output;
};

const SolutionCase SOLUTION_CASES[] = {
    {"darabol_bytes_00_FF", DARABOL_EXE, "darabol.be", literal(zeros_and_ones(MEBIBYTE)), "darabol.ki", ""},
    {"darabol_count_beyond_table", DARABOL_EXE, "darabol.be",
     [](const fs::path& file) { write_big(file, "1001\r\n", "1 ", 4000); }, "darabol.ki", ""},
    {"darabol_token_100MB", DARABOL_EXE, "darabol.be", repeated("9", 100'000'000), "darabol.ki", ""},
    {"harom_bytes_00_FF", HAROM_EXE, "harom.be", literal(zeros_and_ones(MEBIBYTE)), "harom.ki", ""},
    {"harom_token_100MB", HAROM_EXE, "harom.be", repeated("9", 100'000'000), "harom.ki", ""},
    {"harom_side_negative", HAROM_EXE, "harom.be", literal(lines("-1/5")), "harom.ki", ""},
    // The rows read as 0 after 64 MiB of blanks: every cell is 0.
    {"harom_blanks_64MiB_after_N", HAROM_EXE, "harom.be",
     [](const fs::path& file) { write_big(file, "24\r\n", " ", 64 * MEBIBYTE); }, "harom.ki", "0\r\n"},
};

void PrintTo(const SolutionCase& c, std::ostream* out) { *out << c.name; }

class Solution : public ::testing::TestWithParam<SolutionCase> {};

TEST_P(Solution, EndsNormallyWithAnEmptyOrSoundOutput) {
  const SolutionCase& c = GetParam();
  testkit::ScratchDir scratch;
  c.write_input(scratch / c.input_name);
  const auto start = std::chrono::steady_clock::now();
  const testkit::RunResult result = testkit::run_program(c.program, {}, scratch.path());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("[   time   ] %s: %.3f s\n", c.name, took.count());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  bool exists = false;
  EXPECT_EQ(testkit::read_file(scratch / c.output_name, &exists), c.output);
  EXPECT_TRUE(exists);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Solution, ::testing::ValuesIn(SOLUTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
