// A non-negative number and the bytes around it as the kit's programs write
// them, parsed strictly: what the harnesses hold a darabol.ki or a harom.ki
// to, byte for byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace writtenform {

// A number as write_number writes it with width 0 and a non-negative value:
// digits only, no leading zero except in "0", at most 10 of them.
inline bool take_number(std::string_view& text, std::int64_t& value) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 10 || (digits > 1 && text[0] == '0')) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(digits);
  return value <= 2147483647;
}

// Takes `expected` off the front of `text`; false when it is not there.
inline bool take(std::string_view& text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace writtenform
