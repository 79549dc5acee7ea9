#include "darabol.h"

#include "textio.h"

static TextFile output;

// Pre-order, first part before second part: every piece is cut on an earlier
// line than its parts. The recursion is at most N - 1 levels deep.
void write_cuts(std::uint16_t node) {
  const PieceNode& piece = piece_nodes[node];
  if (piece.first_part == 0) return;
  write_number(output, piece.length, 0);
  write_char(output, ' ', 0);
  write_number(output, piece_nodes[piece.first_part].length, 0);
  write_line_end(output);
  write_cuts(piece.first_part);
  if (piece.second_part != 0) write_cuts(piece.second_part);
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
