#include "darabol.h"

#include "textio.h"

std::uint16_t piece_count;
std::int32_t node_lengths[PIECE_NODE_CAPACITY + 1];
PieceParts node_parts[PIECE_NODE_CAPACITY + 1];

bool piece_count_fits() { return piece_count >= 1 && piece_count <= PIECE_CAPACITY; }

// The count and every length keep only their low 16 bits, unchecked:
// 70000 is taken as 4464 and -1 as 65535. The file lives on the stack, whose
// page is already there: a static one's page would be read first (is it
// open?) and so taken twice, once as the zero page and again when written.
void read_pieces() {
  TextFile input{};
  open_read(input, text_of("darabol.be"));
  piece_count = static_cast<std::uint16_t>(read_number(input));
  read_line_end(input);
  if (piece_count_fits()) {
    read_numbers(input, &node_lengths[1], piece_count);
    for (std::uint16_t i = 1; i <= piece_count; ++i) {
      node_lengths[i] = static_cast<std::uint16_t>(node_lengths[i]);
      node_parts[i] = PieceParts{0, 0};
    }
  }
  close(input);
}
