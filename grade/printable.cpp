// What a submission controls and grade prints (compile messages, names,
// what a box said) reaches a terminal, a CSV or a page: a control character
// there can clear the screen, set the title or the clipboard, and a newline
// in a name can fake a line of a table. Every one is shown as text; a
// text of several lines is escaped line by line.
#include <cstdio>

#include "fail.h"

namespace {

void escaped(std::string* out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  *out += text;
}

// The length of the valid UTF-8 sequence at s[i] (2 to 4), or 0.
std::size_t sequence_length(const std::string& s, std::size_t i) {
  unsigned char lead = static_cast<unsigned char>(s[i]);
  std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t n = c >= 0x80 ? sequence_length(text, i) : 0;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n > 0 && !c1) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    std::size_t bad = c1 ? 2 : 1;
    for (std::size_t k = 0; k < bad; ++k) escaped(&out, static_cast<unsigned char>(text[i + k]));
    i += bad;
  }
  return out;
}

std::string printable_lines(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return out + printable(text.substr(at));
    out += printable(text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return out;
}
