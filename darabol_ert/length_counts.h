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

// One table of 24 KiB, so that a run touches few pages: each page that a
// process touches first costs it a fault, which is dearer than a probe.
// A slot is empty while its occupancy is 0, so the zeros a program starts
// with are an empty table; a slot once taken stays taken, with occupancy 1
// for no pieces, until the next clear, so that no probe sequence breaks.
struct LengthCounts {
  std::int32_t lengths[COUNT_SLOTS];
  std::uint16_t occupancy[COUNT_SLOTS];  // 0: empty; else 1 + the pieces of its length
};

// Empties every slot: 8 KiB of occupancy cleared in one go, cheaper than
// remembering the slots taken.
void counts_clear(LengthCounts& counts);

// The slot of `length`, or the empty one where it goes: linear probing from
// the top bits of a multiplicative hash, so lengths that differ only in
// their low bits spread too.
inline std::uint16_t counts_slot(const LengthCounts& counts, std::int32_t length) {
  std::uint32_t slot = (static_cast<std::uint32_t>(length) * 2654435761u) >> (32 - COUNT_SLOT_BITS);
  while (counts.occupancy[slot] != 0 && counts.lengths[slot] != length) slot = (slot + 1) & (COUNT_SLOTS - 1);
  return static_cast<std::uint16_t>(slot);
}

// One piece more of `length`. At most COUNT_LENGTHS distinct lengths may be
// added between two clears, and at most 65534 pieces of one length.
inline void counts_add(LengthCounts& counts, std::int32_t length) {
  const std::uint16_t slot = counts_slot(counts, length);
  if (counts.occupancy[slot] == 0) {
    counts.lengths[slot] = length;
    counts.occupancy[slot] = 1;
  }
  counts.occupancy[slot]++;
}

// How many pieces of `length` there are.
inline std::uint16_t counts_of(const LengthCounts& counts, std::int32_t length) {
  const std::uint16_t occupancy = counts.occupancy[counts_slot(counts, length)];
  return occupancy == 0 ? 0 : static_cast<std::uint16_t>(occupancy - 1);
}

// One piece fewer of `length`; false, changing nothing, when there is none.
inline bool counts_take(LengthCounts& counts, std::int32_t length) {
  const std::uint16_t slot = counts_slot(counts, length);
  if (counts.occupancy[slot] <= 1) return false;
  counts.occupancy[slot]--;
  return true;
}
