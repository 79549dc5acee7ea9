// The number syntax that read_number and parse_integer share: an optional
// sign, then decimal digits or "$" and hex digits, and nothing else.
#include "textio_internal.h"

namespace {

int hex_digit(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

NumberScan failed_at(std::uint16_t index) { return NumberScan{0, false, index}; }

}  // namespace

// Decimal is checked against the signed range as the digits come, so the
// offending digit is the one that leaves it. Hex is a 32-bit pattern: any
// digit that would shift a set bit out of 32 bits is the offending one, and
// "-" negates the pattern with the wrap-around of 32 bits ("-$80000000" is
// the least value).
NumberScan scan_number(const char* bytes, std::uint16_t length) {
  std::uint16_t at = 0;
  bool negative = false;
  if (at < length && (bytes[at] == '+' || bytes[at] == '-')) {
    negative = bytes[at] == '-';
    at++;
  }
  if (at < length && bytes[at] == '$') {
    at++;
    if (at == length) return failed_at(at);
    std::uint32_t pattern = 0;
    for (; at < length; at++) {
      const int digit = hex_digit(bytes[at]);
      if (digit < 0 || pattern > 0x0FFFFFFFu) return failed_at(at);
      pattern = pattern << 4 | static_cast<std::uint32_t>(digit);
    }
    if (negative) pattern = 0u - pattern;
    return NumberScan{static_cast<std::int32_t>(pattern), true, 0};
  }
  if (at == length) return failed_at(at);
  // The magnitude stays within the limit before each digit, so 64 bits hold
  // it after one more.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  for (; at < length; at++) {
    const std::uint32_t digit = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) - '0';
    if (digit > 9) return failed_at(at);
    magnitude = magnitude * 10 + digit;
    if (magnitude > limit) return failed_at(at);
  }
  const auto pattern = static_cast<std::uint32_t>(magnitude);
  return NumberScan{static_cast<std::int32_t>(negative ? 0u - pattern : pattern), true, 0};
}
