#include "length_counts.h"

#include <cstring>

void counts_clear(LengthCounts& counts) {
  if (!counts.ready) {
    std::memset(counts.slots, 0xFF, sizeof counts.slots);  // every count -1
    counts.ready = true;
  } else {
    for (std::uint16_t i = 0; i < counts.taken_count; ++i) counts.slots[counts.taken[i]].count = -1;
  }
  counts.taken_count = 0;
  // Generation 0 is never current, so a table of zeros holds no counts; when
  // the generations run out, every direct count is made stale by hand.
  if (++counts.generation == 0) {
    std::memset(counts.direct, 0, sizeof counts.direct);
    counts.generation = 1;
  }
}
