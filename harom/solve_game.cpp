#include "harom.h"

std::int32_t game_value;

// GameValues [j, k, i], each index from 1: stored at [j - 1][k - 1][i - 1].
// Entry [j, k, i] is the scoring player's total from the moment T(j, k, i)
// remains. At 55 KiB it is kept out of the stack; only entries of
// sub-triangles inside the triangle are written or read.
static std::int32_t game_values[SIDE_CAPACITY][SIDE_CAPACITY][SIDE_CAPACITY];

static std::int32_t& entry(int j, int k, int i) { return game_values[j - 1][k - 1][i - 1]; }

// Side lengths are filled in ascending order, so every entry a position reads
// (side i - 1, inside the triangle) was written before. The blocking player
// moves at odd side lengths and scores nothing; the scoring player at even.
void solve_game() {
  game_value = 0;
  if (!side_length_fits()) return;
  const int n = side_length;
  prepare_side_sums();

  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n - j + 1; ++k) entry(j, k, 1) = 0;

  // Only positions with j + k + i <= N + 2 lie inside the triangle; the loop
  // bounds stop there instead of visiting and skipping the rest.
  for (int i = 2; i <= n; ++i) {
    for (int j = 1; j + 1 + i <= n + 2; ++j) {
      for (int k = 1; j + k + i <= n + 2; ++k) {
        std::int32_t after_base = entry(j, k + 1, i - 1);
        std::int32_t after_left = entry(j + 1, k, i - 1);
        std::int32_t after_slant = entry(j, k, i - 1);
        std::int32_t best;
        if (i % 2 == 1) {
          best = after_base;
          if (after_left < best) best = after_left;
          if (after_slant < best) best = after_slant;
        } else {
          const auto j8 = static_cast<std::uint8_t>(j);
          const auto k8 = static_cast<std::uint8_t>(k);
          const auto i8 = static_cast<std::uint8_t>(i);
          best = bottom_sum(j8, k8, i8) + after_base;
          std::int32_t candidate = left_sum(j8, k8, i8) + after_left;
          if (candidate > best) best = candidate;
          candidate = right_sum(j8, k8, i8) + after_slant;
          if (candidate > best) best = candidate;
        }
        entry(j, k, i) = best;
      }
    }
  }
  game_value = entry(1, 1, n);
}
