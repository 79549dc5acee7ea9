// evalkit: the evaluation driver that darabol_ert and harom_ert share.
//
// An evaluator is its task checker and one call of run_evaluation. The
// driver reads, for each test in order, the test runner's stopwatch record
// "<TASK><c>.STP", writes the time report "<TASK><c>.IDO", and for a run
// within the time limit that left an output "<TASK><c>.KI" hands that output
// and the reference output of the base directory to the checker. At the end
// it writes the result table "<TASK>.ERT" and ends with exit code 0.
//
// Every operation on the evaluator's own files is followed by check_io, so a
// failure is a run-time stop whose exit code is the error number. Only the
// contestant output is read unchecked, through io_result.
#pragma once

#include <cstdint>

#include "textio.h"

constexpr std::uint8_t TEST_CAPACITY = 15;  // tests of one evaluation
constexpr std::uint8_t ROW_CAPACITY = 2;    // flags of one test

// Run-time stop numbers of the evaluators beyond those of textio.
constexpr std::uint16_t ERROR_TEST_COUNT = 107;  // argument 2 outside 0..15

// The two flags of one test, 0 or 1 each; only a checker sets one, to 1.
struct TestFlags {
  std::uint8_t flag[ROW_CAPACITY];  // flag r is flag[r - 1]
};

// Indexed by test number 1..15 through test_flags.
struct TestResults {
  TestFlags test[TEST_CAPACITY];
};

struct EvalState {
  Text base_directory;        // argument 1 followed by one "\"
  std::uint16_t test_count;   // argument 2, 0..15
  std::int32_t time_limit;    // argument 3, tenths of a second
  TestResults results;
  TextFile contestant_output;  // open only around the call of check_test
  TextFile reference_output;   // open only around the call of check_test
};

// The task checker: judges test t (1..15) from the two open outputs and sets
// flags of test t in state.results. It leaves both outputs open and returns
// with the latch clear.
using TaskChecker = void (*)(std::uint8_t t, EvalState& state);

// The t-th character of "123456789abcdef", t from 1 to 15.
char test_character(std::uint8_t t);

// The time field of a time report: `time` tenths of a second in seconds with
// two decimals, as write_fixed writes time / 10 with 2 decimals ("1.50" for
// 15, "-0.50" for -5, "0.00" for 0).
Text time_field(std::int32_t time);

// Flags of test t, 1..15.
TestFlags& test_flags(TestResults& results, std::uint8_t t);

// Runs the whole evaluation and ends the program; never returns.
[[noreturn]] void run_evaluation(const char* task_prefix, TaskChecker check_test,
                                 std::uint8_t result_rows);

// Writes "<TASK>.ERT": one line per row, flag r of every test in width 3.
void write_result_table(const char* task_prefix, std::uint8_t result_rows,
                        EvalState& state);
