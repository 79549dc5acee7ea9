// LengthCounts: how many pieces of each length a list holds, by length, for
// the checker's replay of a cutting plan. Which position of the list holds
// a piece does not matter to the checker's verdict but for the first one,
// which the checker follows itself, so counting is enough.
#pragma once

#include <cstdint>

// Distinct lengths between two clears: a list of N pieces sees at most
// 2N - 1 of them (the rod, then two per cut).
constexpr std::uint16_t COUNT_LENGTHS = 2000;
constexpr unsigned COUNT_SLOT_BITS = 12;
constexpr std::uint16_t COUNT_SLOTS = 1u << COUNT_SLOT_BITS;
// Open addressing stays short while at most half the slots are taken.
static_assert(COUNT_SLOTS >= 2 * COUNT_LENGTHS, "at most half the slots may be taken");

// The lengths 1..BIT_LENGTHS - 1 that a test's pieces have (a plan's final
// pieces are those), each held once by one bit: setting, testing and
// clearing a bit takes no probe and no branch that the lengths decide.
// Only a second piece of such a length, or a piece of another length, goes
// to the slots.
constexpr std::uint32_t BIT_LENGTHS = 65536;
constexpr unsigned WORD_BITS = 64;

// One bit table of 8 KiB and one slot table of 24 KiB, so that a run
// touches few pages: each page that a process touches first costs it a
// fault, which is dearer than a probe. A slot is empty while its occupancy
// is 0, so the zeros a program starts with are an empty table; a slot once
// taken stays taken, with occupancy 1 for no pieces, until the next clear,
// so that no probe sequence breaks. The pieces of a length are its bit and
// its slot's together.
struct LengthCounts {
  std::uint64_t once[BIT_LENGTHS / WORD_BITS];
  std::int32_t lengths[COUNT_SLOTS];
  std::uint16_t occupancy[COUNT_SLOTS];  // 0: empty; else 1 + the pieces of its length
};

// Empties every bit and slot: 16 KiB cleared in one go, cheaper than
// remembering the ones taken.
void counts_clear(LengthCounts& counts);

// Whether `length` has a bit, and where.
inline bool has_bit(std::int32_t length) { return static_cast<std::uint32_t>(length) - 1 < BIT_LENGTHS - 1; }
inline std::uint64_t& word_of(LengthCounts& counts, std::int32_t length) {
  return counts.once[static_cast<std::uint32_t>(length) / WORD_BITS];
}
inline std::uint64_t bit_of(std::int32_t length) {
  return std::uint64_t{1} << (static_cast<std::uint32_t>(length) % WORD_BITS);
}

// The slot of `length`, or the empty one where it goes: linear probing from
// the top bits of a multiplicative hash, so lengths that differ only in
// their low bits spread too.
inline std::uint16_t counts_slot(const LengthCounts& counts, std::int32_t length) {
  std::uint32_t slot = (static_cast<std::uint32_t>(length) * 2654435761u) >> (32 - COUNT_SLOT_BITS);
  while (counts.occupancy[slot] != 0 && counts.lengths[slot] != length) slot = (slot + 1) & (COUNT_SLOTS - 1);
  return static_cast<std::uint16_t>(slot);
}

// One piece more of `length` in the slots. At most COUNT_LENGTHS distinct
// lengths may be added between two clears, and at most 65534 pieces of one
// length.
inline void slots_add(LengthCounts& counts, std::int32_t length) {
  const std::uint16_t slot = counts_slot(counts, length);
  if (counts.occupancy[slot] == 0) {
    counts.lengths[slot] = length;
    counts.occupancy[slot] = 1;
  }
  counts.occupancy[slot]++;
}

// One piece fewer of `length` in the slots; false, changing nothing, when
// they hold none.
inline bool slots_take(LengthCounts& counts, std::int32_t length) {
  const std::uint16_t slot = counts_slot(counts, length);
  if (counts.occupancy[slot] <= 1) return false;
  counts.occupancy[slot]--;
  return true;
}

// One piece more of `length`: its bit when that is still clear.
inline void counts_add(LengthCounts& counts, std::int32_t length) {
  if (has_bit(length)) {
    std::uint64_t& word = word_of(counts, length);
    const std::uint64_t bit = bit_of(length);
    const bool held = (word & bit) != 0;
    word |= bit;
    if (!held) return;
  }
  slots_add(counts, length);
}

// How many pieces of `length` there are.
inline std::uint16_t counts_of(const LengthCounts& counts, std::int32_t length) {
  const std::uint16_t occupancy = counts.occupancy[counts_slot(counts, length)];
  const std::uint16_t in_slot = occupancy == 0 ? 0 : static_cast<std::uint16_t>(occupancy - 1);
  if (!has_bit(length)) return in_slot;
  const bool held = (counts.once[static_cast<std::uint32_t>(length) / WORD_BITS] & bit_of(length)) != 0;
  return static_cast<std::uint16_t>(in_slot + held);
}

// One piece fewer of `length`; false, changing nothing, when there is none.
// The bit goes first, so a length held once never looks at the slots.
inline bool counts_take(LengthCounts& counts, std::int32_t length) {
  if (has_bit(length)) {
    std::uint64_t& word = word_of(counts, length);
    const std::uint64_t bit = bit_of(length);
    const bool held = (word & bit) != 0;
    word &= ~bit;
    if (held) return true;
  }
  return slots_take(counts, length);
}
