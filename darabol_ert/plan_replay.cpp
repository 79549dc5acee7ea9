// The replay of a contestant's cut lines on the test's pieces, and the match
// of the pieces it leaves with the input lengths.
//
// The cuts take the first piece of the named length from the list, and the
// final pieces take, in list order, the first input length of their size,
// which is then set to 0. Only how many pieces of each length there are
// decides either step, with one exception: a piece of length 0 first in the
// list needs an input length 0 of the test itself, while any later one takes
// the 0 that an earlier match left. So the replay counts pieces by length and
// follows the first piece alone: the first piece of length a is the first
// in the list exactly when that one has length a.
#include "darabol_ert.h"
#include "length_counts.h"

static LengthCounts pieces;

bool plan_fits_input(const TestInput& input, const std::int32_t* cuts, std::int32_t reference_cost) {
  counts_clear(pieces);
  counts_add(pieces, input.total_length);
  std::int32_t first_piece = input.total_length;
  std::int32_t unmatched = input.total_length != 0;  // pieces of a length other than 0
  std::int32_t cut_cost_sum = 0;
  for (std::int32_t cut = 1; cut < input.piece_count; ++cut, cuts += 2) {
    const std::int32_t a = cuts[0];
    const std::int32_t b = cuts[1];
    if (!counts_take(pieces, a)) return false;
    // Only a contestant output can leave 32 bits, so it is a defect like any other.
    std::int32_t rest;
    if (__builtin_add_overflow(cut_cost_sum, a, &cut_cost_sum)) return false;
    if (__builtin_sub_overflow(a, b, &rest)) return false;
    counts_add(pieces, rest);
    counts_add(pieces, b);
    if (first_piece == a) first_piece = rest;
    unmatched += (rest != 0) + (b != 0) - (a != 0);
  }
  if (cut_cost_sum != reference_cost) return false;
  if (input.piece_count <= 0) return true;  // no piece is matched

  bool zero_length = false;
  for (std::int32_t q = 0; q < input.piece_count; ++q) {
    const std::int32_t length = input.lengths[q];
    if (length == 0) zero_length = true;
    else if (counts_take(pieces, length)) unmatched--;
  }
  return unmatched == 0 && (first_piece != 0 || zero_length);
}
