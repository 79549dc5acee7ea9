// darabol: the cutting-plan solver.
//
// Reads "darabol.be" (the piece count N on line 1, then N lengths anywhere
// after it), merges the two shortest pieces N - 1 times with LengthHeap, and
// writes "darabol.ki": the least plan cost, then one cut line "L a" per
// merged node in pre-order from the whole rod, so the plan can be carried out
// top-down.
//
// The program never looks at the I/O error latch: a missing input or a
// malformed number leaves every later read 0 and every write dropped, so the
// output is created empty and the exit code is still 0.
#pragma once

#include <cstdint>

// Nodes 1..N are the given pieces in input order, node N + i the piece made
// by the i-th merge, node 2N - 1 the whole rod.
constexpr std::uint16_t PIECE_NODE_CAPACITY = 2000;
// 2N - 1 nodes must fit in the table.
constexpr std::uint16_t PIECE_CAPACITY = 1000;

struct PieceParts {
  std::uint16_t first_part;   // taken first from the heap; 0 for a given piece
  std::uint16_t second_part;  // taken second; 0 for a given piece
};

// Program-wide state, shared by the three steps. Index 0 of the node tables
// is unused so that node numbers index them directly. The lengths are a
// table of their own so that the given ones are read straight into it, with
// no copy and no page of their own to touch.
extern std::uint16_t piece_count;
extern std::int32_t node_lengths[PIECE_NODE_CAPACITY + 1];
extern PieceParts node_parts[PIECE_NODE_CAPACITY + 1];
extern std::int32_t plan_cost;

// A count of 0 or above PIECE_CAPACITY (after the 16-bit cut) has no room in
// the node table: such an input is not solved, and the output stays empty.
bool piece_count_fits();

void read_pieces();
void build_plan();
void write_plan();
void write_cuts(std::uint16_t node);

// LengthHeap: a binary min-heap of node numbers ordered by length. The tie
// rules are part of the output: a pushed node rises only above strictly
// longer ones, and a pop moves a child up only if it is strictly shorter
// than the node being placed (of two equal children, the lower position).
void heap_clear();
void heap_push(std::uint16_t node);
std::uint16_t heap_pop();
