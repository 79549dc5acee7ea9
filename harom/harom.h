// harom: the triangle game solver.
//
// Reads a triangle of side N (1..24) from "harom.be", computes by dynamic
// programming over sub-triangles the total that the player moving at even
// side lengths can secure, and writes it to "harom.ki".
//
// Cells are kept turned so that the base is q = 1: number c of input row r is
// cell [c, N + 1 - r]. The sub-triangle T(j, k, i) is the cells [p, q] with
// p >= j, q >= k, p + q <= j + k + i - 1; T(1, 1, N) is the whole triangle.
//
// The program never looks at the I/O error latch: a missing input or a
// malformed number leaves every later read 0 and every write dropped, so the
// output is created empty and the exit code is still 0.
#pragma once

#include <cstdint>

constexpr std::int16_t SIDE_CAPACITY = 24;

// Program-wide state, shared by the three steps.
extern std::int16_t side_length;  // N
// TriangleCells [p, q], p and q from 1: stored at [p - 1][q - 1]. Each cell
// holds the number read modulo 256.
extern std::uint8_t triangle_cells[SIDE_CAPACITY][SIDE_CAPACITY];
extern std::int32_t game_value;

// N outside 1..24 (after the 16-bit cut) has no room in the tables: such an
// input is not solved, and the output stays empty.
bool side_length_fits();

void read_triangle();
void solve_game();
void write_answer();

// The running sums behind the side sums, from TriangleCells as read; must
// come before the first side sum.
void prepare_side_sums();
// The i cells of one side of T(j, k, i).
std::uint16_t bottom_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i);
std::uint16_t left_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i);
std::uint16_t right_sum(std::uint8_t j, std::uint8_t k, std::uint8_t i);
