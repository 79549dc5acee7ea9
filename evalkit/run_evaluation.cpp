#include "evalkit.h"

// The driver's own state; the checker borrows it for one call at a time.
static EvalState evaluation;
static RecordFile stopwatch_record;
static TextFile time_report;
static Text contestant_name;

static Text test_file_name(const char* task_prefix, std::uint8_t t, const char* extension) {
  Text name = text_of(task_prefix);
  append_char(name, test_character(t));
  append_text(name, extension);
  return name;
}

// The one line of a time report, written as one statement: check_io follows
// its line end, so a failure anywhere in the line stops the program there.
static void write_time_line(std::int32_t time, bool over_limit) {
  write_text(time_report, "Futasi ido: ", 0);
  write_text(time_report, time_field(time), 6);
  write_text(time_report, " mp", 0);
  if (over_limit) write_text(time_report, " Idolimit tullepes! ", 0);
  write_line_end(time_report);
  check_io();
}

static void write_missing_output_message() {
  // The two accented letters are single bytes of code page 852 (A0h a-acute,
  // A2h o-acute), the console's code page, not UTF-8.
  write_text(standard_output, contestant_name, 0);
  write_text(standard_output, " \xA0llom\xA0ny nem tal\xA0lhat\xA2!", 0);
  write_line_end(standard_output);
  check_io();
}

static void evaluate_test(const char* task_prefix, TaskChecker check_test, std::uint8_t t) {
  open_read(stopwatch_record, test_file_name(task_prefix, t, ".STP"), 4);
  check_io();
  const std::int32_t time = read_record(stopwatch_record);
  const std::int32_t status = read_record(stopwatch_record);
  check_io();
  close(stopwatch_record);
  check_io();

  open_write(time_report, test_file_name(task_prefix, t, ".IDO"));
  check_io();
  if (status == -1) {
    write_text(time_report, " Megszakitva, Idolimit tullepes miatt! ", 0);
    write_line_end(time_report);
    check_io();
  } else if (time > evaluation.time_limit) {
    write_time_line(time, true);
  } else {
    write_time_line(time, false);
    contestant_name = test_file_name(task_prefix, t, ".KI");
    open_read(evaluation.contestant_output, contestant_name);
    if (io_result() != 0) {
      write_missing_output_message();
    } else {
      Text reference_name = evaluation.base_directory;
      append_text(reference_name, contestant_name);
      open_read(evaluation.reference_output, reference_name);
      check_io();
      check_test(t, evaluation);
      close(evaluation.contestant_output);
      check_io();
      close(evaluation.reference_output);
      check_io();
    }
  }
  close(time_report);
  check_io();
}

void run_evaluation(const char* task_prefix, TaskChecker check_test, std::uint8_t result_rows) {
  evaluation.base_directory = argument(1);
  append_char(evaluation.base_directory, '\\');

  // Judged on the full 32-bit value, so 65539 does not pass as 3 once it is
  // narrowed to the 16 bits of test_count.
  const std::int32_t test_count = parse_integer(argument(2)).value;
  evaluation.time_limit = parse_integer(argument(3)).value;
  if (test_count < 0 || test_count > TEST_CAPACITY) run_time_stop(ERROR_TEST_COUNT);
  evaluation.test_count = static_cast<std::uint16_t>(test_count);

  for (std::uint8_t t = 1; t <= evaluation.test_count; ++t) {  // NOLINT(bugprone-too-small-loop-variable) at most 15, checked above
    for (std::uint8_t r = 1; r <= ROW_CAPACITY; ++r) test_flags(evaluation.results, t).flag[r - 1] = 0;
  }
  for (std::uint8_t t = 1; t <= evaluation.test_count; ++t) evaluate_test(task_prefix, check_test, t);  // NOLINT(bugprone-too-small-loop-variable) at most 15

  write_result_table(task_prefix, result_rows, evaluation);
  halt(0);
}
