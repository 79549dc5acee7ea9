#include "darabol_ert.h"

static TestInput input;
// The contestant's cut lines, a and b of each; at most N - 1 of them.
static std::int32_t cuts[2 * (PIECE_CAPACITY - 1)];

// The cut lines are read whole before the replay: a defect in any of them,
// read or replayed, ends the check the same quiet way, and only the
// contestant output, which is read unchecked, is read further for it.
void check_test(std::uint8_t t, EvalState& state) {
  TextFile& contestant = state.contestant_output;
  TestFlags& flags = test_flags(state.results, t);

  const std::int32_t reference_cost = read_number(state.reference_output);
  read_line_end(state.reference_output);
  check_io();

  const std::int32_t contestant_cost = read_number(contestant);
  if (io_result() != 0) return;
  if (contestant_cost != reference_cost) return;
  const bool cost_alone = seek_line_end(contestant);
  check_io();
  if (!cost_alone) return;
  read_line_end(contestant);
  check_io();
  flags.flag[0] = 1;

  read_test_input(t, state, input);
  const auto cut_count = static_cast<std::uint16_t>(input.piece_count > 1 ? input.piece_count - 1 : 0);
  const std::uint16_t cut_lines = read_lines(contestant, cuts, 2, cut_count);
  if (io_result() != 0 || cut_lines != cut_count) return;
  if (!plan_fits_input(input, cuts, reference_cost)) return;
  flags.flag[1] = 1;
}
