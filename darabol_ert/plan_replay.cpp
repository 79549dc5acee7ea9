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
//
// A plan written top-down cuts next, most often, a piece that the cut before
// made (a solution's walk cuts the first part next, then the second). So the
// pieces a cut makes wait on a stack before they are counted: a cut of the
// piece on top takes it from there, and a cut of any other length counts the
// pieces above it as it looks down the stack. The list's pieces are always
// the counted ones and the waiting ones together, so the verdict is that of
// counting every piece, with about half the look-ups.
//
// How far down a cut looks varies from cut to cut (in a solution's plan,
// half the cuts take the top, the rest look past one to three pieces), so
// a walk that stops at the match mispredicts about once a cut. A cut looks
// at the top LOOK pieces at once instead, and the pieces it looks past are
// set aside unconditionally, with no branch on how many, to be counted
// when a cut must look deeper or for the final match.
#include "darabol_ert.h"
#include "length_counts.h"

constexpr unsigned LOOK = 4;  // pieces a cut looks at together

static LengthCounts pieces;
// One table of LOOK + N + LOOK lengths: LOOK below the stack that a look
// may read and never takes, then the pieces not yet counted, the newest on
// top, growing up, and the pieces set aside, growing down from the end. The
// stack and the set-aside pieces are the list's N at most, and a look
// writes LOOK - 1 below the set-aside ones before the cut is made, while the
// list has one piece fewer; so neither ever meets the other.
static std::int32_t waiting_room[LOOK + PIECE_CAPACITY + LOOK];
static std::int32_t* const WAITING_BOTTOM = waiting_room + LOOK;
static std::int32_t* const SET_ASIDE_END = waiting_room + LOOK + PIECE_CAPACITY + LOOK;

// The pieces set aside, from `set_aside` to the end of the table, counted.
static void count_set_aside(std::int32_t*& set_aside) {
  for (; set_aside != SET_ASIDE_END; ++set_aside) counts_add(pieces, *set_aside);
}

// One piece of `length` fewer in the list, whose waiting pieces end below
// `top` and whose set-aside pieces start at `set_aside`; false when it has
// none.
static inline bool take_piece(std::int32_t length, std::int32_t*& top, std::int32_t*& set_aside) {
  const auto held = static_cast<unsigned>(top - WAITING_BOTTOM);
  const unsigned in_reach = held < LOOK ? (1u << held) - 1 : (1u << LOOK) - 1;
  const unsigned found = ((top[-1] == length) | (top[-2] == length) << 1 | (top[-3] == length) << 2 |
                          (top[-4] == length) << 3) & in_reach;
  static_assert(LOOK == 4, "the look above compares four pieces");
  if (found != 0) {
    const auto depth = static_cast<unsigned>(__builtin_ctz(found));
    set_aside[-1] = top[-1];
    set_aside[-2] = top[-2];
    set_aside[-3] = top[-3];
    set_aside -= depth;
    top -= depth + 1;
    return true;
  }
  count_set_aside(set_aside);
  while (top != WAITING_BOTTOM) {
    const std::int32_t piece = *--top;
    if (piece == length) return true;
    counts_add(pieces, piece);
  }
  return counts_take(pieces, length);
}

bool plan_fits_input(const TestInput& input, const std::int32_t* cuts, std::int32_t reference_cost) {
  counts_clear(pieces);
  std::int32_t* top = WAITING_BOTTOM;
  std::int32_t* set_aside = SET_ASIDE_END;
  *top++ = input.total_length;
  std::int32_t first_piece = input.total_length;
  std::int32_t cut_cost_sum = 0;
  for (std::int32_t cut = 1; cut < input.piece_count; ++cut, cuts += 2) {
    const std::int32_t a = cuts[0];
    const std::int32_t b = cuts[1];
    if (!take_piece(a, top, set_aside)) return false;
    // Only a contestant output can leave 32 bits, so it is a defect like any other.
    std::int32_t rest;
    if (__builtin_add_overflow(cut_cost_sum, a, &cut_cost_sum)) return false;
    if (__builtin_sub_overflow(a, b, &rest)) return false;
    *top++ = rest;
    *top++ = b;
    if (first_piece == a) first_piece = rest;
  }
  if (cut_cost_sum != reference_cost) return false;
  if (input.piece_count <= 0) return true;  // no piece is matched

  // The N final pieces match when every one of a length other than 0 takes
  // an input length.
  count_set_aside(set_aside);
  while (top != WAITING_BOTTOM) counts_add(pieces, *--top);
  const std::int32_t unmatched = input.piece_count - counts_of(pieces, 0);
  std::int32_t matched = 0;
  bool zero_length = false;
  for (std::int32_t q = 0; q < input.piece_count; ++q) {
    const std::int32_t length = input.lengths[q];
    if (length == 0) zero_length = true;
    else matched += counts_take(pieces, length);
  }
  return matched == unmatched && (first_piece != 0 || zero_length);
}
