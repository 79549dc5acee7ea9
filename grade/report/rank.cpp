// The order of the scoreboard: most accepted tests first, then by name;
// equal counts share a rank, and the next rank skips as many places.
#include <algorithm>

#include "report/report.h"

void rank_submissions(std::vector<SubmissionOutcome>& all) {
  std::stable_sort(all.begin(), all.end(), [](const SubmissionOutcome& a, const SubmissionOutcome& b) {
    return a.accepted != b.accepted ? a.accepted > b.accepted : a.name < b.name;
  });
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i].rank = i > 0 && all[i].accepted == all[i - 1].accepted ? all[i - 1].rank
                                                                   : static_cast<int>(i) + 1;
}
