// What the tests of grade share: a scratch contest (a test set of the task
// "harom" made by the test, an output folder), grade run on it, and a look
// at what it left behind.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testkit.h"

namespace fs = std::filesystem;

inline std::string hostile(const std::string& name) { return std::string(HOSTILE_DIR) + "/" + name; }

struct Graded {
  int code;
  std::string said;  // standard output and standard error together
};

inline Graded run_grade(const std::vector<std::string>& args, const fs::path& cwd) {
  testkit::RunResult r = testkit::run_program(GRADE_EXE, args, cwd, [] { dup2(1, 2); });
  return {r.exit_code, r.output};
}

constexpr char TEST_CHARS[] = "123456789abcdef";

// Per test its input and its reference.
using Cases = std::vector<std::pair<std::string, std::string>>;

struct Contest {
  testkit::ScratchDir scratch;
  fs::path tests = scratch / "tests";
  fs::path out = scratch / "out";

  // Test t+1 has the input cases[t].first and the reference cases[t].second.
  explicit Contest(const std::vector<std::pair<std::string, std::string>>& cases) {
    // Readable by anyone: only the sandbox keeps a box user out.
    chmod(scratch.path().c_str(), 0755);
    fs::create_directories(tests);
    for (std::size_t t = 0; t < cases.size(); ++t) {
      testkit::write_file(tests / (std::string("HAROM") + TEST_CHARS[t] + ".BE"), cases[t].first);
      testkit::write_file(tests / (std::string("HAROM") + TEST_CHARS[t] + ".KI"), cases[t].second);
    }
  }

  // Most tests' inputs are instructions to a hostile program, not triangles:
  // the test set check is for the tests that ask for it.
  bool check_tests = false;

  Graded grade(const std::vector<std::string>& submissions,
               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"harom"};
    args.insert(args.end(), submissions.begin(), submissions.end());
    args.insert(args.end(), {"--tests", tests.string(), "--out", out.string()});
    if (!check_tests) args.push_back("--no-check-tests");
    args.insert(args.end(), extra.begin(), extra.end());
    return run_grade(args, scratch.path());
  }

  std::string file(const std::string& submission, const std::string& name, bool* exists = nullptr) {
    return testkit::read_file(out / submission / name, exists);
  }

  // The run record of a test: key -> value.
  std::map<std::string, std::string> run(const std::string& submission, int test) {
    std::map<std::string, std::string> keys;
    std::istringstream in(file(submission, std::string("HAROM") + TEST_CHARS[test - 1] + ".RUN"));
    std::string key, value;
    while (in >> key >> value) keys[key.substr(0, key.size() - 1)] = value;
    return keys;
  }

  // The stopwatch record of a test: time and status.
  std::pair<std::int32_t, std::int32_t> stopwatch(const std::string& submission, int test) {
    std::string b = file(submission, std::string("HAROM") + TEST_CHARS[test - 1] + ".STP");
    auto word = [&](std::size_t at) {
      std::uint32_t u = 0;
      for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(b.at(at + i));
      return static_cast<std::int32_t>(u);
    };
    return {word(0), word(4)};
  }
};

// Whether a process of that name (the first 15 bytes, as the kernel keeps
// it) is alive anywhere on the machine.
inline bool alive(const std::string& name) {
  std::string comm = name.substr(0, 15);
  DIR* d = opendir("/proc");
  bool found = false;
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::string seen = testkit::read_file(std::string("/proc/") + e->d_name + "/comm");
    if (!seen.empty() && seen.back() == '\n') seen.pop_back();
    std::string state = testkit::read_file(std::string("/proc/") + e->d_name + "/stat");
    std::size_t close = state.rfind(')');
    bool zombie = close != std::string::npos && state.size() > close + 2 && state[close + 2] == 'Z';
    if (seen == comm && !zombie) found = true;
  }
  if (d) closedir(d);
  return found;
}
