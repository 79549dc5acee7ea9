// What a submission's folder keeps of its outputs once the evaluator has
// read them: an output flood must not fill the disk of a grading.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/run.h"

static std::int64_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

static bool cut(const std::string& path, RunError* error) {
  if (size_of(path) > KEPT_OUTPUT_BYTES && truncate(path.c_str(), KEPT_OUTPUT_BYTES) != 0)
    return run_failed(error, RunError::Kind::system, "unable to cut " + path + ": " + std::strerror(errno));
  return true;
}

bool trim_outputs(const Options& o, const Submission& s, const std::vector<TestCase>& tests,
                  RunError* error) {
  for (const TestCase& t : tests) {
    std::string stem = s.folder + "/" + o.task->prefix + t.character;
    std::int64_t raw = size_of(stem + ".RAW");
    // The line-end translation only adds bytes: a .KI of the same size is
    // the same bytes, and the .RAW tells nothing more.
    if (raw >= 0 && raw == size_of(stem + ".KI")) unlink((stem + ".RAW").c_str());
    if (o.keep_outputs) continue;
    if (!cut(stem + ".KI", error) || !cut(stem + ".RAW", error)) return false;
  }
  return true;
}
