/*
 * Empties the counts for reuse; old lengths may stay, since a slot's length is not read while its
 * occupancy is 0.
 */
#include "length_counts.h"

#include <cstring>

void counts_clear(LengthCounts& counts) {
  std::memset(counts.once, 0, sizeof counts.once);
  std::memset(counts.occupancy, 0, sizeof counts.occupancy);
}
