#include "harom.h"

#include "textio.h"

// The output is created in every case; a side length the tables cannot hold
// leaves it empty rather than holding a value of no game.
void write_answer() {
  static TextFile output;
  open_write(output, text_of("harom.ki"));
  if (side_length_fits()) {
    write_number(output, game_value, 0);
    write_line_end(output);
  }
  close(output);
}
