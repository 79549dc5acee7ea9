#include "darabol_ert.h"

// The lengths are read in one go, then judged in order as they were read:
// the running sum's overflow at a length comes before a failed read after
// it, and a 1001st length is still read (and its own failure reported)
// before the tables refuse it.
//
// The file lives on the stack, whose page is already there: a static one's
// page would be read first (is it open?) and so taken twice, once as the
// zero page and again when written.
void read_test_input(std::uint8_t t, const EvalState& state, TestInput& input) {
  TextFile test_input{};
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

  const std::int32_t wanted = input.piece_count < 0 ? 0 : input.piece_count;
  const auto kept = static_cast<std::uint16_t>(wanted < PIECE_CAPACITY ? wanted : PIECE_CAPACITY);
  const std::uint16_t read = read_numbers(test_input, input.lengths, kept);
  for (std::uint16_t i = 0; i < read; ++i) {
    if (__builtin_add_overflow(input.total_length, input.lengths[i], &input.total_length))
      run_time_stop(ERROR_TOTAL_LENGTH);
  }
  check_io();
  if (wanted > PIECE_CAPACITY) {
    read_number(test_input);
    check_io();
    run_time_stop(ERROR_TOO_MANY_PIECES);
  }

  close(test_input);
  check_io();
}
