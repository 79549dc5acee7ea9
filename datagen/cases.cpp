/*
 * Builds the two fixed lists of 15 inputs as finished file texts. A generator first makes plain
 * numbers, a list of lengths or the rows of a triangle, and piece_file or triangle_file then turns
 * them into bytes. The two functions at the end pair each text with its description, in test
 * order. Every random case has a Random of its own, seeded with the task's base plus the test's
 * place in the list counted from 1, so inserting or moving a case means renumbering its seed.
 */
#include "cases.h"

#include <cstdint>
#include <vector>

#include "random.h"

namespace datagen {

namespace {

// Each test draws from its own seed, so that changing one case leaves the
// bytes of every other case as they were.
constexpr std::uint64_t DARABOL_SEED = 0xDA7AB01;
constexpr std::uint64_t HAROM_SEED = 0x4A703;

constexpr int MAX_PIECES = 1000;         // node table of darabol: 2N - 1 <= 2000
constexpr std::int64_t MAX_LENGTH = 65535;  // lengths are kept in 16 bits
// Side 24 gives 24 * 25 / 2 = 300 cells.
constexpr int MAX_SIDE = 24;
constexpr int MAX_CELL = 255;            // cells are kept in 8 bits

// Spelled out because datagen writes the files in binary mode, where no line end is translated.
const char* const CRLF = "\r\n";

// ---------------------------------------------------------------------------
// darabol
// ---------------------------------------------------------------------------

// N on line 1, then the lengths `per_line` to a line (0: all on one line).
std::string piece_file(const std::vector<std::int64_t>& lengths, std::size_t per_line) {
  std::string out = std::to_string(lengths.size()) + CRLF;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // With per_line 20, piece 20 opens the second line and gets no blank before it. The test for 0
    // comes first, since i % 0 is undefined.
    bool line_start = i == 0 || (per_line != 0 && i % per_line == 0);
    if (!line_start) out += ' ';
    out += std::to_string(lengths[i]);
    // The last piece closes its line even when the line is short. As both conditions share one
    // line end, 40 pieces at 20 to a line leave no empty line behind.
    bool line_end = i + 1 == lengths.size() || (per_line != 0 && (i + 1) % per_line == 0);
    if (line_end) out += CRLF;
  }
  return out;
}

// Draws once per piece, in list order; callers count both lo and hi as possible lengths.
std::vector<std::int64_t> uniform_pieces(Random& random, int count, std::int64_t lo,
                                         std::int64_t hi) {
  std::vector<std::int64_t> lengths;
  for (int i = 0; i < count; ++i) lengths.push_back(random.between(lo, hi));
  return lengths;
}

// Walks from the back and swaps each place with one at or before it, itself included. Stopping at
// i == 1 keeps i - 1 from wrapping and leaves empty and one-element lists alone. The order depends
// only on the draws, whereas std::shuffle may permute differently in another standard library.
void shuffle(Random& random, std::vector<std::int64_t>& values) {
  for (std::size_t i = values.size(); i > 1; --i)
    std::swap(values[i - 1], values[static_cast<std::size_t>(random.between(0, i - 1))]);
}

// The Fibonacci numbers up to the largest length, shuffled: the optimal plan
// is a chain that cuts off the longest piece every time, as deep as lengths
// up to 65535 allow.
std::vector<std::int64_t> fibonacci_pieces(Random& random) {
  // Two starting values are needed, as the loop reads the last two entries.
  std::vector<std::int64_t> lengths{1, 1};
  // The sum is checked before it is appended: the list ends at 46368, its 24th entry, because
  // 28657 + 46368 = 75025 is too long.
  while (lengths[lengths.size() - 1] + lengths[lengths.size() - 2] <= MAX_LENGTH)
    lengths.push_back(lengths[lengths.size() - 1] + lengths[lengths.size() - 2]);
  shuffle(random, lengths);
  return lengths;
}

// Lengths spread evenly over their bit widths 0 to 16: most pieces are short,
// a few are long, so the plan tree is lopsided.
std::vector<std::int64_t> skewed_pieces(Random& random, int count) {
  std::vector<std::int64_t> lengths;
  for (int i = 0; i < count; ++i) {
    // Width 3 gives 4..7 and width 16 gives 32768..65535, which ends exactly at MAX_LENGTH. Nine
    // of the 17 widths stay below 256.
    int bits = static_cast<int>(random.between(0, 16));
    // Width 0 is handled apart, since its lower bound would shift by -1.
    lengths.push_back(bits == 0 ? 0 : random.between(std::int64_t{1} << (bits - 1),
                                                     (std::int64_t{1} << bits) - 1));
  }
  return lengths;
}

// The round brackets matter: they ask for count copies, while braces would mean a list of two
// elements.
std::vector<std::int64_t> same_pieces(int count, std::int64_t length) {
  return std::vector<std::int64_t>(static_cast<std::size_t>(count), length);
}

// ---------------------------------------------------------------------------
// harom
// ---------------------------------------------------------------------------

using Rows = std::vector<std::vector<int>>;

// N on line 1, then row r (r numbers) on line r + 1.
std::string triangle_file(const Rows& rows) {
  std::string out = std::to_string(rows.size()) + CRLF;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) out += ' ';
      out += std::to_string(row[c]);
    }
    out += CRLF;
  }
  return out;
}

// Fills row by row from left to right, one draw per cell, so the loop order is part of what fixes
// the bytes.
Rows uniform_triangle(Random& random, int side, int lo, int hi) {
  Rows rows;
  for (int r = 1; r <= side; ++r) {
    rows.emplace_back();
    for (int c = 1; c <= r; ++c) rows.back().push_back(static_cast<int>(random.between(lo, hi)));
  }
  return rows;
}

// Each emplace_back builds a row of r copies of value.
Rows same_triangle(int side, int value) {
  Rows rows;
  for (int r = 1; r <= side; ++r) rows.emplace_back(static_cast<std::size_t>(r), value);
  return rows;
}

// 1, 2 3, 4 5 6, ...: row r holds the next r whole numbers.
Rows counting_triangle(int side) {
  // Row r ends at r(r + 1) / 2, so side 4 ends at 10. Side 22 ends at 253 and is the largest that
  // keeps within MAX_CELL.
  Rows rows;
  int next = 1;
  for (int r = 1; r <= side; ++r) {
    rows.emplace_back();
    for (int c = 1; c <= r; ++c) rows.back().push_back(next++);
  }
  return rows;
}

}  // namespace

// Generators are named after the test they serve; tests without one have fixed contents. An
// entry's place decides its file name, so the tenth, from r10, becomes test a.
std::array<TestInput, TEST_COUNT> darabol_inputs() {
  auto seeded = [](int test) { return Random(DARABOL_SEED + static_cast<std::uint64_t>(test)); };
  Random r5 = seeded(5), r6 = seeded(6), r7 = seeded(7), r10 = seeded(10), r11 = seeded(11),
         r12 = seeded(12), r13 = seeded(13), r15 = seeded(15);
  // A list with fewer than 15 entries would still compile, leaving the remaining ones with a null
  // description and no bytes.
  return {{
      {"a single piece: no cuts", piece_file({7}, 20)},
      {"two pieces: one cut", piece_file({4, 6}, 20)},
      {"two pieces of length 0", piece_file({0, 0}, 20)},
      {"four pieces with a tie", piece_file({5, 3, 3, 2}, 20)},
      {"8 pieces of length 1 or 2: ties everywhere", piece_file(uniform_pieces(r5, 8, 1, 2), 20)},
      {"8 random pieces 0..100", piece_file(uniform_pieces(r6, 8, 0, 100), 20)},
      {"the 24 Fibonacci numbers up to 65535, shuffled", piece_file(fibonacci_pieces(r7), 20)},
      {"100 equal pieces", piece_file(same_pieces(100, 7), 20)},
      {"200 pieces of length 0", piece_file(same_pieces(200, 0), 20)},
      {"500 random pieces 0..65535, one per line",
       piece_file(uniform_pieces(r10, 500, 0, MAX_LENGTH), 1)},
      {"1000 skewed pieces: lengths spread over their bit widths",
       piece_file(skewed_pieces(r11, MAX_PIECES), 20)},
      {"1000 random pieces 0..9: many ties and zeros",
       piece_file(uniform_pieces(r12, MAX_PIECES, 0, 9), 20)},
      {"1000 random pieces 1..1000, all on one line",
       piece_file(uniform_pieces(r13, MAX_PIECES, 1, 1000), 0)},
      {"1000 pieces of 65535: the largest plan cost",
       piece_file(same_pieces(MAX_PIECES, MAX_LENGTH), 20)},
      {"1000 random pieces 0..65535", piece_file(uniform_pieces(r15, MAX_PIECES, 0, MAX_LENGTH), 20)},
  }};
}

// Works as darabol_inputs does, but from the other base seed, so equal test numbers in the two
// tasks start from different seeds.
std::array<TestInput, TEST_COUNT> harom_inputs() {
  auto seeded = [](int test) { return Random(HAROM_SEED + static_cast<std::uint64_t>(test)); };
  Random r5 = seeded(5), r6 = seeded(6), r7 = seeded(7), r8 = seeded(8), r11 = seeded(11),
         r12 = seeded(12), r13 = seeded(13), r14 = seeded(14), r15 = seeded(15);
  // In the ninth test only sides of even length score, 24 + 22 + ... + 2 = 156 numbers of 255,
  // which makes 39780.
  return {{
      {"side 1: nothing is ever scored", triangle_file({{7}})},
      {"side 2: the first move scores", triangle_file({{1}, {2, 3}})},
      {"side 3: the apex is blocked", triangle_file({{9}, {1, 1}, {1, 1, 1}})},
      {"side 4: 1 to 10", triangle_file(counting_triangle(4))},
      {"side 6, random 0..255", triangle_file(uniform_triangle(r5, 6, 0, MAX_CELL))},
      {"side 8, random 0..9", triangle_file(uniform_triangle(r6, 8, 0, 9))},
      {"side 10, random 0..255", triangle_file(uniform_triangle(r7, 10, 0, MAX_CELL))},
      {"side 12, random 0..255", triangle_file(uniform_triangle(r8, 12, 0, MAX_CELL))},
      {"side 24, every number 255: the largest value", triangle_file(same_triangle(MAX_SIDE, MAX_CELL))},
      {"side 24, every number 0", triangle_file(same_triangle(MAX_SIDE, 0))},
      {"side 20, random 0..255", triangle_file(uniform_triangle(r11, 20, 0, MAX_CELL))},
      {"side 22, random 0..1: ties everywhere", triangle_file(uniform_triangle(r12, 22, 0, 1))},
      {"side 23, random 0..255", triangle_file(uniform_triangle(r13, 23, 0, MAX_CELL))},
      {"side 24, random 0..255", triangle_file(uniform_triangle(r14, MAX_SIDE, 0, MAX_CELL))},
      {"side 24, random 128..255", triangle_file(uniform_triangle(r15, MAX_SIDE, 128, MAX_CELL))},
  }};
}

}  // namespace datagen
