#include "darabol.h"

#include "textio.h"

static TextFile output;

// Pre-order, first part before second part: every piece is cut on an earlier
// line than its parts. The recursion is at most N - 1 levels deep.
void write_cuts(std::uint16_t node) {
  const PieceParts parts = node_parts[node];
  if (parts.first_part == 0) return;
  write_line_of_two(output, node_lengths[node], node_lengths[parts.first_part]);
  write_cuts(parts.first_part);
  if (parts.second_part != 0) write_cuts(parts.second_part);
}

// The output is created in every case; an unsolvable piece count leaves it
// empty rather than holding a plan that belongs to no input.
void write_plan() {
  open_write(output, text_of("darabol.ki"));
  if (piece_count_fits()) {
    write_number(output, plan_cost, 0);
    write_line_end(output);
    write_cuts(static_cast<std::uint16_t>(2 * piece_count - 1));
  }
  close(output);
}
