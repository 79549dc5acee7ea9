// The output folder of a grading: made, marked as grade's own so that no
// later grading takes it for submissions, and holding this grading's record
// from before the first run, marked partial until the end.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fdio.h"
#include "steps.h"

namespace fs = std::filesystem;

bool make_folder(const std::string& path, RunError* error) {
  std::error_code e;
  fs::create_directories(path, e);
  if (!e) return true;
  *error = {RunError::Kind::system, "unable to create " + path + ": " + e.message()};
  return false;
}

bool make_output_folder(const Options& o, RunError* error) { return make_folder(o.out, error); }

namespace {

// The output folder, and grade-results/ above it when grade made that one,
// each marked as grade's own: the folder's mark names the run of its
// grade.json.
bool mark_output_folder(const Options& o, const RunInfo& info, RunError* error) {
  fs::path parent = fs::path(o.out).parent_path();
  for (const fs::path& marked : {fs::path(o.out), parent})
    if (marked == o.out || marked.filename() == RESULTS_FOLDER) {
      std::string mark = marked == o.out ? results_mark(info.started) : results_parent_mark();
      std::string path = (marked / OUTPUT_MARK).string();
      if (!write_whole(path, mark)) {
        *error = {RunError::Kind::system, "unable to write " + path + ": " + std::strerror(errno)};
        return false;
      }
    }
  return true;
}

}  // namespace

bool open_output_folder(Grading& g, RunError* error) {
  const Options& o = g.options;
  if (!make_output_folder(o, error)) return false;
  // What the earlier grading recorded, before this one's record replaces it.
  std::string unreadable;
  g.have_earlier = o.resume && read_run_info(o.out, &g.earlier, &unreadable);
  if (!save_test_set_check(o, g.check, error)) return false;
  g.info = run_info(o, g.tests, g.check, g.subs);
  // Partial until the end: a grading killed outright says so too.
  g.info.partial = true;
  return save_run_info(o, g.info, error) && mark_output_folder(o, g.info, error);
}
