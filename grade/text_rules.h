// The kit's rules for reading a text file, as grade needs them to check a
// test input and to read the first line of an output: blanks are the bytes
// 00h to 20h except 1Ah, 1Ah ends the file, a line ends at CR (with an LF
// after it taken along), and a number is a token of at most 32 bytes with an
// optional sign and decimal digits or "$" and hexadecimal digits, within
// the signed 32-bit range. An LF alone is a blank, not a line end.
#pragma once

#include <cstdint>
#include <string>

struct TextScan {
  const std::string* bytes;
  std::size_t at = 0;
  int line = 1;  // the line `at` is on, counted by CRs passed
};

enum class Token : std::uint8_t { number, end, malformed };

// The next number; `end` at the end of the file or at 1Ah before any token
// (the number reads as 0 then, which is not an error); `malformed` with the
// token's text in *text. *line is the line the token starts on.
Token scan_number(TextScan& scan, std::int32_t* value, std::string* text, int* line);
// Skips to just after the next CR (and an LF right after it).
void scan_line_end(TextScan& scan);
// Whether only blanks other than CR are left before a CR, 1Ah or the end.
bool scan_rest_blank(TextScan& scan);
