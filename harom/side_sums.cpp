#include "harom.h"

// Running sums of the cells inside the triangle along each of the three
// directions of a side, so that a side's sum is one difference instead of a
// walk over its cells: solve_game asks for three sums at each of about a
// thousand positions. A side holds at most 24 cells of 255: 6120, and every
// running sum, fits 16 bits.
//   along_p[q][p]: cells [1..p, q]   (bases)
//   along_q[p][q]: cells [p, 1..q]   (left sides)
//   along_s[s][p]: cells [1, s - 1] to [p, s - p]   (slanted sides, p + q = s)
static std::uint16_t along_p[SIDE_CAPACITY + 1][SIDE_CAPACITY + 1];
static std::uint16_t along_q[SIDE_CAPACITY + 1][SIDE_CAPACITY + 1];
static std::uint16_t along_s[SIDE_CAPACITY + 2][SIDE_CAPACITY + 1];

static std::uint8_t cell(int p, int q) { return triangle_cells[p - 1][q - 1]; }

// Only cells with p + q <= N + 1 are read.
void prepare_side_sums() {
  const int n = side_length;
  for (int q = 1; q <= n; ++q) {
    along_p[q][0] = 0;
    for (int p = 1; p + q <= n + 1; ++p) along_p[q][p] = static_cast<std::uint16_t>(along_p[q][p - 1] + cell(p, q));
  }
  for (int p = 1; p <= n; ++p) {
    along_q[p][0] = 0;
    for (int q = 1; p + q <= n + 1; ++q) along_q[p][q] = static_cast<std::uint16_t>(along_q[p][q - 1] + cell(p, q));
  }
  for (int s = 2; s <= n + 1; ++s) {
    along_s[s][0] = 0;
    for (int p = 1; p < s; ++p) along_s[s][p] = static_cast<std::uint16_t>(along_s[s][p - 1] + cell(p, s - p));
  }
}

// The callers keep every cell inside the triangle, so j + t and k + t stay
// within the running sums.
std::uint16_t bottom_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i) {
  return static_cast<std::uint16_t>(along_p[k][j + i - 1] - along_p[k][j - 1]);
}

std::uint16_t left_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i) {
  return static_cast<std::uint16_t>(along_q[j][k + i - 1] - along_q[j][k - 1]);
}

std::uint16_t right_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i) {
  const int s = j + k + i - 1;
  return static_cast<std::uint16_t>(along_s[s][j + i - 1] - along_s[s][j - 1]);
}
