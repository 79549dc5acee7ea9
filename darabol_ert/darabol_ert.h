// darabol_ert: the evaluator of task "darabol" and its cutting-plan checker.
#pragma once

#include <cstdint>

#include "evalkit.h"

constexpr std::uint16_t PIECE_CAPACITY = 1000;  // lengths of a test input

// Run-time stops for a test input beyond the checker's tables.
constexpr std::uint16_t ERROR_PIECE_COUNT = 108;    // N outside -32768..32767
constexpr std::uint16_t ERROR_TOO_MANY_PIECES = 109;  // more than 1000 lengths
constexpr std::uint16_t ERROR_TOTAL_LENGTH = 110;   // running sum leaves int32

struct TestInput {
  std::int32_t piece_count;                  // N; at most 1000 lengths are read
  std::int32_t lengths[PIECE_CAPACITY];      // positions 1..N at [0..N-1]
  std::int32_t total_length;                 // sum of the lengths
};

// Reads "DARABOL<c>.BE" of the base directory into `input`, checked: an I/O
// failure or an input beyond the tables is a run-time stop.
void read_test_input(std::uint8_t t, const EvalState& state, TestInput& input);

// True when the N - 1 cuts (a and b of cut k at cuts[2k - 2], cuts[2k - 1])
// replayed on the rod of the total length each cut an existing piece, their
// cut lengths add up to reference_cost, and the pieces they leave match the
// input lengths one for one, a used length counting as 0 afterwards. A cut
// whose arithmetic leaves 32 bits is a defect. N is at most PIECE_CAPACITY.
bool plan_fits_input(const TestInput& input, const std::int32_t* cuts, std::int32_t reference_cost);

// The cutting-plan checker: flag 1 for the right plan cost alone on the first
// line, flag 2 when the cut lines also form a plan of the test's pieces whose
// cut lengths add up to that cost.
void check_test(std::uint8_t t, EvalState& state);
