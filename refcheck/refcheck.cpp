/*
 * Finds the least cutting cost in two independent ways, and the triangle game value in one. The
 * exhaustive cost search and the game search both recurse on freshly built, smaller vectors, so
 * branches share no state, and the work grows steeply with the input. The two-queue version sorts
 * a copy once and then merges greedily, which suits longer inputs. The triangle entry point only
 * flattens its rows into cells and hands them to the recursive search.
 */
#include "refcheck.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

namespace refcheck {

std::int64_t cut_cost_exhaustive(const std::vector<std::int64_t>& lengths) {
  // Read backwards, a plan is a sequence of merges; try every pair at every step.
  if (lengths.size() <= 1) return 0;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    for (std::size_t j = i + 1; j < lengths.size(); ++j) {
      std::vector<std::int64_t> rest;
      // Skipping by index rather than by value keeps equal lengths as separate pieces.
      for (std::size_t k = 0; k < lengths.size(); ++k)
        if (k != i && k != j) rest.push_back(lengths[k]);
      std::int64_t merged = lengths[i] + lengths[j];
      rest.push_back(merged);
      // For 3, 3, 2, joining 3 and 2 first costs 5 + 8 = 13, while joining the two 3s first costs
      // 6 + 8 = 14, so 13 wins.
      best = std::min(best, merged + cut_cost_exhaustive(rest));
    }
  }
  return best;
}

std::int64_t cut_cost_two_queue(const std::vector<std::int64_t>& lengths) {
  std::vector<std::int64_t> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  std::deque<std::int64_t> given(sorted.begin(), sorted.end());
  std::deque<std::int64_t> merged;  // non-decreasing by construction
  // The shortest piece left is at the front of one of the two queues; on a tie the given one goes
  // first. For 2, 3, 3, 5 the merges cost 5, 8 and 13, in all 26.
  auto take_shortest = [&]() {
    std::deque<std::int64_t>& from =
        merged.empty() || (!given.empty() && given.front() <= merged.front()) ? given : merged;
    std::int64_t value = from.front();
    from.pop_front();
    return value;
  };
  std::int64_t cost = 0;
  // Each round takes two pieces, so two must remain between the queues; zero or one length skips
  // the loop and costs 0.
  while (given.size() + merged.size() > 1) {
    std::int64_t a = take_shortest();
    std::int64_t b = take_shortest();
    cost += a + b;
    merged.push_back(a + b);
  }
  return cost;
}

namespace {

// Cells keep their original coordinates after sides are removed, so borders have to be found anew
// from the cells that remain.
struct Cell {
  int row;  // 0 = apex
  int column;
  int value;
};

// Value for the scoring player once `cells` remain, `side` being their side length.
std::int64_t play(const std::vector<Cell>& cells, int side) {
  if (side <= 1) return 0;
  int last_row = 0;
  std::map<int, int> first_column, last_column;
  for (const Cell& c : cells) {
    last_row = std::max(last_row, c.row);
    auto f = first_column.find(c.row);
    if (f == first_column.end() || c.column < f->second) first_column[c.row] = c.column;
    auto l = last_column.find(c.row);
    if (l == last_column.end() || c.column > l->second) last_column[c.row] = c.column;
  }
  auto in_base = [&](const Cell& c) { return c.row == last_row; };
  auto in_left = [&](const Cell& c) { return c.column == first_column[c.row]; };
  auto in_slanted = [&](const Cell& c) { return c.column == last_column[c.row]; };

  // The turn follows from the parity of the side alone: removals count on even sides, while on odd
  // sides the opponent picks the smallest outcome and its removal adds nothing. For rows 1 and 2 3
  // the three choices remove 5, 3 or 4, so the value is 5.
  bool scoring = side % 2 == 0;
  std::int64_t best = scoring ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
  for (int side_kind = 0; side_kind < 3; ++side_kind) {
    std::vector<Cell> rest;
    std::int64_t removed = 0;
    for (const Cell& c : cells) {
      // A corner lies on two sides, but only one side is taken per branch, so its value is counted
      // once.
      bool on_side = side_kind == 0 ? in_base(c) : side_kind == 1 ? in_left(c) : in_slanted(c);
      if (on_side) removed += c.value;
      else rest.push_back(c);
    }
    std::int64_t value = play(rest, side - 1);
    if (scoring) best = std::max(best, removed + value);
    else best = std::min(best, value);
  }
  return best;
}

}  // namespace

std::int64_t triangle_value_minimax(const std::vector<std::vector<int>>& rows) {
  std::vector<Cell> cells;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      cells.push_back({static_cast<int>(r), static_cast<int>(c), rows[r][c]});
  return play(cells, static_cast<int>(rows.size()));
}

}  // namespace refcheck
