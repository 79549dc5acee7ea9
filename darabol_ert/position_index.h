// PositionIndex: the positions of a table of lengths grouped by length, so
// that the first position holding a given length is found without scanning
// the table. The checker keeps one beside its piece list and, afterwards,
// beside the input lengths; the index always mirrors the table exactly, so
// index_first gives what a scan from position 0 would.
#pragma once

#include <cstdint>

constexpr std::uint16_t INDEX_POSITIONS = 1000;  // positions 0..999
// Distinct lengths one index can hold between two clears: the piece list of
// N pieces sees at most 2N - 1 of them (the rod, then two per cut).
constexpr std::uint16_t INDEX_LENGTHS = 2000;
constexpr std::uint16_t INDEX_SLOTS = 4096;  // hash slots, a power of 2 above twice the lengths
constexpr std::uint16_t INDEX_WORDS = (INDEX_POSITIONS + 63) / 64;

static_assert(INDEX_WORDS <= 16, "a set's word summary has 16 bits");

struct PositionIndex {
  std::uint16_t slot_set[INDEX_SLOTS];   // 0: empty slot; else 1 + set number
  std::int32_t slot_length[INDEX_SLOTS];
  std::uint16_t set_count;
  // Bit w: word w of the set has a position. A word whose bit is clear holds
  // whatever it held before, so a new set needs no clearing, and the first
  // position is two bit scans away.
  std::uint16_t summaries[INDEX_LENGTHS];
  std::uint64_t sets[INDEX_LENGTHS][INDEX_WORDS];  // bit p: position p holds the length
};

void index_clear(PositionIndex& index);
// Position p (0..999) now holds `length`. At most INDEX_LENGTHS distinct
// lengths may be added between two clears.
void index_add(PositionIndex& index, std::int32_t length, std::uint16_t position);
// Position p no longer holds `length`; it must have held it.
void index_remove(PositionIndex& index, std::int32_t length, std::uint16_t position);
// The lowest position holding `length`, or -1.
std::int32_t index_first(const PositionIndex& index, std::int32_t length);
// index_first, and that position no longer holds `length`: the checker's
// step of taking the first piece of a length, with one look-up.
std::int32_t index_take_first(PositionIndex& index, std::int32_t length);
