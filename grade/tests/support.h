// What the tests of grade share: a scratch contest (a test set of the task
// "harom" made by the test, an output folder), grade run on it, and a look
// at what it left behind.
#pragma once

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // see alive()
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
// it) is alive among this test's own descendants. run_grade makes the test
// their subreaper, so whatever outlives grade and its box is reparented to
// the test rather than to the machine's init and stays in view, while the
// same program run by another test on the machine is never counted.
inline bool alive(const std::string& name) {
  struct Seen {
    std::string comm;
    pid_t parent;
    bool zombie;
  };
  std::map<pid_t, Seen> seen;
  DIR* d = opendir("/proc");
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    std::string stat = testkit::read_file(std::string("/proc/") + e->d_name + "/stat");
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    seen[std::atoi(e->d_name)] = {stat.substr(open + 1, close - open - 1), parent, state == 'Z'};
  }
  if (d) closedir(d);
  const std::string comm = name.substr(0, 15);
  for (const auto& [pid, s] : seen) {
    if (s.comm != comm || s.zombie) continue;
    pid_t up = s.parent;
    for (int depth = 0; depth < 64 && up > 1 && up != getpid(); ++depth) {
      auto p = seen.find(up);
      up = p == seen.end() ? 0 : p->second.parent;
    }
    if (up == getpid()) return true;
  }
  return false;
}
