/*
 * Reads and checks the reference first, so a malformed one stops the run, while a malformed
 * contestant number only leaves the test uncredited.
 */
#include "harom_ert.h"

void check_test(std::uint8_t t, EvalState& state) {
  const std::int32_t reference_answer = read_number(state.reference_output);
  read_line_end(state.reference_output);
  check_io();

  const std::int32_t contestant_answer = read_number(state.contestant_output);
  if (io_result() != 0) return;
  if (contestant_answer != reference_answer) return;
  const bool answer_alone = seek_line_end(state.contestant_output);
  check_io();
  if (answer_alone) test_flags(state.results, t).flag[0] = 1;
}
