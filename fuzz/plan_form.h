// The written form of a cutting plan, parsed strictly (what a darabol.ki
// must look like byte for byte).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "written_number.h"

namespace planform {

struct Cut {
  std::int64_t length;
  std::int64_t part;
};

struct Plan {
  std::int64_t cost = 0;
  std::vector<Cut> cuts;
};

// True when `text` is "cost CR LF" followed by any number of "L a CR LF".
inline bool parse_plan(std::string_view text, Plan& plan) {
  plan = Plan{};
  if (!writtenform::take_number(text, plan.cost) || !writtenform::take(text, "\r\n")) return false;
  while (!text.empty()) {
    Cut cut{};
    if (!writtenform::take_number(text, cut.length) || !writtenform::take(text, " ") ||
        !writtenform::take_number(text, cut.part) || !writtenform::take(text, "\r\n"))
      return false;
    plan.cuts.push_back(cut);
  }
  return true;
}

}  // namespace planform
