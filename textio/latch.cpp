// The I/O error latch: one per program, set only through set_latch and
// cleared only by io_result.
#include "textio_internal.h"

std::uint16_t io_error_latch = 0;

void set_latch(std::uint16_t number) { io_error_latch = number; }

std::uint16_t io_result() {
  const std::uint16_t number = io_error_latch;
  io_error_latch = 0;
  return number;
}
