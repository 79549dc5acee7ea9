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

struct LengthSlot {
  std::int32_t length;
  std::int32_t count;  // -1: an empty slot
};

// The lengths 0..65535, every length a solution's output and most cuts of a
// plan hold, are counted in place without hashing. Such a count stands only
// while its generation is the table's; a clear starts a new generation.
constexpr std::int32_t DIRECT_LENGTHS = 65536;

struct DirectCount {
  std::uint16_t generation;
  std::uint16_t count;  // at most N pieces have one length
};

// Used only after counts_clear. The first clear empties every slot (count
// -1); a later one only the slots taken since, so a test of few pieces does
// not pay for the whole table.
struct LengthCounts {
  DirectCount direct[DIRECT_LENGTHS];
  std::uint16_t generation;
  LengthSlot slots[COUNT_SLOTS];
  std::uint16_t taken[COUNT_LENGTHS];  // the slots taken, in order
  std::uint16_t taken_count;
  bool ready;  // every slot not in `taken` is empty
};

inline bool is_direct(std::int32_t length) {
  return static_cast<std::uint32_t>(length) < static_cast<std::uint32_t>(DIRECT_LENGTHS);
}

void counts_clear(LengthCounts& counts);

// The slot of `length`, or the empty one where it goes: linear probing from
// the top bits of a multiplicative hash, so lengths that differ only in
// their low bits spread too.
inline LengthSlot& counts_slot(LengthCounts& counts, std::int32_t length) {
  std::uint32_t slot = (static_cast<std::uint32_t>(length) * 2654435761u) >> (32 - COUNT_SLOT_BITS);
  while (counts.slots[slot].count >= 0 && counts.slots[slot].length != length)
    slot = (slot + 1) & (COUNT_SLOTS - 1);
  return counts.slots[slot];
}

inline std::uint16_t counts_slot_number(const LengthCounts& counts, const LengthSlot& slot) {
  return static_cast<std::uint16_t>(&slot - counts.slots);
}

// One piece more of `length`. At most COUNT_LENGTHS distinct lengths may be
// added between two clears.
inline void counts_add(LengthCounts& counts, std::int32_t length) {
  if (is_direct(length)) {
    DirectCount& direct = counts.direct[length];
    if (direct.generation != counts.generation) direct = DirectCount{counts.generation, 0};
    direct.count++;
    return;
  }
  LengthSlot& slot = counts_slot(counts, length);
  if (slot.count < 0) {
    slot.length = length;
    slot.count = 0;
    counts.taken[counts.taken_count++] = counts_slot_number(counts, slot);
  }
  slot.count++;
}

// One piece fewer of `length`; false, changing nothing, when there is none.
inline bool counts_take(LengthCounts& counts, std::int32_t length) {
  if (is_direct(length)) {
    DirectCount& direct = counts.direct[length];
    if (direct.generation != counts.generation || direct.count == 0) return false;
    direct.count--;
    return true;
  }
  LengthSlot& slot = counts_slot(counts, length);
  if (slot.count <= 0) return false;
  slot.count--;
  return true;
}
