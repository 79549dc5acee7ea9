// plan_fits_input against the checker's rules carried out literally: a
// piece list searched from its first position for each cut, and each final
// piece matched to the first input length of its size, which is set to 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "darabol_ert.h"
#include "length_counts.h"

namespace {

std::int32_t first_of(const std::vector<std::int64_t>& table, std::int64_t length) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == length) return static_cast<std::int32_t>(i);
  return -1;
}

bool literal_verdict(std::vector<std::int64_t> lengths, const std::vector<std::int32_t>& cuts,
                     std::int64_t reference_cost) {
  std::int64_t total = 0;
  for (const std::int64_t length : lengths) total += length;
  std::vector<std::int64_t> pieces = {total};
  std::int64_t sum = 0;
  for (std::size_t k = 0; k + 1 < lengths.size(); ++k) {
    const std::int64_t a = cuts[2 * k], b = cuts[2 * k + 1];
    const std::int32_t j = first_of(pieces, a);
    if (j < 0) return false;
    sum += a;
    if (sum != static_cast<std::int32_t>(sum) || a - b != static_cast<std::int32_t>(a - b)) return false;
    pieces[static_cast<std::size_t>(j)] = a - b;
    pieces.push_back(b);
  }
  if (sum != reference_cost) return false;
  for (std::size_t p = 0; p < lengths.size(); ++p) {
    const std::int32_t q = first_of(lengths, pieces[p]);
    if (q < 0) return false;
    lengths[static_cast<std::size_t>(q)] = 0;
  }
  return true;
}

TestInput input;  // too large for the stack

// Narrow lengths, zeros and negatives among them, so that equal pieces, a
// first piece of 0 and used lengths that count as 0 all come up; most cuts
// name an existing piece, some any length. Half the rounds cut mostly the
// pieces the last cuts made, as a plan written top-down does, so that the
// pieces waiting to be counted are taken and looked past.
TEST(PlanReplay, VerdictIsThatOfTheLiteralRules) {
  std::mt19937 rng(20261224);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    const int n = std::uniform_int_distribution<int>(1, round % 10 == 0 ? 200 : 7)(rng);
    const int low = round % 3 == 0 ? -2 : 0, high = std::uniform_int_distribution<int>(1, 5)(rng);
    auto random_length = [&] { return std::uniform_int_distribution<std::int32_t>(low, high)(rng); };
    std::vector<std::int64_t> lengths(static_cast<std::size_t>(n));
    for (auto& length : lengths) length = random_length();
    input.piece_count = n;
    input.total_length = 0;
    for (int i = 0; i < n; ++i) {
      input.lengths[i] = static_cast<std::int32_t>(lengths[static_cast<std::size_t>(i)]);
      input.total_length += input.lengths[i];
    }
    // A plan made on a list of its own, mostly of pieces that are there.
    std::vector<std::int64_t> pieces = {input.total_length};
    std::vector<std::int32_t> cuts;
    std::int64_t cost = 0;
    std::size_t last_rest = 0;  // where the last cut left the rest of its piece
    for (int k = 1; k < n; ++k) {
      const bool existing = rng() % 16 != 0;
      const std::size_t newest = pieces.size() - 1 - std::min<std::size_t>(rng() % 2, pieces.size() - 1);
      const std::size_t recent = rng() % 3 == 0 ? last_rest : newest;
      const std::size_t chosen = round % 2 == 0 ? recent : rng() % pieces.size();
      const std::int64_t a = existing ? pieces[chosen] : random_length();
      const std::int64_t b = rng() % 2 ? random_length() : std::uniform_int_distribution<std::int64_t>(0, a > 0 ? a : 0)(rng);
      const std::int32_t j = first_of(pieces, a);
      if (j >= 0) {
        pieces[static_cast<std::size_t>(j)] = a - b;
        last_rest = static_cast<std::size_t>(j);
      }
      pieces.push_back(b);
      cuts.push_back(static_cast<std::int32_t>(a));
      cuts.push_back(static_cast<std::int32_t>(b));
      cost += a;
    }
    const std::int32_t reference_cost = static_cast<std::int32_t>(rng() % 8 == 0 ? cost + 1 : cost);
    const bool expected = literal_verdict(lengths, cuts, reference_cost);
    ASSERT_EQ(plan_fits_input(input, cuts.data(), reference_cost), expected) << "round " << round;
    (expected ? accepted : refused)++;
  }
  // Both verdicts must have come up often, or one side went untested.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

// Arithmetic that leaves 32 bits is a defect, and lengths over the whole
// 32-bit range (whose hash slots collide) are told apart.
TEST(PlanReplay, WideLengthsAndThirtyTwoBitArithmetic) {
  struct Row {
    std::vector<std::int32_t> lengths;
    std::vector<std::int32_t> cuts;
    std::int32_t reference_cost;
    bool fits;
  };
  const Row rows[] = {
      {{5, 3, 3, 2}, {13, 5, 8, 3, 5, 2}, 26, true},
      {{5, 3, 3, 2}, {13, 6, 7, 3, 6, 2}, 26, false},  // pieces 4 4 3 2
      {{1, 1}, {2, 1}, 2, true},
      {{-2147483648, 2147483647}, {-1, -2147483648}, -1, true},
      {{536870912, 536870912, 1}, {1073741825, 1, 1073741824, 536870912}, -2147483647, false},
      {{4096, 0x1000000, 1}, {0x1001001, 1, 0x1001000, 4096}, 0x1001001 + 0x1001000, true},
      {{4096, 0x1000000, 1}, {0x1001001, 1, 0x1001000, 0x1000000}, 0x1001001 + 0x1001000, true},
      {{7, 0}, {7, 0}, 7, true},
      {{7, 1}, {8, 8}, 8, false},  // pieces 0 8: a first piece of 0 needs an input 0
  };
  for (const Row& row : rows) {
    input.piece_count = static_cast<std::int32_t>(row.lengths.size());
    input.total_length = 0;
    for (std::size_t i = 0; i < row.lengths.size(); ++i) {
      input.lengths[i] = row.lengths[i];
      input.total_length = static_cast<std::int32_t>(static_cast<std::uint32_t>(input.total_length) +
                                                     static_cast<std::uint32_t>(row.lengths[i]));
    }
    EXPECT_EQ(plan_fits_input(input, row.cuts.data(), row.reference_cost), row.fits)
        << "cuts of " << row.lengths.size() << " pieces from " << row.cuts[0];
  }
}

// A clear forgets every count, of lengths over the whole 32-bit range, also
// after many clears.
TEST(LengthCounts, ClearForgetsEveryCount) {
  static LengthCounts counts;  // too large for the stack
  const std::int32_t lengths[] = {0, 1, 65535, 65536, -1, INT32_MIN, INT32_MAX};
  for (int clear = 0; clear < 70000; ++clear) {
    counts_clear(counts);
    const std::int32_t length = lengths[clear % 7];
    if (clear % 1000 != 0) {
      counts_add(counts, length);
      continue;
    }
    for (const std::int32_t other : lengths) ASSERT_FALSE(counts_take(counts, other)) << clear << " " << other;
    counts_add(counts, length);
    counts_add(counts, length);
    EXPECT_TRUE(counts_take(counts, length));
    EXPECT_TRUE(counts_take(counts, length));
    EXPECT_FALSE(counts_take(counts, length));
  }
}

// A length's pieces are its bit and its slot together, whichever holds
// them: lengths at both ends of the bits and outside them, added and taken
// in turns, each counted right after every step.
TEST(LengthCounts, PiecesOfALengthAreItsBitAndItsSlotTogether) {
  static LengthCounts counts;  // too large for the stack
  const std::int32_t lengths[] = {1, 63, 64, 65535, 0, 65536, -1, INT32_MIN};
  // +1 adds a piece, -1 takes one (false when none is left).
  const int steps[] = {+1, +1, -1, +1, +1, -1, -1, -1, -1, +1, -1, -1};
  for (const std::int32_t length : lengths) {
    counts_clear(counts);
    counts_add(counts, 7);  // a neighbour in the same word, which stays
    int held = 0;
    for (const int step : steps) {
      if (step > 0) {
        counts_add(counts, length);
        held++;
      } else {
        EXPECT_EQ(counts_take(counts, length), held > 0) << length;
        if (held > 0) held--;
      }
      ASSERT_EQ(counts_of(counts, length), held) << length;
    }
    EXPECT_EQ(counts_of(counts, 7), 1) << length;
  }
}

}  // namespace
