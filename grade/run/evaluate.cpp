// The task's evaluator, run on a folder that holds a stopwatch record and
// perhaps an output per test. The outputs are the contestants' own bytes,
// the most hostile input grade hands on, so the evaluator runs in a box of
// its own as the boxes' user: the folder's records and outputs copied in,
// a copy of the test set bound read-only, no network, its CPU and memory
// bounded, and only its time reports and result table copied back out.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

namespace fs = std::filesystem;

namespace {

// Set once by main; null where grade grades without boxes of its own here
// (the hosts of --sshlogin box it there).
const SandboxSetup* evaluator_setup = nullptr;

// An evaluator reads its files once and allocates nothing after start-up:
// these bounds leave it plenty and a subverted one little.
constexpr std::int64_t EVALUATOR_CPU_MS = 60000;
constexpr std::int64_t EVALUATOR_MEMORY_BYTES = std::int64_t{512} << 20;
constexpr std::int64_t EVALUATOR_FILE_BYTES = std::int64_t{16} << 20;
constexpr std::int64_t EVALUATOR_OPEN_FILES = 64;
constexpr std::int64_t EVALUATOR_TASKS = 16;
constexpr char EVALUATOR_BOX_NAME[] = "evaluator";

Limits evaluator_limits() {
  return {EVALUATOR_CPU_MS, 2 * EVALUATOR_CPU_MS, EVALUATOR_MEMORY_BYTES, 0, EVALUATOR_FILE_BYTES,
          EVALUATOR_OPEN_FILES, EVALUATOR_TASKS};
}

// The test sets handed to evaluator boxes: a copy of each, made once, in a
// folder of /tmp that the boxes' user can reach (the organiser's may lie
// below folders it cannot enter) and not write. Removed at exit.
std::map<std::string, std::string> test_copies;

void remove_test_copies() {
  for (const auto& [from, copy] : test_copies) {
    std::error_code e;
    fs::remove_all(copy, e);
  }
}

// The copy of the test set at `folder`, written from the bytes read of it
// once, under the names its files have there. "" with *error when it
// cannot be made.
std::string test_copy(const std::string& folder, const std::vector<TestCase>& tests, std::string* error) {
  auto at = test_copies.find(folder);
  if (at != test_copies.end()) return at->second;
  // Where the boxes can have it bound, a slot's kept box included.
  std::string pattern = make_box_folder(*evaluator_setup, error);
  if (pattern.empty()) return "";
  if (test_copies.empty()) std::atexit(remove_test_copies);
  test_copies[folder] = pattern;
  for (const TestCase& t : tests)
    for (const auto& [path, bytes] :
         {std::pair(&t.input, &t.input_bytes), std::pair(&t.reference, &t.reference_bytes)}) {
      std::string to = pattern + "/" + fs::path(*path).filename().string();
      if (!write_whole(to, *bytes) || chmod(to.c_str(), 0644) != 0) {
        *error = "unable to copy " + *path + ": " + std::strerror(errno);
        return "";
      }
    }
  return pattern;
}

// A run's output up to this size is copied into the evaluator's box with
// the records; a larger one is bound read-only. A bind is a staged copy, a
// mount and a removal, ten times what the copy of a few bytes costs; the
// copies of a whole test set's outputs take at most a sixteenth of the
// box's room.
constexpr std::int64_t COPIED_OUTPUT_BYTES = std::int64_t{64} << 10;
static_assert(15 * COPIED_OUTPUT_BYTES <= EVALUATOR_FILE_BYTES / 16);

// The evaluator opens its records for reading and writing: they are copied
// into the box, and so are the outputs small enough.
bool copied_in(const char* kind, int fd) {
  struct stat st;
  return kind[1] == 'S' || (fstat(fd, &st) == 0 && st.st_size <= COPIED_OUTPUT_BYTES);
}

// The descriptors of one evaluator box, closed when it goes.
struct EvaluatorFiles {
  std::vector<int> fds;
  ~EvaluatorFiles() {
    for (int fd : fds) close(fd);
  }
  int keep(int fd) {
    if (fd >= 0) fds.push_back(fd);
    return fd;
  }
};

// The evaluator's console, its exit code back (128 + the signal, or of
// SIGKILL when a limit stopped it, with a line that says so). If it
// returns -1, *error says why the box could not run: grade's failure.
int run_in_box(const Options& o, const std::string& folder, const std::vector<TestCase>& test_set,
               std::int32_t limit_tenths, std::string* console, std::string* error) {
  int tests = static_cast<int>(test_set.size());
  EvaluatorFiles files;
  BoxSpec spec;
  spec.limits = evaluator_limits();
  spec.slot = 0;
  // The evaluation of whole runs is finished after an interrupt too.
  spec.past_stop = true;
  int program = files.keep(open(o.evaluator.c_str(), O_RDONLY | O_CLOEXEC));
  if (program < 0) {
    *error = "unable to open " + o.evaluator + ": " + std::strerror(errno);
    return -1;
  }
  spec.inputs.push_back({program, EVALUATOR_BOX_NAME, 0755});
  for (int t = 0; t < tests; ++t) {
    std::string stem = std::string(o.task->prefix) + TEST_CHARACTERS[t];
    for (const char* kind : {".STP", ".KI"}) {
      int fd = files.keep(open((folder + "/" + stem + kind).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (fd >= 0) spec.inputs.push_back({fd, stem + kind, 0644, copied_in(kind, fd), true});
      else if (errno != ENOENT) {
        *error = "unable to open " + folder + "/" + stem + kind + ": " + std::strerror(errno);
        return -1;
      }
    }
  }
  std::vector<std::string> reports;
  for (int t = 0; t < tests; ++t) reports.push_back(std::string(o.task->prefix) + TEST_CHARACTERS[t] + ".IDO");
  reports.push_back(std::string(o.task->prefix) + ".ERT");
  for (const std::string& name : reports) {
    std::string path = folder + "/" + name;
    unlink(path.c_str());
    int fd = files.keep(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd < 0) {
      *error = "unable to create " + path + ": " + std::strerror(errno);
      return -1;
    }
    spec.outputs.push_back({name, fd, EVALUATOR_FILE_BYTES});
  }
  int said = files.keep(memfd_create("evaluator-console", MFD_CLOEXEC));
  if (said < 0) {
    *error = std::string("unable to make the evaluator's console: ") + std::strerror(errno);
    return -1;
  }
  spec.stdout_fd = spec.stderr_fd = said;
  std::string tests_copy = test_copy(o.tests, test_set, error);
  if (tests_copy.empty()) return -1;
  spec.binds.push_back({tests_copy, std::string("/box/") + TEST_LINK, false});
  spec.command = {std::string("./") + EVALUATOR_BOX_NAME, TEST_LINK, std::to_string(tests),
                  std::to_string(limit_tenths)};
  BoxResult r;
  if (!run_box(*evaluator_setup, spec, &r, error)) return -1;
  lseek(said, 0, SEEK_SET);
  read_all(said, console, EVALUATOR_FILE_BYTES);
  // A report the evaluator did not write is no file, as without the box.
  for (std::size_t i = 0; i < reports.size(); ++i)
    if (i < r.output_bytes.size() && r.output_bytes[i] < 0) unlink((folder + "/" + reports[i]).c_str());
  // The records did not fit the evaluator's box: nothing ran.
  if (r.too_large) {
    *console += "the runs' records do not fit the evaluator's box\n";
    return 111;
  }
  if (r.exec_error != 0) {
    *console += "could not start: " + std::string(std::strerror(r.exec_error)) + "\n";
    return 126;
  }
  if (r.stopped != Stop::none) {
    *console += std::string("stopped by its ") + (r.stopped == Stop::cpu ? "CPU" : "wall-clock") +
                " limit\n";
    return 128 + 9;
  }
  return r.exited ? r.exit_code : 128 + r.signal;
}

}  // namespace

void evaluate_in_boxes(const SandboxSetup* setup) { evaluator_setup = setup; }

bool link_tests(const Options& o, const std::string& folder, RunError* error) {
  std::string link = folder + "/" + TEST_LINK;
  std::error_code e;
  fs::remove(link, e);
  fs::create_directory_symlink(o.tests, link, e);
  if (e) return run_failed(error, RunError::Kind::system, "unable to link " + link + ": " + e.message());
  return true;
}

bool run_evaluator(const Options& o, const std::string& folder, const std::vector<TestCase>& tests,
                   std::int32_t limit_tenths, std::string* console, int* code, RunError* error) {
  if (evaluator_setup) {
    std::string why;
    *code = run_in_box(o, folder, tests, limit_tenths, console, &why);
    if (*code < 0) return run_failed(error, RunError::Kind::system, "the evaluator's box: " + why);
    return true;
  }
  ProcessSpec p;
  p.argv = {o.evaluator, TEST_LINK, std::to_string(tests.size()), std::to_string(limit_tenths)};
  p.folder = folder;
  // An interrupt of grade must not end the evaluation of the submissions
  // that finished.
  p.own_group = true;
  int status;
  if (int e = run_process(p, console, &status))
    return run_failed(error, RunError::Kind::system, "unable to run " + o.evaluator + ": " + std::strerror(e));
  *code = exit_code_of(status);
  return true;
}

std::string evaluator_stop_line(const std::string& console) {
  std::size_t at = console.rfind("Runtime error");
  std::string said = console.substr(at == std::string::npos ? 0 : at);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said;
}

bool evaluate_submission(const Options& o, Submission& s, const std::vector<TestCase>& tests,
                         RunError* error) {
  s.judge_error.clear();
  if (s.program.empty()) return true;
  std::string console;
  int code = 0;
  if (!link_tests(o, s.folder, error) ||
      !run_evaluator(o, s.folder, tests, s.limit, &console, &code, error))
    return false;
  std::string console_file = s.folder + "/" + o.task->prefix + ".CON";
  if (!write_whole(console_file, console))
    return run_failed(error, RunError::Kind::system, "unable to write " + console_file + ": " + std::strerror(errno));
  std::vector<std::vector<int>> rows;
  std::string unreadable;
  std::string evaluator = fs::path(o.evaluator).filename().string();
  if (code == 0 && !read_result_table(s.folder + "/" + o.task->prefix + ".ERT", &rows, &unreadable))
    s.judge_error = evaluator + " left no result table";
  else if (code != 0) {
    std::string said = evaluator_stop_line(console);
    // The evaluator's words are of the contestant's making as much as ours.
    s.judge_error = evaluator + " stopped with exit code " +
                    std::to_string(code) + (said.empty() ? "" : ": " + printable(said));
  }
  if (!s.judge_error.empty()) warn(s.name + ": judge error: " + s.judge_error);
  return true;
}
