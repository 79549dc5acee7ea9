/*
 * Turns flags stored per test into text: one line per flag row, one three-wide column per test.
 */
#include "evalkit.h"

void write_result_table(const char* task_prefix, std::uint8_t result_rows, EvalState& state) {
  static TextFile table;
  Text name = text_of(task_prefix);
  append_text(name, ".ERT");
  open_write(table, name);
  check_io();
  // run_evaluation clears only ROW_CAPACITY flags per test, so result_rows must not exceed that.
  for (std::uint8_t r = 1; r <= result_rows; ++r) {
    for (std::uint8_t t = 1; t <= state.test_count; ++t) {  // NOLINT(bugprone-too-small-loop-variable) run_evaluation keeps it at most 15
      write_number(table, test_flags(state.results, t).flag[r - 1], 3);
      check_io();
    }
    write_line_end(table);
    check_io();
  }
  close(table);
  check_io();
}
