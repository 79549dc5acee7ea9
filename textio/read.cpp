// Reading a TextFile: numbers, line ends, and the refill of the buffer.
#include <cstring>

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

// A token that is not a few decimal digits ending inside the buffer; its
// first byte is the next one of the buffer. It is read in place when the
// buffer holds all of it, else copied out across the refill. Out of line,
// so that read_number's usual way saves no registers for it.
[[gnu::noinline]] static std::int32_t read_token(TextFile& file) {
  const std::uint8_t* const first = file.buffer + file.position;
  const std::uint8_t* const end = file.buffer + file.count;
  const std::uint8_t* const token_end = end - first < TOKEN_CAPACITY ? end : first + TOKEN_CAPACITY;
  const std::uint8_t* at = first + 1;
  while (at < token_end && *at > BLANK) at++;
  auto length = static_cast<std::uint16_t>(at - first);
  file.position = static_cast<std::uint16_t>(at - file.buffer);
  const char* const start = reinterpret_cast<const char*>(first);
  if (at == end && length < TOKEN_CAPACITY) {
    char token[TOKEN_CAPACITY];
    std::memcpy(token, start, length);
    while (length < TOKEN_CAPACITY) {
      const int byte = peek_byte(file);
      if (byte <= BLANK) break;
      token[length++] = static_cast<char>(byte);
      file.position++;
    }
    if (latch_value() != 0) return 0;  // a fetch failed under the token
    const NumberScan scan = scan_number(token, length);
    if (!scan.valid) set_latch(ERROR_INVALID_NUMBER);
    return scan.value;
  }
  const NumberScan scan = scan_number(start, length);
  if (!scan.valid) set_latch(ERROR_INVALID_NUMBER);
  return scan.value;
}

// The blanks in the buffer are passed over, and the usual token, a few
// decimal digits that end inside the buffer, is converted as it is passed;
// nine digits cannot leave 32 bits. Any other token goes to read_token.
std::int32_t read_number(TextFile& file) {
  if (!begin_read(file)) return 0;
  int byte;
  for (;;) {
    const std::uint8_t* at = file.buffer + file.position;
    const std::uint8_t* const end = file.buffer + file.count;
    while (at < end && is_blank(*at)) at++;
    file.position = static_cast<std::uint16_t>(at - file.buffer);
    byte = peek_byte(file);
    if (!is_blank(byte)) break;
  }
  if (byte <= BLANK) return 0;  // the end of the file or the mark: not an error

  // peek_byte gave a byte of the buffer, so the token starts inside it.
  const std::uint8_t* const first = file.buffer + file.position;
  const std::uint8_t* const end = file.buffer + file.count;
  const std::uint8_t* const decimal_end = end - first < 10 ? end : first + 10;
  const std::uint8_t* at = first;
  std::uint32_t value = 0;
  for (; at < decimal_end; at++) {
    const std::uint32_t digit = static_cast<std::uint32_t>(*at) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (at != first && at - first <= 9 && at < end && *at <= BLANK) {
    file.position = static_cast<std::uint16_t>(at - file.buffer);
    return static_cast<std::int32_t>(value);
  }
  return read_token(file);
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
