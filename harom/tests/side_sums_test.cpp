// The side sums against a walk over each side's cells, for every
// sub-triangle inside triangles of every side length.
#include <gtest/gtest.h>

#include <random>

#include "harom.h"

std::int16_t side_length;
std::uint8_t triangle_cells[SIDE_CAPACITY][SIDE_CAPACITY];

namespace {

int cell(int p, int q) { return triangle_cells[p - 1][q - 1]; }

TEST(SideSums, AreTheSumsOfTheSidesCells) {
  std::mt19937 rng(24);
  for (int n = 1; n <= SIDE_CAPACITY; ++n) {
    side_length = static_cast<std::int16_t>(n);
    // Cells outside the triangle hold what a side must never take in.
    for (auto& row : triangle_cells)
      for (auto& value : row) value = 255;
    for (int p = 1; p <= n; ++p)
      for (int q = 1; p + q <= n + 1; ++q) triangle_cells[p - 1][q - 1] = static_cast<std::uint8_t>(rng() % 256);
    prepare_side_sums();
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j + 1 + i <= n + 2; ++j) {
        for (int k = 1; j + k + i <= n + 2; ++k) {
          int base = 0, left = 0, slant = 0;
          for (int t = 0; t < i; ++t) {
            base += cell(j + t, k);
            left += cell(j, k + t);
            slant += cell(j + t, k + i - 1 - t);
          }
          const auto j8 = static_cast<std::uint8_t>(j), k8 = static_cast<std::uint8_t>(k),
                     i8 = static_cast<std::uint8_t>(i);
          ASSERT_EQ(bottom_sum(j8, k8, i8), base) << n << ": " << j << " " << k << " " << i;
          ASSERT_EQ(left_sum(j8, k8, i8), left) << n << ": " << j << " " << k << " " << i;
          ASSERT_EQ(right_sum(j8, k8, i8), slant) << n << ": " << j << " " << k << " " << i;
        }
      }
    }
  }
}

}  // namespace
