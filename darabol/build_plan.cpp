#include "darabol.h"

std::int32_t plan_cost;

// Working storage of the merge: the cutting cost of the subtree under each
// node. No cost can leave 32 bits: N <= 1000 pieces of at most 65535.
static std::int32_t cutting_cost[PIECE_NODE_CAPACITY + 1];

void build_plan() {
  plan_cost = 0;
  if (!piece_count_fits()) return;
  const std::uint16_t n = piece_count;

  heap_clear();
  cutting_cost[1] = 0;
  heap_push(1);
  for (std::uint16_t i = 2; i <= n; ++i) {
    cutting_cost[i] = 0;
    heap_push(i);
  }
  for (std::uint16_t i = 1; i < n; ++i) {
    std::uint16_t a = heap_pop();
    std::uint16_t b = heap_pop();
    std::uint16_t k = static_cast<std::uint16_t>(n + i);
    piece_nodes[k].length = piece_nodes[a].length + piece_nodes[b].length;
    cutting_cost[k] = cutting_cost[a] + cutting_cost[b] + piece_nodes[k].length;
    heap_push(k);
    piece_nodes[k].first_part = a;
    piece_nodes[k].second_part = b;
  }
  plan_cost = cutting_cost[2 * n - 1];
}
