/*
 * Finds the lowest position of a length in two steps: a hash probe leads from the length to a
 * numbered set, and the set's bitmap, with a summary of its words in use, yields the position.
 * Adding creates a set at a length's first appearance; removing only clears bits, so set numbers
 * stay valid until index_clear starts them again from 0.
 */
#include "position_index.h"

#include <cstring>

// Open addressing with linear probing; lengths are never taken out of the
// table between two clears (an emptied set stays), so no slot is ever freed.
static std::uint16_t slot_of(const PositionIndex& index, std::int32_t length) {
  // The product wraps modulo 2^32 and its top 12 bits are the slot: length 1 gives 2531.
  std::uint32_t slot = (static_cast<std::uint32_t>(length) * 2654435761u) >> 20;  // 12 bits
  // Ends because at most 2000 of the 4096 slots are ever filled.
  while (index.slot_set[slot] != 0 && index.slot_length[slot] != length)
    slot = (slot + 1) & (INDEX_SLOTS - 1);
  return static_cast<std::uint16_t>(slot);
}

// A set is emptied when a length takes it, not here: most tests use few.
void index_clear(PositionIndex& index) {
  std::memset(index.slot_set, 0, sizeof index.slot_set);
  index.set_count = 0;
}

void index_add(PositionIndex& index, std::int32_t length, std::uint16_t position) {
  const std::uint16_t slot = slot_of(index, length);
  if (index.slot_set[slot] == 0) {
    index.slot_length[slot] = length;
    index.slot_set[slot] = ++index.set_count;
    index.summaries[index.set_count - 1] = 0;
  }
  const std::uint16_t set = static_cast<std::uint16_t>(index.slot_set[slot] - 1);
  const std::uint16_t word = position / 64;
  const std::uint64_t bit = std::uint64_t{1} << (position % 64);
  const auto word_bit = static_cast<std::uint16_t>(1u << word);
  // The word's first position overwrites it, since bits from before the last clear may remain;
  // position 130 is bit 2 of word 2.
  if ((index.summaries[set] & word_bit) == 0) {
    index.summaries[set] = static_cast<std::uint16_t>(index.summaries[set] | word_bit);
    index.sets[set][word] = bit;
  } else {
    index.sets[set][word] |= bit;
  }
}

static void remove_position(PositionIndex& index, std::uint16_t set, std::uint16_t position) {
  const std::uint16_t word = position / 64;
  index.sets[set][word] &= ~(std::uint64_t{1} << (position % 64));
  if (index.sets[set][word] == 0)
    index.summaries[set] = static_cast<std::uint16_t>(index.summaries[set] & ~(1u << word));
}

void index_remove(PositionIndex& index, std::int32_t length, std::uint16_t position) {
  const std::uint16_t slot = slot_of(index, length);
  // The length must have a slot: an empty one's 0 would wrap to set 65535.
  remove_position(index, static_cast<std::uint16_t>(index.slot_set[slot] - 1), position);
}

// The first position of `length` with its set in *set, or -1.
static std::int32_t first_position(const PositionIndex& index, std::int32_t length,
                                   std::uint16_t* set) {
  const std::uint16_t slot = slot_of(index, length);
  if (index.slot_set[slot] == 0) return -1;
  *set = static_cast<std::uint16_t>(index.slot_set[slot] - 1);
  const std::uint16_t summary = index.summaries[*set];
  // An emptied set keeps its slot, and __builtin_ctz is undefined for 0.
  if (summary == 0) return -1;
  const int word = __builtin_ctz(summary);
  return word * 64 + __builtin_ctzll(index.sets[*set][word]);
}

std::int32_t index_first(const PositionIndex& index, std::int32_t length) {
  std::uint16_t set;
  return first_position(index, length, &set);
}

std::int32_t index_take_first(PositionIndex& index, std::int32_t length) {
  std::uint16_t set;
  const std::int32_t position = first_position(index, length, &set);
  if (position >= 0) remove_position(index, set, static_cast<std::uint16_t>(position));
  return position;
}
