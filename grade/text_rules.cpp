// The kit's text-reading rules (text_rules.h), grade's own: grade checks
// test inputs and reads outputs without the kit's programs or libraries.
#include "text_rules.h"

// Both limits shape a token: 1Ah ends it even in mid-digit, while a blank or the capacity below
// cuts it.
constexpr unsigned char END_MARK = 0x1A;
// Longer runs of non-blank bytes are cut at this size, and the next scan starts with what is left
// over.
constexpr std::size_t TOKEN_CAPACITY = 32;

static bool is_blank(unsigned char c) { return c <= 0x20 && c != END_MARK; }

static bool at_end(const TextScan& s) {
  return s.at >= s.bytes->size() || static_cast<unsigned char>((*s.bytes)[s.at]) == END_MARK;
}

static int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number syntax: sign, then decimal digits or "$" and hex digits.
static bool parse_token(const std::string& token, std::int32_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  bool hex = i < token.size() && token[i] == '$';
  if (hex) ++i;
  if (i == token.size()) return false;
  // 64 bits hold the next step with room to spare, as the check after each digit keeps this at
  // 0xFFFFFFFF or less.
  std::int64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    int d = digit_value(token[i]);
    if (d < 0 || (!hex && d > 9)) return false;
    magnitude = magnitude * (hex ? 16 : 10) + d;
    // Decimal may reach 2147483648 here because -2147483648 is valid; the same digits without a
    // minus are refused after the loop.
    if (magnitude > (hex ? 0xFFFFFFFFLL : 2147483648LL)) return false;
  }
  if (hex) {
    // Hex digits give a bit pattern, so $FFFFFFFF is -1 and -$FFFFFFFF is 1. Negating as unsigned
    // avoids signed overflow on $80000000, which maps to itself.
    auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    *value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
    return true;
  }
  if (!negative && magnitude > 2147483647LL) return false;
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

Token scan_number(TextScan& s, std::int32_t* value, std::string* text, int* line) {
  *value = 0;
  while (!at_end(s) && is_blank(static_cast<unsigned char>((*s.bytes)[s.at]))) {
    // Only CR counts, so CR LF advances the line once.
    if ((*s.bytes)[s.at] == '\r') ++s.line;
    ++s.at;
  }
  *line = s.line;
  if (at_end(s)) return Token::end;
  std::string token;
  while (!at_end(s) && token.size() < TOKEN_CAPACITY &&
         !is_blank(static_cast<unsigned char>((*s.bytes)[s.at])))
    token += (*s.bytes)[s.at++];
  if (text) *text = token;
  return parse_token(token, value) ? Token::number : Token::malformed;
}

void scan_line_end(TextScan& s) {
  // A 1Ah stops the skip and is not consumed, so later scans still see the end.
  while (!at_end(s)) {
    char c = (*s.bytes)[s.at++];
    if (c == '\r') {
      ++s.line;
      if (s.at < s.bytes->size() && (*s.bytes)[s.at] == '\n') ++s.at;
      return;
    }
  }
}

bool scan_rest_blank(TextScan& s) {
  while (!at_end(s)) {
    unsigned char c = static_cast<unsigned char>((*s.bytes)[s.at]);
    // The CR stays unread, leaving it for scan_line_end to count.
    if (c == '\r') return true;
    if (!is_blank(c)) return false;
    ++s.at;
  }
  return true;
}
