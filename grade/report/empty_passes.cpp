// The tests that an empty output passes: their answer is 0, and the kit's
// text rules read an empty file as 0, so they give credit for nothing.
#include "report/report.h"

std::string empty_pass_list(const RunInfo& info) {
  std::vector<std::string> names;
  for (const TestInfo& t : info.tests)
    if (t.empty_passes) names.emplace_back(1, t.character);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}
