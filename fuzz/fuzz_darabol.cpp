// Fuzz harness: darabol as a whole program on an arbitrary "darabol.be".
//
// The program's three steps are linked in with this file in place of its
// main (whose only other work is start_program and halt(0)), and run in a
// scratch directory; the program state is zeroed before each input, as a
// fresh process would find it. Returning from write_plan is the normal end:
// halt(0) would follow.
//
// Properties of "darabol.ki", against the input as the independent reader
// model (reader_model.h) sees it:
//   - empty exactly when the piece count (low 16 bits) is outside 1..1000 or
//     a number read was malformed;
//   - otherwise a cost line and exactly N - 1 cut lines "L a", every line
//     ended by CR LF, numbers in plain decimal;
//   - the cut lengths add up to the cost, each a is at most half its L, and
//     carrying out the cuts top-down from the whole rod on a multiset leaves
//     exactly the input lengths;
//   - the cost is the least possible, by a sort-based two-queue merge.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "darabol.h"
#include "harness.h"
#include "plan_form.h"
#include "reader_model.h"
#include "refcheck.h"
#include "textio.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzharness::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzharness::write_whole("darabol.be", input);

  io_result();
  piece_count = 0;
  std::memset(node_lengths, 0, sizeof node_lengths);
  std::memset(node_parts, 0, sizeof node_parts);
  plan_cost = 0;
  read_pieces();
  build_plan();
  write_plan();
  io_result();

  bool exists = false;
  const std::string output = fuzzharness::read_whole("darabol.ki", &exists);
  fuzzharness::expect(exists, "darabol.ki is created");

  fuzzmodel::ModelReader model{input};
  const auto count = static_cast<std::uint16_t>(model.read_number());
  model.read_line_end();
  std::vector<std::int64_t> lengths;
  if (count >= 1 && count <= 1000) {
    for (std::uint16_t i = 0; i < count; ++i) lengths.push_back(static_cast<std::uint16_t>(model.read_number()));
  }
  if (model.latch != 0 || count < 1 || count > 1000) {
    fuzzharness::expect(output.empty(), "no plan for an unreadable or unsolvable input", output);
    return 0;
  }

  planform::Plan plan;
  fuzzharness::expect(planform::parse_plan(output, plan), "the output is a cost line and cut lines", output);
  fuzzharness::expect(plan.cuts.size() == count - 1u, "there are N - 1 cut lines", output);
  std::int64_t sum = 0;
  std::multiset<std::int64_t> pieces;
  std::int64_t total = 0;
  for (std::int64_t length : lengths) total += length;
  pieces.insert(total);
  for (const planform::Cut& cut : plan.cuts) {
    fuzzharness::expect(2 * cut.part <= cut.length, "the named part is at most half the piece", output);
    const auto found = pieces.find(cut.length);
    fuzzharness::expect(found != pieces.end(), "every cut piece exists when it is cut", output);
    pieces.erase(found);
    pieces.insert(cut.part);
    pieces.insert(cut.length - cut.part);
    sum += cut.length;
  }
  fuzzharness::expect(sum == plan.cost, "the cut lengths add up to the cost", output);
  fuzzharness::expect(pieces == std::multiset<std::int64_t>(lengths.begin(), lengths.end()),
                      "the cuts leave exactly the input lengths", output);
  fuzzharness::expect(plan.cost == refcheck::cut_cost_two_queue(lengths), "the cost is the least possible", output);
  return 0;
}
