// The written form of a cutting plan, parsed strictly (what a darabol.ki
// must look like byte for byte).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plancheck {

struct Cut {
  std::int64_t length;
  std::int64_t part;
};

struct Plan {
  std::int64_t cost = 0;
  std::vector<Cut> cuts;
};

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

inline bool take(std::string_view& text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

// True when `text` is "cost CR LF" followed by any number of "L a CR LF".
inline bool parse_plan(std::string_view text, Plan& plan) {
  plan = Plan{};
  if (!take_number(text, plan.cost) || !take(text, "\r\n")) return false;
  while (!text.empty()) {
    Cut cut{};
    if (!take_number(text, cut.length) || !take(text, " ") || !take_number(text, cut.part) ||
        !take(text, "\r\n"))
      return false;
    plan.cuts.push_back(cut);
  }
  return true;
}

}  // namespace plancheck
