#include "evalkit.h"

// A whole number of tenths has one exact text with two decimals: its digits
// with the point before the last one, a 0 before the point below ten tenths,
// and a final 0. Built from the integer itself, since a double and its
// general rounding could only come to the same digits.
Text time_field(std::int32_t time) {
  char digits[16];
  int at = sizeof digits;
  digits[--at] = '0';
  std::uint32_t magnitude = time < 0 ? 0u - static_cast<std::uint32_t>(time) : static_cast<std::uint32_t>(time);
  digits[--at] = static_cast<char>('0' + magnitude % 10);
  magnitude /= 10;
  digits[--at] = '.';
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (time < 0) digits[--at] = '-';
  Text text;
  text.length = static_cast<std::uint8_t>(sizeof digits - at);
  for (int i = 0; i < text.length; ++i) text.bytes[i] = digits[at + i];
  return text;
}
