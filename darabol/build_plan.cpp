#include "darabol.h"

std::int32_t plan_cost;

// The cutting cost of a node's subtree is the sum of the lengths of the
// merged nodes in it, so the plan's cost is the sum over every merge, kept
// as the merge goes rather than in a table of costs per node (which would
// be two more pages to touch). No cost can leave 32 bits: N <= 1000 pieces
// of at most 65535.
void build_plan() {
  plan_cost = 0;
  if (!piece_count_fits()) return;
  const std::uint16_t n = piece_count;

  heap_clear();
  for (std::uint16_t i = 1; i <= n; ++i) heap_push(i);
  std::int32_t cost = 0;
  for (std::uint16_t i = 1; i < n; ++i) {
    std::uint16_t a = heap_pop();
    std::uint16_t b = heap_pop();
    std::uint16_t k = static_cast<std::uint16_t>(n + i);
    node_lengths[k] = node_lengths[a] + node_lengths[b];
    cost += node_lengths[k];
    heap_push(k);
    node_parts[k] = PieceParts{a, b};
  }
  plan_cost = cost;
}
