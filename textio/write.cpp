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

void write_number(TextFile& file, std::int32_t value, std::int16_t width) {
  if (!begin_write(file)) return;
  char digits[11];
  std::uint32_t at = sizeof digits;
  // The magnitude in 32 unsigned bits, so that the least value has one too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  put_field(file, digits + at, sizeof digits - at, width);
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

void write_char(TextFile& file, char byte, std::int16_t width) {
  if (!begin_write(file)) return;
  put_field(file, &byte, 1, width);
  end_write(file);
}

void write_line_end(TextFile& file) {
  if (!begin_write(file)) return;
  put_bytes(file, "\r\n", 2);
  end_write(file);
}
