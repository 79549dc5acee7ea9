// The ranked scoreboard: a rank, a letter per test, the total, a last row
// with how many submissions passed each test, and the task's legend.
#include <cstdio>

#include "report/report.h"

constexpr std::size_t LEGEND_WIDTH = 78;

void print_scoreboard(const Results& r, bool colour) {
  const Task& task = *find_task(r.info.settings.task);
  std::size_t width = 10;
  for (const SubmissionOutcome& s : r.all) width = std::max(width, s.name.size());
  // Each test's column is as wide as the largest pass count.
  int column = static_cast<int>(std::to_string(r.all.size()).size());
  int w = static_cast<int>(width);
  std::printf("\nscoreboard: %s, limit %d.%d s, %zu submission%s%s\n", task.name, r.info.settings.limit / 10,
              r.info.settings.limit % 10, r.all.size(), r.all.size() == 1 ? "" : "s",
              r.unfinished.empty() ? "" : " (partial)");
  std::printf("rank  %-*s ", w, "submission");
  for (const TestInfo& t : r.info.tests) std::printf(" %*c", column, t.character);
  std::printf("  total\n");
  std::vector<int> passed(r.info.tests.size(), 0);
  for (const SubmissionOutcome& s : r.all) {
    std::printf("%4d  %-*s ", s.rank, w, s.name.c_str());
    for (std::size_t i = 0; i < s.tests.size(); ++i) {
      const TestOutcome& t = s.tests[i];
      if (t.verdict == Verdict::accepted) ++passed[i];
      std::printf(" %*s", column - 1, "");
      std::printf("%s", paint(colour, t.verdict, std::string(1, verdict_mark(t))).c_str());
    }
    std::printf("  %5d\n", s.accepted);
  }
  std::printf("      %-*s ", w, "passed");
  for (int n : passed) std::printf(" %*d", column, n);
  std::printf("\n\n");
  // The legend, wrapped.
  std::string line;
  for (const std::string& item : legend(task)) {
    if (!line.empty() && line.size() + item.size() + 2 > LEGEND_WIDTH) {
      std::printf("%s,\n", line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : ", ") + item;
  }
  std::printf("%s\n", line.c_str());
  if (!r.unfinished.empty()) {
    std::printf("partial: no results for");
    for (const std::string& name : r.unfinished) std::printf(" %s", name.c_str());
    std::printf("\n");
  }
}
