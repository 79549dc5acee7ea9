#include "darabol_ert.h"

static TextFile test_input;

void read_test_input(std::uint8_t t, const EvalState& state, TestInput& input) {
  Text name = state.base_directory;
  append_text(name, "DARABOL");
  append_char(name, test_character(t));
  append_text(name, ".BE");
  open_read(test_input, name);
  check_io();
  input.total_length = 0;

  input.piece_count = read_number(test_input);
  read_line_end(test_input);
  check_io();
  if (input.piece_count < INT16_MIN || input.piece_count > INT16_MAX) run_time_stop(ERROR_PIECE_COUNT);

  for (std::int32_t i = 1; i <= input.piece_count; ++i) {
    const std::int32_t length = read_number(test_input);
    check_io();
    if (i > PIECE_CAPACITY) run_time_stop(ERROR_TOO_MANY_PIECES);
    input.lengths[i - 1] = length;
    if (__builtin_add_overflow(input.total_length, length, &input.total_length))
      run_time_stop(ERROR_TOTAL_LENGTH);
  }

  close(test_input);
  check_io();
}
