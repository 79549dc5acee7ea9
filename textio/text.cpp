// Text: a byte string of at most TEXT_CAPACITY bytes. Every join cuts at the
// capacity instead of failing.
#include <cstring>

#include "textio.h"

Text text_of(const char* c_string) {
  Text text;
  std::size_t length = std::strlen(c_string);
  if (length > TEXT_CAPACITY) length = TEXT_CAPACITY;
  std::memcpy(text.bytes, c_string, length);
  text.length = static_cast<std::uint8_t>(length);
  return text;
}

static void append_bytes(Text& to, const char* bytes, std::size_t count) {
  const std::size_t room = TEXT_CAPACITY - to.length;
  if (count > room) count = room;
  std::memcpy(to.bytes + to.length, bytes, count);
  to.length = static_cast<std::uint8_t>(to.length + count);
}

void append_text(Text& to, const Text& tail) { append_bytes(to, tail.bytes, tail.length); }

void append_text(Text& to, const char* tail) { append_bytes(to, tail, std::strlen(tail)); }

void append_char(Text& to, char byte) { append_bytes(to, &byte, 1); }
