// Fuzz harness: harom as a whole program on an arbitrary "harom.be".
//
// As for darabol: the three steps are linked in with this file in place of
// main, run in a scratch directory, with the program state zeroed first.
//
// Properties of "harom.ki", against the input as the independent reader
// model (reader_model.h) sees it:
//   - empty exactly when N (low 16 bits, signed) is outside 1..24 or a
//     number read was malformed;
//   - otherwise one line: the value in plain decimal and CR LF;
//   - the value equals an independent game search over the counts of bases,
//     left sides and slanted sides removed, on the cells as the input rows
//     give them (no turned indexing).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "harom.h"
#include "reader_model.h"
#include "textio.h"
#include "written_number.h"

namespace {

constexpr int UNKNOWN = -1;

// rows[r][c], r and c from 0: number c of input row r + 1.
struct Game {
  int side;
  std::vector<std::vector<int>> rows;
  int memo[25][25][25];

  // The remaining triangle after `base` bases, `left` left sides and `slant`
  // slanted sides were removed: rows left + slant .. side - base - 1, in row
  // r the numbers left .. r - slant.
  int value(int base, int left, int slant) {
    const int size = side - base - left - slant;
    if (size <= 1) return 0;
    int& known = memo[base][left][slant];
    if (known != UNKNOWN) return known;
    const int top = left + slant;
    const int bottom = side - base - 1;
    int result;
    if (size % 2 == 1) {
      result = value(base + 1, left, slant);
      result = std::min(result, value(base, left + 1, slant));
      result = std::min(result, value(base, left, slant + 1));
    } else {
      int base_total = 0;
      for (int c = left; c <= bottom - slant; ++c) base_total += rows[bottom][c];
      int left_total = 0;
      int slant_total = 0;
      for (int r = top; r <= bottom; ++r) {
        left_total += rows[r][left];
        slant_total += rows[r][r - slant];
      }
      result = base_total + value(base + 1, left, slant);
      result = std::max(result, left_total + value(base, left + 1, slant));
      result = std::max(result, slant_total + value(base, left, slant + 1));
    }
    known = result;
    return result;
  }
};

Game game;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzharness::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzharness::write_whole("harom.be", input);

  io_result();
  side_length = 0;
  std::memset(triangle_cells, 0, sizeof triangle_cells);
  game_value = 0;
  read_triangle();
  solve_game();
  write_answer();
  io_result();

  bool exists = false;
  const std::string output = fuzzharness::read_whole("harom.ki", &exists);
  fuzzharness::expect(exists, "harom.ki is created");

  fuzzmodel::ModelReader model{input};
  const auto side = static_cast<std::int16_t>(model.read_number());
  model.read_line_end();
  game.side = side;
  game.rows.clear();
  if (side >= 1 && side <= 24) {
    for (int r = 1; r <= side; ++r) {
      game.rows.emplace_back();
      for (int c = 1; c <= r; ++c) game.rows.back().push_back(static_cast<std::uint8_t>(model.read_number()));
      model.read_line_end();
    }
  }
  if (model.latch != 0 || side < 1 || side > 24) {
    fuzzharness::expect(output.empty(), "no answer for an unreadable or unsolvable input", output);
    return 0;
  }

  std::string_view text = output;
  std::int64_t value = 0;
  fuzzharness::expect(writtenform::take_number(text, value) && text == "\r\n",
                      "the output is one number and CR LF", output);
  std::memset(game.memo, UNKNOWN, sizeof game.memo);
  fuzzharness::expect(value == game.value(0, 0, 0), "the value equals the game search", output);
  return 0;
}
