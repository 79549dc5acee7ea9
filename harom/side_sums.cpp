#include "harom.h"

// The callers keep every cell inside the triangle, so j + t and k + t stay
// within 1..24. A side holds at most 24 cells of 255: 6120 fits 16 bits.

static std::uint8_t cell(int p, int q) { return triangle_cells[p - 1][q - 1]; }

std::uint16_t bottom_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i) {
  std::uint16_t sum = 0;
  for (int t = 0; t < i; ++t) sum = static_cast<std::uint16_t>(sum + cell(j + t, k));
  return sum;
}

std::uint16_t left_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i) {
  std::uint16_t sum = 0;
  for (int t = 0; t < i; ++t) sum = static_cast<std::uint16_t>(sum + cell(j, k + t));
  return sum;
}

std::uint16_t right_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i) {
  std::uint16_t sum = 0;
  for (int t = 0; t < i; ++t) sum = static_cast<std::uint16_t>(sum + cell(j + t, k + i - 1 - t));
  return sum;
}
