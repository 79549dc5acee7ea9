// What a submission's folder keeps of its outputs once the evaluator has
// read them: an output flood must not fill the disk of a grading.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fail.h"
#include "run/run.h"

static std::int64_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

static void cut(const std::string& path) {
  if (size_of(path) > KEPT_OUTPUT_BYTES && truncate(path.c_str(), KEPT_OUTPUT_BYTES) != 0)
    fatal_errno("unable to cut " + path, errno);
}

void trim_outputs(const Options& o, const Submission& s, const std::vector<TestCase>& tests) {
  for (const TestCase& t : tests) {
    std::string stem = s.folder + "/" + o.task->prefix + t.character;
    std::int64_t raw = size_of(stem + ".RAW");
    // The line-end translation only adds bytes: a .KI of the same size is
    // the same bytes, and the .RAW tells nothing more.
    if (raw >= 0 && raw == size_of(stem + ".KI")) unlink((stem + ".RAW").c_str());
    if (o.keep_outputs) continue;
    cut(stem + ".KI");
    cut(stem + ".RAW");
  }
}
