// The command-line arguments, and parse_integer for turning one into a number.
#include "textio_internal.h"

namespace {

int argument_count = 0;
char** argument_values = nullptr;

}  // namespace

void keep_command_line(int argc, char** argv) {
  argument_count = argc;
  argument_values = argv;
}

// Argument 0, the program's own name, is never asked for and gives the empty
// text like any argument that is not there. A longer argument is cut to
// TEXT_CAPACITY bytes.
Text argument(std::uint16_t n) {
  if (n == 0 || n >= argument_count || argument_values == nullptr) return text_of("");
  return text_of(argument_values[n]);
}

ParsedInteger parse_integer(const Text& text) {
  std::uint16_t start = 0;
  while (start < text.length && text.bytes[start] == ' ') start++;
  const NumberScan scan =
      scan_number(text.bytes + start, static_cast<std::uint16_t>(text.length - start));
  if (scan.valid) return ParsedInteger{scan.value, 0};
  return ParsedInteger{0, static_cast<std::uint16_t>(start + scan.stop + 1)};
}
