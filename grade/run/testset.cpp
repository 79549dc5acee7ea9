// The tests of a task: "<TASK><c>.BE" for c = 1, 2, ... in the order of the
// test characters, each with its reference "<TASK><c>.KI". Names are matched
// without regard to case, as the evaluators' file layer matches them.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "fdio.h"
#include "run/run.h"

// Turns a task's test folder into a list of cases with their bytes and hashes loaded. read_tests
// has find_tests settle the paths from one directory listing and only then reads contents, so a
// wrongly composed folder ends as a usage error before a test file is opened, while a failed read
// is a system error. Both sides of a name comparison go through lower.
static std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

bool find_tests(const Options& options, std::vector<TestCase>* found, std::string* error) {
  std::map<std::string, std::string> names;  // lower case -> as on disk; exact wins
  DIR* dir = opendir(options.tests.c_str());
  if (!dir) {
    *error = "test folder " + options.tests + " cannot be read";
    return false;
  }
  while (struct dirent* entry = readdir(dir)) {
    // Copied because readdir may reuse the entry's storage on its next call.
    std::string name = entry->d_name;
    auto [at, fresh] = names.emplace(lower(name), name);
    if (!fresh && name == lower(name)) at->second = name;
  }
  closedir(dir);

  std::string prefix = options.task->prefix;
  // Gives the path as spelled on disk, or an empty string if no name matches; t counts from 1.
  auto present = [&](int t, const char* ext) -> std::string {
    std::string want = prefix + TEST_CHARACTERS[t - 1] + ext;
    auto at = names.find(lower(want));
    return at == names.end() ? std::string() : options.tests + "/" + at->second;
  };

  // Filled locally, so a refusal leaves *found untouched.
  std::vector<TestCase> tests;
  int t = 1;
  for (; t <= TEST_CAPACITY; ++t) {
    std::string input = present(t, ".BE");
    if (input.empty()) break;
    std::string reference = present(t, ".KI");
    if (reference.empty()) {
      *error = "test " + std::string(1, TEST_CHARACTERS[t - 1]) + " in " + options.tests +
               " has no reference " + prefix + TEST_CHARACTERS[t - 1] + ".KI";
      return false;
    }
    tests.push_back({t, TEST_CHARACTERS[t - 1], input, reference});
  }
  // With tests 1, 2 and 4 present, t stopped at 3; this scan finds 4 and refuses the set instead
  // of dropping that test.
  for (int later = t + 1; later <= TEST_CAPACITY; ++later)
    if (!present(later, ".BE").empty()) {
      *error = options.tests + ": " + prefix + TEST_CHARACTERS[later - 1] + ".BE follows the missing " +
               prefix + TEST_CHARACTERS[t - 1] + ".BE";
      return false;
    }
  if (tests.empty()) {
    *error = "test folder " + options.tests + " holds no " + prefix + "1.BE";
    return false;
  }
  *found = tests;
  return true;
}

}  // namespace

bool read_tests(const Options& o, std::vector<TestCase>* tests, RunError* error) {
  if (!find_tests(o, tests, &error->message)) {
    error->kind = RunError::Kind::usage;
    return false;
  }
  for (TestCase& t : *tests) {
    bool in = false, ref = false;
    t.input_bytes = read_whole(t.input, &in);
    // Skipped after a failed input, so that a second read cannot overwrite the errno reported
    // below.
    if (in) t.reference_bytes = read_whole(t.reference, &ref);
    if (!in || !ref)
      return run_failed(error, RunError::Kind::system,
                        "unable to read " + (in ? t.reference : t.input) + ": " + std::strerror(errno));
    t.input_hash = content_hash(t.input_bytes);
    t.reference_hash = content_hash(t.reference_bytes);
  }
  return true;
}
