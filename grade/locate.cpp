// The searches for the kit's files, each a list of candidates tried in
// order; the PATH search.
#include "locate.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the link to the running binary, so neither the working directory nor argv[0] matters.
// Gives "" when the link cannot be read.
std::string own_folder() {
  std::error_code e;
  fs::path self = fs::read_symlink("/proc/self/exe", e);
  return e ? std::string() : self.parent_path().string();
}

// The normalization works on the text alone: /opt/kit/bin/../share/x becomes /opt/kit/share/x
// whether or not the folder exists.
std::string share_folder() {
  return fs::path(own_folder() + "/" GRADE_SHARE_FROM_BIN).lexically_normal().string();
}

// Compares whole path components, not string prefixes: from /b/tree, a program in /b/tree/bin
// gives "bin" and counts as inside, while /b/tree2 gives "../tree2" and does not. A build folder
// that is gone makes canonical fail, which means no.
bool in_build_tree() {
  std::error_code e;
  fs::path build = fs::canonical(GRADE_BUILD_DIR, e);
  if (e) return false;
  fs::path rest = fs::path(own_folder()).lexically_relative(build);
  return !rest.empty() && *rest.begin() != "..";
}

enum class Found : std::uint8_t { folder, executable, file };

// The first of `candidates` that exists as `kind`.
bool first_found(const std::vector<std::string>& candidates, Found kind, const std::string& what,
                 const std::string& hint, std::string* path, std::string* error) {
  // Errors from the checks are not reported: a candidate that cannot be examined counts as absent,
  // and the search goes on.
  std::error_code e;
  std::string searched;
  for (const std::string& c : candidates) {
    if (kind == Found::folder ? fs::is_directory(c, e)
        : kind == Found::file ? fs::is_regular_file(c, e)
                              : is_executable_file(c)) {
      *path = c;
      return true;
    }
    searched += (searched.empty() ? "" : ", ") + c;
  }
  *error = what + " not found; searched " + searched + " (" + hint + ")";
  return false;
}

}  // namespace

// Folders carry execute bits too, so the regular-file test is needed. stat follows symbolic links,
// and 0111 accepts an execute bit of owner, group or others.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string find_program(const std::string& program) {
  std::error_code e;
  if (program.find('/') != std::string::npos)
    return is_executable_file(program) ? fs::canonical(program, e).string() : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // For "/usr/bin:/bin" start goes 0, 9, 14 and stops beyond size 13. Empty entries, as in "a::b",
  // are skipped by end > start; without that they would search the root folder.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && is_executable_file(candidate)) return fs::canonical(candidate, e).string();
    start = end + 1;
  }
  return {};
}

// The installed place comes first, so it wins over the build tree's data when both exist. The
// other searches below keep the same order.
bool find_test_folder(const Task& task, std::string* path, std::string* error) {
  std::vector<std::string> candidates = {share_folder() + "/data/" + task.name};
  if (in_build_tree()) candidates.push_back(std::string(GRADE_DATA_DIR) + "/" + task.name);
  return first_found(candidates, Found::folder, std::string("test folder of ") + task.name,
                     "name one with --tests", path, error);
}

// The evaluator may have one name when installed and another path in the build tree, hence the two
// fields of task.
bool find_evaluator(const Task& task, std::string* path, std::string* error) {
  std::vector<std::string> candidates = {own_folder() + "/" + task.evaluator};
  if (in_build_tree())
    candidates.push_back(std::string(GRADE_BUILD_DIR) + "/" + task.evaluator_built);
  return first_found(candidates, Found::executable, std::string("evaluator ") + task.evaluator,
                     "build it, or name it with --evaluator", path, error);
}

bool find_solution(const Task& task, std::string* path, std::string* error) {
  std::vector<std::string> candidates = {own_folder() + "/" + task.name};
  if (in_build_tree())
    candidates.push_back(std::string(GRADE_BUILD_DIR) + "/" + task.solution_built);
  return first_found(candidates, Found::executable, std::string("solution ") + task.name,
                     "build it, or say --own-references", path, error);
}

// Asks for a regular file, not an executable one, since the table is only read.
bool find_language_table(std::string* path, std::string* error) {
  std::vector<std::string> candidates = {share_folder() + "/languages.toml"};
  if (in_build_tree()) candidates.push_back(GRADE_SOURCE_LANGUAGE_TABLE);
  return first_found(candidates, Found::file, "language table", "name one with --languages", path,
                     error);
}
