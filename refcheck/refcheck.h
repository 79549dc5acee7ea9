// refcheck: slow, obviously correct answers to both tasks, written without
// any of the solvers' code, for the tests that check the solvers and the
// bundled references.
#pragma once

#include <cstdint>
#include <vector>

namespace refcheck {

// Least total cost of cutting a rod into `lengths` (each cut costs the length
// of the piece cut), by exhaustive search over all merge orders. Small inputs
// only (up to about 8 pieces).
std::int64_t cut_cost_exhaustive(const std::vector<std::int64_t>& lengths);

// The same optimum by the plain sort-based two-queue merge.
std::int64_t cut_cost_two_queue(const std::vector<std::int64_t>& lengths);

// The triangle game value by plain minimax over explicit sets of remaining
// cells; rows[r] holds the r+1 numbers of row r+1 from the apex down, each
// already reduced to 0..255. Small sides only (up to about 8).
std::int64_t triangle_value_minimax(const std::vector<std::vector<int>>& rows);

}  // namespace refcheck
