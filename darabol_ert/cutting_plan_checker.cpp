#include "darabol_ert.h"
#include "position_index.h"

static TestInput input;
// The pieces after the cuts read so far, in list order; at most N of them.
static std::int32_t pieces[PIECE_CAPACITY];
static std::uint16_t piece_count;

// The first position of a length, in the piece list and then in the input
// lengths. Which of several equal entries is taken decides the later cuts,
// so it must be the first; a scan would give the same position, but the two
// scans were nearly all the work of a test of 1000 pieces.
static PositionIndex positions;

// Replays the contestant's N - 1 cut lines on the piece list. False at the
// first defect: a malformed number, a length that is not in the list, or
// arithmetic that leaves 32 bits (only a contestant output can cause that,
// so it is a defect like any other).
static bool replay_cuts(TextFile& output, std::int32_t* cut_cost_sum) {
  *cut_cost_sum = 0;
  pieces[0] = input.total_length;
  piece_count = 1;
  index_clear(positions);
  index_add(positions, pieces[0], 0);
  for (std::int32_t cut = 1; cut < input.piece_count; ++cut) {
    const std::int32_t a = read_number(output);
    const std::int32_t b = read_number(output);
    read_line_end(output);
    if (io_result() != 0) return false;
    // Taken out of the index at once: a defect below ends the replay, and
    // the index is cleared before it is used again.
    const std::int32_t j = index_take_first(positions, a);
    if (j < 0) return false;
    if (__builtin_add_overflow(*cut_cost_sum, a, cut_cost_sum)) return false;
    std::int32_t rest;
    if (__builtin_sub_overflow(a, b, &rest)) return false;
    pieces[j] = rest;
    index_add(positions, rest, static_cast<std::uint16_t>(j));
    pieces[piece_count] = b;
    index_add(positions, b, piece_count);
    ++piece_count;
  }
  return true;
}

// Every final piece must take a distinct input length of its own size; a
// used input length is set to 0.
static bool pieces_match_input() {
  index_clear(positions);
  for (std::int32_t q = 0; q < input.piece_count; ++q)
    index_add(positions, input.lengths[q], static_cast<std::uint16_t>(q));
  for (std::int32_t p = 0; p < input.piece_count; ++p) {
    const std::int32_t q = index_take_first(positions, pieces[p]);
    if (q < 0) return false;
    input.lengths[q] = 0;
    index_add(positions, 0, static_cast<std::uint16_t>(q));
  }
  return true;
}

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
  std::int32_t cut_cost_sum;
  if (!replay_cuts(contestant, &cut_cost_sum)) return;
  if (cut_cost_sum != reference_cost) return;
  if (!pieces_match_input()) return;
  flags.flag[1] = 1;
}
