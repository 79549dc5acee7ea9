// PositionIndex against the plain scan it replaces: after any sequence of
// changes to a table, the first position of every length is the same.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "position_index.h"

namespace {

std::int32_t scan(const std::vector<std::int32_t>& table, std::int32_t length) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == length) return static_cast<std::int32_t>(i);
  return -1;
}

PositionIndex index;  // too large for the stack

// The checker's two uses: a list that grows by one cut at a time, and a full
// table whose entries are set to 0 one by one. Lengths from a narrow range
// (many equal ones) or the whole 32-bit range (colliding hash slots).
TEST(PositionIndex, FirstPositionIsThatOfAScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const bool narrow = round % 2 == 0;
    auto random_length = [&] {
      return narrow ? std::uniform_int_distribution<std::int32_t>(-3, 12)(rng)
                    : static_cast<std::int32_t>(rng());
    };
    // Cuts: replace the first entry of a present length, append another.
    std::vector<std::int32_t> pieces = {random_length()};
    index_clear(index);
    index_add(index, pieces[0], 0);
    while (pieces.size() < INDEX_POSITIONS) {
      const std::int32_t a = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
      // index_take_first in half the rounds, index_first and index_remove in the rest.
      const bool take = round % 4 >= 2;
      const std::int32_t j = take ? index_take_first(index, a) : index_first(index, a);
      ASSERT_EQ(j, scan(pieces, a));
      const std::int32_t rest = random_length(), b = random_length();
      if (!take) index_remove(index, a, static_cast<std::uint16_t>(j));
      pieces[j] = rest;
      index_add(index, rest, static_cast<std::uint16_t>(j));
      pieces.push_back(b);
      index_add(index, b, static_cast<std::uint16_t>(pieces.size() - 1));
      const std::int32_t absent = random_length();
      ASSERT_EQ(index_first(index, absent), scan(pieces, absent));
    }
    // Matching: the first entry of each length is used and set to 0.
    index_clear(index);
    for (std::size_t q = 0; q < pieces.size(); ++q) index_add(index, pieces[q], static_cast<std::uint16_t>(q));
    for (int step = 0; step < 1500; ++step) {
      const std::int32_t wanted = step % 3 ? pieces[rng() % pieces.size()] : random_length();
      const bool take = step % 2 == 1;
      const std::int32_t q = take ? index_take_first(index, wanted) : index_first(index, wanted);
      ASSERT_EQ(q, scan(pieces, wanted));
      if (q < 0) continue;
      if (!take) index_remove(index, pieces[q], static_cast<std::uint16_t>(q));
      pieces[q] = 0;
      index_add(index, 0, static_cast<std::uint16_t>(q));
    }
  }
}

// A clear forgets everything, also after the index was full.
TEST(PositionIndex, ClearForgetsEveryLength) {
  index_clear(index);
  for (std::uint16_t i = 0; i < INDEX_LENGTHS; ++i) index_add(index, i * 7919, i % INDEX_POSITIONS);
  EXPECT_EQ(index_first(index, 1999 * 7919), 999);
  index_clear(index);
  for (std::uint16_t i = 0; i < INDEX_LENGTHS; ++i) EXPECT_EQ(index_first(index, i * 7919), -1);
  index_add(index, 5, 3);
  EXPECT_EQ(index_first(index, 5), 3);
}

}  // namespace
