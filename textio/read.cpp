// Reading a TextFile: numbers, line ends, and the refill of the buffer.
#include "platform.h"
#include "textio_internal.h"

// A fetch that fails counts as the end of the file after it has set the
// latch; the end, once met, is not fetched again.
int refill(TextFile& file) {
  file.position = 0;
  file.count = 0;
  if (file.at_end) return END_OF_INPUT;
  std::uint16_t count = 0;
  const std::uint16_t error = platform_read(file.handle, file.buffer, BUFFER_CAPACITY, &count);
  if (error != 0) set_latch(error);
  if (count == 0) {
    file.at_end = true;
    return END_OF_INPUT;
  }
  file.count = count;
  return file.buffer[0];
}

static bool begin_read(TextFile& file) {
  if (latch_value() != 0) return false;
  if (file.mode != FileMode::reading) {
    set_latch(ERROR_NOT_OPEN_FOR_INPUT);
    return false;
  }
  return true;
}

static bool is_blank(int byte) { return byte >= 0 && byte <= BLANK && byte != END_OF_FILE_MARK; }

std::int32_t read_number(TextFile& file) {
  if (!begin_read(file)) return 0;
  int byte = peek_byte(file);
  while (is_blank(byte)) {
    file.position++;
    byte = peek_byte(file);
  }
  char token[TOKEN_CAPACITY];
  std::uint16_t length = 0;
  while (byte > BLANK) {
    token[length++] = static_cast<char>(byte);
    file.position++;
    if (length == TOKEN_CAPACITY) break;
    byte = peek_byte(file);
  }
  if (length == 0) return 0;  // the end of the file or the mark: not an error
  if (latch_value() != 0) return 0;  // a fetch failed under the token
  const NumberScan scan = scan_number(token, length);
  if (!scan.valid) set_latch(ERROR_INVALID_NUMBER);
  return scan.value;
}

void read_line_end(TextFile& file) {
  if (!begin_read(file)) return;
  for (;;) {
    const int byte = peek_byte(file);
    if (byte == END_OF_INPUT || byte == END_OF_FILE_MARK) return;
    file.position++;
    if (byte == CARRIAGE_RETURN) break;
  }
  if (peek_byte(file) == LINE_FEED) file.position++;
}

bool seek_line_end(TextFile& file) {
  if (!begin_read(file)) return true;
  for (;;) {
    const int byte = peek_byte(file);
    if (byte == END_OF_INPUT || byte == END_OF_FILE_MARK || byte == CARRIAGE_RETURN) return true;
    if (byte > BLANK) return false;
    file.position++;
  }
}
