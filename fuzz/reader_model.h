// An independent model of how a TextFile reads a byte string, for the fuzz
// harnesses to predict what textio and the programs built on it must do.
//
// It shares no code with textio: the bytes are one string, the position an
// index into it, and a token is converted with std::from_chars instead of
// textio's digit loop. The harnesses compare textio against it, so a fault
// in either shows as a disagreement.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fuzzmodel {

constexpr std::uint8_t MARK = 0x1A;  // end-of-file mark
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::size_t TOKEN_LIMIT = 32;
constexpr std::uint16_t INVALID_NUMBER = 106;

// The value of a whole token by the number syntax, or nothing when the
// token is not a number.
inline std::optional<std::int32_t> token_value(std::string_view token) {
  std::size_t at = 0;
  bool negative = false;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
    negative = token[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < token.size() && token[at] == '$') {
    base = 16;
    ++at;
  }
  const std::string_view digits = token.substr(at);
  if (digits.empty()) return std::nullopt;
  // Unsigned from_chars takes no sign, no prefix and no blank, so anything
  // but digits of the base fails here or leaves bytes unused.
  std::uint64_t magnitude = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, magnitude, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    auto pattern = static_cast<std::uint32_t>(magnitude);
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  const auto wide = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -wide : wide);
}

// One file open for reading, with its own latch.
struct ModelReader {
  std::string_view bytes;
  std::size_t position = 0;
  std::uint16_t latch = 0;

  // -1 at the end of the bytes; the mark is seen but never passed.
  int peek() const {
    return position < bytes.size() ? static_cast<std::uint8_t>(bytes[position]) : -1;
  }
  static bool is_blank(int byte) { return byte >= 0 && byte <= 0x20 && byte != MARK; }

  std::int32_t read_number() {
    if (latch != 0) return 0;
    while (is_blank(peek())) ++position;
    const std::size_t start = position;
    while (peek() > 0x20 && position - start < TOKEN_LIMIT) ++position;
    if (position == start) return 0;
    const std::optional<std::int32_t> value = token_value(bytes.substr(start, position - start));
    if (!value) {
      latch = INVALID_NUMBER;
      return 0;
    }
    return *value;
  }

  void read_line_end() {
    if (latch != 0) return;
    for (;;) {
      const int byte = peek();
      if (byte < 0 || byte == MARK) return;
      ++position;
      if (byte == CR) break;
    }
    if (peek() == LF) ++position;
  }

  bool seek_line_end() {
    if (latch != 0) return true;
    for (;;) {
      const int byte = peek();
      if (byte < 0 || byte == MARK || byte == CR) return true;
      if (byte > 0x20) return false;
      ++position;
    }
  }

  std::uint16_t io_result() {
    const std::uint16_t value = latch;
    latch = 0;
    return value;
  }
};

}  // namespace fuzzmodel
