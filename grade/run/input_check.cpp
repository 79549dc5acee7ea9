// The test inputs' own checkers: each input is read by the kit's text rules
// and must hold what the task's input format states, within its ranges. They
// are grade's own, so a solution program's faults cannot hide an input's.
#include <cstring>

#include "run/run.h"
#include "text_rules.h"

namespace {

struct Range {
  const char* what;
  std::int32_t low, high;
};

const Range DARABOL_COUNT = {"the piece count", 1, 1000};
const Range DARABOL_LENGTH = {"a length", 0, 65535};
const Range HAROM_SIDE = {"the side length", 1, 24};
const Range HAROM_NUMBER = {"a number", 0, 255};

// Why the bytes have no CR line end, when that explains a short file.
std::string line_end_note(const std::string& bytes) {
  if (bytes.find('\n') != std::string::npos && bytes.find('\r') == std::string::npos)
    return " (its lines end in LF alone, which the kit's text rules read as blanks)";
  return "";
}

// One number in `range`; "" or what is wrong. `missing` says what the file
// lacks when it ends first.
std::string read_in_range(TextScan& scan, const Range& range, const std::string& missing,
                          std::int32_t* value) {
  std::string token;
  int line;
  switch (scan_number(scan, value, &token, &line)) {
    case Token::end: return "the file ends " + missing + line_end_note(*scan.bytes);
    case Token::malformed:
      return "line " + std::to_string(line) + ": \"" + token + "\" is not a number";
    case Token::number: break;
  }
  if (*value < range.low || *value > range.high)
    return "line " + std::to_string(line) + ": " + range.what + " " + std::to_string(*value) +
           " is outside " + std::to_string(range.low) + " to " + std::to_string(range.high);
  return "";
}

}  // namespace

// Line 1 the piece count (the rest of it ignored), then the lengths in any
// arrangement of blanks and line ends.
std::string check_darabol_input(const std::string& bytes) {
  TextScan scan{&bytes};
  std::int32_t n, length;
  std::string wrong = read_in_range(scan, DARABOL_COUNT, "before the piece count", &n);
  if (!wrong.empty()) return wrong;
  scan_line_end(scan);
  for (std::int32_t i = 1; i <= n; ++i) {
    wrong = read_in_range(scan, DARABOL_LENGTH,
                          "after " + std::to_string(i - 1) + " of " + std::to_string(n) + " lengths",
                          &length);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

// Line 1 the side length, then row r with its r numbers, the rest of each
// line ignored.
std::string check_harom_input(const std::string& bytes) {
  TextScan scan{&bytes};
  std::int32_t n, number;
  std::string wrong = read_in_range(scan, HAROM_SIDE, "before the side length", &n);
  if (!wrong.empty()) return wrong;
  scan_line_end(scan);
  for (std::int32_t row = 1; row <= n; ++row) {
    for (std::int32_t c = 1; c <= row; ++c) {
      wrong = read_in_range(scan, HAROM_NUMBER,
                            "in row " + std::to_string(row) + " after " + std::to_string(c - 1) +
                                " of its " + std::to_string(row) + " numbers",
                            &number);
      if (!wrong.empty()) return wrong;
    }
    scan_line_end(scan);
  }
  return "";
}

std::string check_reference(const std::string& bytes, std::int32_t* answer) {
  TextScan scan{&bytes};
  std::string token;
  int line;
  switch (scan_number(scan, answer, &token, &line)) {
    case Token::end: return "it holds no number";
    case Token::malformed:
      return "line " + std::to_string(line) + ": \"" + token + "\" is not a number";
    case Token::number: break;
  }
  if (!scan_rest_blank(scan)) return "line " + std::to_string(line) + " holds more than one number";
  return "";
}
