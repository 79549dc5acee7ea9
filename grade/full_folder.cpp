// A full output folder: the runs stop, what finished is evaluated and shown,
// and grade ends saying how much more room the rest needs.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "steps.h"

namespace fs = std::filesystem;

bool disk_full(const std::string& failure) {
  return failure.find(std::strerror(ENOSPC)) != std::string::npos ||
         failure.find(std::strerror(EDQUOT)) != std::string::npos;
}

namespace {

std::uintmax_t folder_bytes(const std::string& folder) {
  std::uintmax_t bytes = 0;
  std::error_code e;
  for (fs::recursive_directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
    if (it->is_regular_file(e)) bytes += it->file_size(e);
  return bytes;
}

}  // namespace

// The folders of submissions that did not finish are emptied (a resumed
// grading runs them again) and the programs of those that did are removed,
// to make room for their evaluation. The message names the folder and about
// how much more space the rest needs, from what the runs so far took.
void make_room(Grading& g) {
  const Options& o = g.options;
  const std::vector<Submission>& subs = g.subs;
  const std::vector<bool>& todo = g.plan.compile;
  std::size_t tests = g.tests.size();
  // Not finished: compiled and not run on every test, or not compiled for
  // grade's own failure (no compiler's lines).
  auto unfinished_at = [&](std::size_t i) {
    return todo[i] && (subs[i].program.empty() ? subs[i].compile_log.empty() : g.finished[i] < tests);
  };
  std::size_t runs = 0, left = 0, unfinished = 0;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (todo[i] && !subs[i].program.empty()) runs += g.finished[i];
    if (unfinished_at(i)) {
      left += tests;
      ++unfinished;
    }
  }
  // Before any run, a run's share is taken as a megabyte.
  std::uintmax_t per_run = runs ? folder_bytes(o.out) / runs : std::uintmax_t{1} << 20;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    std::error_code e;
    if (unfinished_at(i)) fs::remove_all(subs[i].folder, e);
    else if (todo[i]) remove_program(o, subs[i]);
  }
  std::uintmax_t mib = (per_run * left + (1 << 20) - 1) >> 20;
  const std::string& failure = g.full_failure;
  g.full = "the output folder " + o.out + " is full (" + failure.substr(failure.rfind(": ") + 2) +
           "): " + std::to_string(unfinished) + " submission" + (unfinished == 1 ? "" : "s") +
           " did not finish, which need about " + std::to_string(mib ? mib : 1) +
           " MiB more; make room and run grade again with --resume " + o.out +
           " to keep the finished ones";
}
