#include "harom.h"

#include "textio.h"

std::int16_t side_length;
std::uint8_t triangle_cells[SIDE_CAPACITY][SIDE_CAPACITY];

bool side_length_fits() { return side_length >= 1 && side_length <= SIDE_CAPACITY; }

// N keeps its low 16 bits and every cell its low 8, unchecked: 256 is a 0.
// A row may run on over several lines; the rest of the line holding its last
// number is skipped.
void read_triangle() {
  static TextFile input;
  open_read(input, text_of("harom.be"));
  side_length = static_cast<std::int16_t>(read_number(input));
  read_line_end(input);
  if (side_length_fits()) {
    for (std::int16_t r = 1; r <= side_length; ++r) {
      for (std::int16_t c = 1; c <= r; ++c) {
        std::uint8_t number = static_cast<std::uint8_t>(read_number(input));
        triangle_cells[c - 1][side_length - r] = number;
      }
      read_line_end(input);
    }
  }
  close(input);
}
