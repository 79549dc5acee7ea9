#include "length_counts.h"

#include <cstring>

void counts_clear(LengthCounts& counts) { std::memset(counts.occupancy, 0, sizeof counts.occupancy); }
