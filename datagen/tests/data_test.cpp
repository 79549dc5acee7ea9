// The bundled test sets: the generator still makes them byte for byte, they
// are well-formed inputs within the solutions' tables, every reference holds
// the optimum found by the independent checks, and every reference earns
// every flag from its own evaluator.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "refcheck.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

using testkit::TEST_CHARACTERS;
using testkit::TEST_COUNT;

struct Task {
  const char* folder;
  const char* prefix;
  const char* evaluator;
  int result_rows;
};

const Task DARABOL{"darabol", "DARABOL", DARABOL_ERT_EXE, 2};
const Task HAROM{"harom", "HAROM", HAROM_ERT_EXE, 1};

std::string file_of(const Task& task, int t, const char* extension) {
  return std::string(task.prefix) + TEST_CHARACTERS[t] + extension;
}

std::string committed(const Task& task, int t, const char* extension) {
  bool exists = false;
  std::string bytes = testkit::read_file(fs::path(DATA_DIR) / task.folder / file_of(task, t, extension), &exists);
  EXPECT_TRUE(exists) << file_of(task, t, extension) << " is not in data/" << task.folder;
  return bytes;
}

// The lines of a file whose every line ends in CR LF, each split at blanks
// into numbers. A stray CR or LF, a missing last line end, or anything but
// digits, a leading minus and single blanks fails the test.
std::vector<std::vector<long long>> number_lines(const std::string& bytes, const std::string& name) {
  std::vector<std::vector<long long>> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t cr = bytes.find('\r', start);
    if (cr == std::string::npos || cr + 1 >= bytes.size() || bytes[cr + 1] != '\n') {
      ADD_FAILURE() << name << ": a line does not end in CR LF";
      return lines;
    }
    std::string line = bytes.substr(start, cr - start);
    lines.emplace_back();
    std::size_t at = 0;
    while (at <= line.size()) {
      std::size_t blank = line.find(' ', at);
      if (blank == std::string::npos) blank = line.size();
      std::string token = line.substr(at, blank - at);
      bool digits = !token.empty() && token.find_first_not_of("-0123456789") == std::string::npos &&
                    token.find('-', 1) == std::string::npos && token != "-";
      if (!digits) {
        ADD_FAILURE() << name << ": bad token \"" << token << "\" in line \"" << line << "\"";
        return lines;
      }
      lines.back().push_back(std::stoll(token));
      at = blank + 1;
    }
    start = cr + 2;
  }
  return lines;
}

std::vector<long long> flatten(const std::vector<std::vector<long long>>& lines, std::size_t from) {
  std::vector<long long> all;
  for (std::size_t i = from; i < lines.size(); ++i) all.insert(all.end(), lines[i].begin(), lines[i].end());
  return all;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(BundledData, GeneratorReproducesTheCommittedFilesByteForByte) {
  testkit::ScratchDir out;
  auto run = testkit::run_program(DATAGEN_EXE, {out.path().string(), DARABOL_EXE, HAROM_EXE}, out.path());
  ASSERT_EQ(run.exit_code, 0);
  for (const Task* task : {&DARABOL, &HAROM}) {
    const fs::path made = out / task->folder;
    const fs::path kept = fs::path(DATA_DIR) / task->folder;
    ASSERT_EQ(names_in(made), names_in(kept)) << "the files of data/" << task->folder;
    for (const std::string& name : names_in(made))
      EXPECT_TRUE(testkit::read_file(made / name) == testkit::read_file(kept / name))
          << "data/" << task->folder << "/" << name
          << " differs from what datagen makes now: run the target regenerate_data and commit";
  }
}

// Each darabol test: N from 1 to 1000 alone on line 1, then N lengths of
// 0..65535; its reference has the optimal cost and N - 1 cut lines.
class DarabolTest : public testing::TestWithParam<int> {};

TEST_P(DarabolTest, ReferenceHoldsTheOptimalCost) {
  const int t = GetParam();
  auto input = number_lines(committed(DARABOL, t, ".BE"), file_of(DARABOL, t, ".BE"));
  ASSERT_FALSE(input.empty());
  ASSERT_EQ(input[0].size(), 1u);
  long long n = input[0][0];
  ASSERT_GE(n, 1);
  ASSERT_LE(n, 1000);
  std::vector<long long> lengths = flatten(input, 1);
  ASSERT_EQ(lengths.size(), static_cast<std::size_t>(n));
  for (long long length : lengths) {
    ASSERT_GE(length, 0);
    ASSERT_LE(length, 65535);
  }

  auto reference = number_lines(committed(DARABOL, t, ".KI"), file_of(DARABOL, t, ".KI"));
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(reference[0].size(), 1u);
  for (std::size_t i = 1; i < reference.size(); ++i) EXPECT_EQ(reference[i].size(), 2u);
  std::vector<std::int64_t> pieces(lengths.begin(), lengths.end());
  std::int64_t optimum = n <= 8 ? refcheck::cut_cost_exhaustive(pieces) : refcheck::cut_cost_two_queue(pieces);
  EXPECT_EQ(reference[0][0], optimum);
  // The checker and the solution add costs in 32 bits.
  EXPECT_LE(optimum, 2147483647);
}

// Each harom test: N from 1 to 24, then row r with r numbers of 0..255; its
// reference is one line with the game value.
class HaromTest : public testing::TestWithParam<int> {};

TEST_P(HaromTest, ReferenceHoldsTheGameValue) {
  const int t = GetParam();
  auto input = number_lines(committed(HAROM, t, ".BE"), file_of(HAROM, t, ".BE"));
  ASSERT_FALSE(input.empty());
  ASSERT_EQ(input[0].size(), 1u);
  long long n = input[0][0];
  ASSERT_GE(n, 1);
  ASSERT_LE(n, 24);
  ASSERT_EQ(input.size(), static_cast<std::size_t>(n + 1));
  std::vector<std::vector<int>> rows;
  std::set<long long> values;
  for (long long r = 1; r <= n; ++r) {
    ASSERT_EQ(input[r].size(), static_cast<std::size_t>(r));
    rows.emplace_back(input[r].begin(), input[r].end());
    for (long long v : input[r]) {
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 255);
      values.insert(v);
    }
  }

  auto reference = number_lines(committed(HAROM, t, ".KI"), file_of(HAROM, t, ".KI"));
  ASSERT_EQ(reference.size(), 1u);
  ASSERT_EQ(reference[0].size(), 1u);
  long long value = reference[0][0];
  if (n <= 10) {
    EXPECT_EQ(value, refcheck::triangle_value_minimax(rows));
  }
  if (values.size() == 1) {
    // Every side holds the same numbers, so every play scores the sides
    // of even length: N + (N - 2) + ... numbers.
    long long scored = 0;
    for (long long side = n; side >= 2; --side) scored += side % 2 == 0 ? side : 0;
    EXPECT_EQ(value, scored * *values.begin());
  }
  EXPECT_GE(value, 0);
  EXPECT_LE(value, 156 * 255);
}

std::string test_name(const testing::TestParamInfo<int>& info) {
  return std::string("test_") + TEST_CHARACTERS[info.param];
}

INSTANTIATE_TEST_SUITE_P(BundledData, DarabolTest, testing::Range(0, TEST_COUNT), test_name);
INSTANTIATE_TEST_SUITE_P(BundledData, HaromTest, testing::Range(0, TEST_COUNT), test_name);

// The references handed to the evaluators as if a contestant had written
// them, each run within the limit: every test earns every flag.
TEST(BundledData, EveryReferenceEarnsEveryFlagFromItsEvaluator) {
  for (const Task* task : {&DARABOL, &HAROM}) {
    SCOPED_TRACE(task->prefix);
    testkit::ScratchDir box;
    // A short relative name for the test folder, far from the 79-byte cut.
    fs::create_directory_symlink(fs::absolute(fs::path(DATA_DIR) / task->folder), box / "t");
    for (int t = 0; t < TEST_COUNT; ++t) {
      testkit::write_file(box / file_of(*task, t, ".STP"), std::string(8, '\0'));  // time 0, status 0
      testkit::write_file(box / file_of(*task, t, ".KI"), committed(*task, t, ".KI"));
    }
    auto run = testkit::run_program(task->evaluator, {"t", "15", "10"}, box.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "");
    std::string row;
    for (int t = 0; t < TEST_COUNT; ++t) row += "  1";
    std::string all_flags;
    for (int r = 0; r < task->result_rows; ++r) all_flags += row + "\r\n";
    EXPECT_EQ(testkit::read_file(box / (std::string(task->prefix) + ".ERT")), all_flags);
  }
}

}  // namespace
