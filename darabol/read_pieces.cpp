#include "darabol.h"

#include "textio.h"

std::uint16_t piece_count;
PieceNode piece_nodes[PIECE_NODE_CAPACITY + 1];

bool piece_count_fits() { return piece_count >= 1 && piece_count <= PIECE_CAPACITY; }

// The count and every length keep only their low 16 bits, unchecked:
// 70000 is taken as 4464 and -1 as 65535.
void read_pieces() {
  static TextFile input;
  open_read(input, text_of("darabol.be"));
  piece_count = static_cast<std::uint16_t>(read_number(input));
  read_line_end(input);
  if (piece_count_fits()) {
    static std::int32_t lengths[PIECE_CAPACITY];
    read_numbers(input, lengths, piece_count);
    for (std::uint16_t i = 1; i <= piece_count; ++i) {
      const auto length = static_cast<std::uint16_t>(lengths[i - 1]);
      piece_nodes[i] = PieceNode{length, 0, 0};
    }
  }
  close(input);
}
