// The demo's grading, checked: grade runs every sample submission of a task
// on the bundled test set, and each sample must get, test by test, the
// verdict it is written to show (its header comment says why).
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// One letter per test 1..f, as on grade's scoreboard.
const std::map<char, std::string> VERDICT_OF_LETTER = {
    {'A', "accepted"},     {'P', "cost right but plan wrong"}, {'W', "wrong answer"},
    {'S', "stopped for time"}, {'N', "no output"},           {'X', "crashed"},
};

struct Sample {
  const char* name;      // the source's file name without its extension
  const char* verdicts;  // tests 1..f
  int signal;            // of every crashed run
};

struct Task {
  const char* name;
  std::vector<Sample> samples;
};

// What each sample shows on the bundled sets, from what the tests hold:
// darabol 1-6 have at most 8 pieces, 7-f from 24 to 1000; 3, 9, b and c hold
// a piece of length 0, 3 and 9 nothing else; 1 is a single piece, 2 and 3
// two. harom 1-8 have sides up to 12, 9-f from 20 to 24; 9 and a hold one
// number throughout, a only zeros.
const Task TASKS[] = {
    {"darabol",
     {
         {"correct", "AAAAAAAAAAAAAAA", 0},
         // cutting off the longest piece is optimal for up to 4 pieces, for
         // Fibonacci lengths (7) and when every length is 0 (3, 9)
         {"greedy", "AAAAWWAWAWWWWWW", 0},
         // every merge order: quick up to 8 pieces, never done from 24 on
         {"slow", "AAAAAASSSSSSSSS", 0},
         // a length of 0 marks a free slot: null pointer where a piece is 0
         {"crash", "AAXAAAAAXAXXAAA", 11},
         // cost and first cut on one line: only the cut-free single piece
         {"oneline", "AWWWWWWWWWWWWWW", 0},
         // cuts in merge order: valid only with one cut, or all lengths 0
         {"bottomup", "AAAPPPPPAPPPPPP", 0},
         {"silent", "NNNNNNNNNNNNNNN", 0},
     }},
    {"harom",
     {
         {"correct", "AAAAAAAAAAAAAAA", 0},
         // one move ahead: right when every side is worth the same (9, a)
         // or the triangle is small enough (1-4, 7)
         {"greedy", "AAAAWWAWAAWWWWW", 0},
         // 3^(N-1) plays: quick up to side 12, never done from 20 on
         {"slow", "AAAAAAAASSSSSSS", 0},
         // divides by the gcd of the numbers: 0 when all are 0 (SIGFPE)
         {"crash", "AAAAAAAAAXAAAAA", 8},
         // the moves after the value on its line: only side 1 has none
         {"oneline", "AWWWWWWWWWWWWWW", 0},
         {"silent", "NNNNNNNNNNNNNNN", 0},
     }},
};

std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// results.csv as one map per row, keyed by the header's column names.
std::vector<std::map<std::string, std::string>> read_csv(const fs::path& file) {
  std::istringstream lines(testkit::read_file(file));
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> header = csv_fields(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = csv_fields(line);
    EXPECT_EQ(fields.size(), header.size()) << line;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

// gtest names a test by its parameter: the task's name, not its bytes.
void PrintTo(const Task& task, std::ostream* out) { *out << task.name; }

class VerdictTest : public testing::TestWithParam<Task> {};

TEST_P(VerdictTest, EverySampleGetsTheVerdictsItIsWrittenToShow) {
  const Task& task = GetParam();
  const fs::path samples = fs::path(EXAMPLES_DIR) / task.name;

  // Every sample in the folder, as the demo grades them, has its row above.
  std::vector<std::string> arguments{task.name};
  std::set<std::string> found, expected;
  for (const auto& entry : fs::directory_iterator(samples)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".c" && extension != ".cpp") continue;
    arguments.push_back(entry.path().string());
    found.insert(entry.path().stem().string());
  }
  for (const Sample& s : task.samples) expected.insert(s.name);
  ASSERT_EQ(found, expected) << "the samples in examples/" << task.name;

  testkit::ScratchDir scratch;
  cpu_set_t allowed;
  int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  arguments.insert(arguments.end(), {"--tests", (fs::path(DATA_DIR) / task.name).string(), "--out",
                                     (scratch / "out").string(), "--jobs", std::to_string(std::min(cores, 2))});
  auto run = testkit::run_program(GRADE_EXE, arguments, scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.output;

  std::map<std::string, std::map<char, std::map<std::string, std::string>>> results;
  for (auto& row : read_csv(scratch / "out" / "results.csv"))
    if (!row["test"].empty()) results[row["submission"]][row["test"][0]] = row;

  for (const Sample& s : task.samples) {
    SCOPED_TRACE(std::string(task.name) + "/" + s.name);
    ASSERT_EQ(results[s.name].size(), 15u);
    for (int t = 0; t < 15; ++t) {
      const char c = testkit::TEST_CHARACTERS[t];
      auto& row = results[s.name][c];
      // A program that computes until it is stopped meets the CPU bound on
      // a quiet machine, and the wall clock first when it gets less than a
      // third of a core: both are the stop the sample shows.
      if (s.verdicts[t] == 'S' && row["verdict"] == "stopped by the wall clock") {
        EXPECT_EQ(row["stopped"], "wall") << "test " << c;
        continue;
      }
      EXPECT_EQ(row["verdict"], VERDICT_OF_LETTER.at(s.verdicts[t])) << "test " << c;
      if (s.verdicts[t] == 'X') {
        EXPECT_EQ(row["signal"], std::to_string(s.signal)) << "test " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, VerdictTest, testing::ValuesIn(TASKS),
                         [](const testing::TestParamInfo<Task>& info) { return std::string(info.param.name); });

}  // namespace
