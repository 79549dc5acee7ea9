// Writing a TextFile: numbers, texts, bytes, line ends, and the write-out of
// the buffer.
#include <cstring>

#include "platform.h"
#include "textio_internal.h"

void write_out(TextFile& file) {
  if (file.position == 0) return;
  const std::uint16_t error = platform_write(file.handle, file.buffer, file.position, file.device);
  file.position = 0;
  if (error != 0) set_latch(error);
}

bool begin_write(TextFile& file) {
  if (latch_value() != 0) return false;
  if (file.mode != FileMode::writing) {
    set_latch(ERROR_NOT_OPEN_FOR_OUTPUT);
    return false;
  }
  return true;
}

// A device sees every operation at once; a failure during the operation has
// already emptied the buffer, so nothing is written after it.
void end_write(TextFile& file) {
  if (file.device && latch_value() == 0) write_out(file);
}

void put_bytes(TextFile& file, const char* bytes, std::uint32_t count) {
  // The usual few bytes that leave room in the buffer: no write-out can come
  // between them, so they are copied without the general loop.
  if (count < static_cast<std::uint32_t>(BUFFER_CAPACITY - file.position)) {
    if (latch_value() != 0) return;
    std::uint8_t* const to = file.buffer + file.position;
    for (std::uint32_t i = 0; i < count; i++) to[i] = static_cast<std::uint8_t>(bytes[i]);
    file.position = static_cast<std::uint16_t>(file.position + count);
    return;
  }
  while (count > 0 && latch_value() == 0) {
    std::uint32_t room = BUFFER_CAPACITY - file.position;
    if (room > count) room = count;
    std::memcpy(file.buffer + file.position, bytes, room);
    file.position = static_cast<std::uint16_t>(file.position + room);
    bytes += room;
    count -= room;
    if (file.position == BUFFER_CAPACITY) write_out(file);
  }
}

void put_blanks(TextFile& file, std::int32_t count) {
  static const char blanks[BUFFER_CAPACITY] = {
#define B8 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
      B8, B8, B8, B8, B8, B8, B8, B8, B8, B8, B8, B8, B8, B8, B8, B8,
#undef B8
  };
  while (count > 0 && latch_value() == 0) {
    const std::uint32_t part = count < BUFFER_CAPACITY ? static_cast<std::uint32_t>(count) : BUFFER_CAPACITY;
    put_bytes(file, blanks, part);
    count -= static_cast<std::int32_t>(part);
  }
}

void put_field(TextFile& file, const char* bytes, std::uint32_t length, std::int16_t width) {
  put_blanks(file, static_cast<std::int32_t>(width) - static_cast<std::int32_t>(length));
  put_bytes(file, bytes, length);
}

namespace {

constexpr std::uint32_t LONGEST_NUMBER = 11;  // "-2147483648"

// "00" to "99", so that a number's digits are made two at a time.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The magnitude in 32 unsigned bits, so that the least value has one too.
inline std::uint32_t magnitude_of(std::int32_t value) {
  return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// The digits of `magnitude` ending just before `end`; returns where they start.
inline char* put_digits(char* end, std::uint32_t magnitude) {
  char* at = end;
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100 * 2;
    magnitude /= 100;
    *--at = DIGIT_PAIRS[pair + 1];
    *--at = DIGIT_PAIRS[pair];
  }
  if (magnitude >= 10) {
    *--at = DIGIT_PAIRS[magnitude * 2 + 1];
    *--at = DIGIT_PAIRS[magnitude * 2];
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  return at;
}

constexpr std::uint32_t POWERS_OF_TEN[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};

// The count of digits from the bit length: 1233 / 4096 is just above
// log10(2), so the estimate is the count or one less (0 has one digit).
inline std::uint32_t digit_count(std::uint32_t magnitude) {
  const auto bits = static_cast<std::uint32_t>(32 - __builtin_clz(magnitude | 1));
  const std::uint32_t estimate = bits * 1233 >> 12;  // at most 9
  return estimate + ((magnitude | 1) >= POWERS_OF_TEN[estimate]);
}

// The eight decimal digits of `magnitude` (below 10^8), leading zeros
// included, as the bytes of a word, the first digit the lowest: the two
// fours, then their pairs, then their digits, split by multiplying in the
// halves, quarters and bytes of the word at once.
inline std::uint64_t eight_digits(std::uint32_t magnitude) {
  std::uint64_t x = magnitude / 10000 | std::uint64_t{magnitude % 10000} << 32;
  const std::uint64_t hundreds = (x * 10486) >> 20 & 0x0000007F0000007Fu;  // each half / 100
  x = hundreds | (x - hundreds * 100) << 16;
  const std::uint64_t tens = (x * 103) >> 10 & 0x000F000F000F000Fu;  // each quarter / 10
  x = tens | (x - tens * 10) << 8;
  return x + 0x3030303030303030u;
}

constexpr std::uint32_t EIGHT_DIGIT_LIMIT = 100000000;

// The digits of `magnitude`, `length` of them, at `to`, with up to eight
// bytes after them overwritten (the buffer has room for them).
inline void put_digits_at(char* to, std::uint32_t magnitude, std::uint32_t length) {
  if (magnitude >= EIGHT_DIGIT_LIMIT) {
    const std::uint32_t top = magnitude / EIGHT_DIGIT_LIMIT;  // one or two digits
    if (top >= 10) *to++ = static_cast<char>('0' + top / 10);
    *to++ = static_cast<char>('0' + top % 10);
    magnitude %= EIGHT_DIGIT_LIMIT;
    length = 8;
  }
  const std::uint64_t digits = eight_digits(magnitude) >> (8 * (8 - length));
  std::memcpy(to, &digits, sizeof digits);
}

// The usual number made in place at `to` (its digits as put_digits_at puts
// them, after a "-" when it is negative); returns the place after it.
inline char* put_number_at(char* to, std::int32_t value) {
  const std::uint32_t magnitude = magnitude_of(value);
  const std::uint32_t digits = digit_count(magnitude);
  if (value < 0) *to++ = '-';
  put_digits_at(to, magnitude, digits);
  return to + digits;
}

}  // namespace

// A number in a wider field, or near the end of the buffer. Out of line, so
// that write_number's usual way saves no registers for it.
[[gnu::noinline]] static void put_number_in_field(TextFile& file, std::int32_t value, std::int16_t width) {
  char digits[LONGEST_NUMBER];
  char* at = put_digits(digits + sizeof digits, magnitude_of(value));
  if (value < 0) *--at = '-';
  put_field(file, at, static_cast<std::uint32_t>(digits + sizeof digits - at), width);
}

// The usual number, no wider than its field and with room left in the
// buffer after it (so that no write-out is due, and eight bytes can be
// stored past its start), is made in place there.
void write_number(TextFile& file, std::int32_t value, std::int16_t width) {
  if (!begin_write(file)) return;
  if (width <= 1 && static_cast<std::uint32_t>(BUFFER_CAPACITY - file.position) > LONGEST_NUMBER) {
    char* const start = reinterpret_cast<char*>(file.buffer + file.position);
    file.position = static_cast<std::uint16_t>(put_number_at(start, value) - reinterpret_cast<char*>(file.buffer));
  } else {
    put_number_in_field(file, value, width);
  }
  end_write(file);
}

void write_text(TextFile& file, const Text& text, std::int16_t width) {
  if (!begin_write(file)) return;
  put_field(file, text.bytes, text.length, width);
  end_write(file);
}

void write_text(TextFile& file, const char* text, std::int16_t width) {
  if (!begin_write(file)) return;
  put_field(file, text, static_cast<std::uint32_t>(std::strlen(text)), width);
  end_write(file);
}

// A byte or a line end that leaves room in the buffer goes straight in.
void write_char(TextFile& file, char byte, std::int16_t width) {
  if (!begin_write(file)) return;
  if (width <= 1 && file.position < BUFFER_CAPACITY - 1) {
    file.buffer[file.position++] = static_cast<std::uint8_t>(byte);
  } else {
    put_field(file, &byte, 1, width);
  }
  end_write(file);
}

void write_line_end(TextFile& file) {
  if (!begin_write(file)) return;
  if (file.position < BUFFER_CAPACITY - 2) {
    file.buffer[file.position] = CARRIAGE_RETURN;
    file.buffer[file.position + 1] = LINE_FEED;
    file.position = static_cast<std::uint16_t>(file.position + 2);
  } else {
    put_bytes(file, "\r\n", 2);
  }
  end_write(file);
}

// The line goes in place when the buffer has room for it at its longest, so
// that no write-out is due within it, as none would be within the four
// operations; a device, which sees each of them at once, and a line that the
// block end cuts get the four.
void write_line_of_two(TextFile& file, std::int32_t first, std::int32_t second) {
  if (file.device || static_cast<std::uint32_t>(BUFFER_CAPACITY - file.position) <= 2 * LONGEST_NUMBER + 3) {
    write_number(file, first, 0);
    write_char(file, ' ', 0);
    write_number(file, second, 0);
    write_line_end(file);
    return;
  }
  if (!begin_write(file)) return;
  char* at = put_number_at(reinterpret_cast<char*>(file.buffer + file.position), first);
  *at++ = ' ';
  at = put_number_at(at, second);
  at[0] = static_cast<char>(CARRIAGE_RETURN);
  at[1] = static_cast<char>(LINE_FEED);
  file.position = static_cast<std::uint16_t>(at + 2 - reinterpret_cast<char*>(file.buffer));
}
