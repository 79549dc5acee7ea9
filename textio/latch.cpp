// The I/O error latch: one per program, set only through set_latch and
// cleared only by io_result.
#include "textio_internal.h"

namespace {

std::uint16_t latch = 0;

}  // namespace

std::uint16_t latch_value() { return latch; }

void set_latch(std::uint16_t number) { latch = number; }

std::uint16_t io_result() {
  const std::uint16_t number = latch;
  latch = 0;
  return number;
}
