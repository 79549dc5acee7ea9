// What goes into the box of one test: the task's input under the solution's
// name, and the submission. Both are copies; the runner's files stay out of
// the box's view.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

// A descriptor holding `bytes`, at its start, sealed against every change:
// the box's staging may then place it once for all the runs that read it.
// -1 with errno on failure. The caller closes it.
static int sealed_bytes_fd(const std::string& bytes) {
  int fd = memfd_create("box-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  int e = write_all(fd, bytes.data(), bytes.size());
  if (!e && fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    e = errno;
  if (e) {
    close(fd);
    errno = e;
    return -1;
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// The contestant's input of test t: one sealed memfd per test for the whole
// grading, each run handed an opening of its own (a dup would share the
// read position, which a box's copy of its inputs moves).
static int test_input_fd(const Options& options, const TestCase& t) {
  static std::mutex making;
  static std::map<std::string, int> made;  // by the input's hash
  std::lock_guard<std::mutex> hold(making);
  auto found = made.find(t.input_hash);
  if (found == made.end()) {
    int fd = sealed_bytes_fd(options.strict_line_ends ? t.input_bytes
                                                      : input_for_contestant(t.input_bytes));
    if (fd < 0) return -1;
    found = made.emplace(t.input_hash, fd).first;
  }
  std::string self = "/proc/self/fd/" + std::to_string(found->second);
  return open(self.c_str(), O_RDONLY | O_CLOEXEC);
}

// A program that is the source itself is read through the submission's
// own descriptor.
static int open_program(const Submission& s) {
  return s.program == s.source ? open_source(s) : open(s.program.c_str(), O_RDONLY | O_CLOEXEC);
}

bool place_program(const SandboxSetup& setup, Submission& s, std::string* error) {
  int fd = open_program(s);
  if (fd < 0) {
    *error = "unable to open " + s.program + ": " + std::strerror(errno);
    return false;
  }
  int e = place_ahead(setup, {fd, s.box_name, PROGRAM_MODE}, error);
  close(fd);
  s.placed = e == 0;
  return s.placed;
}

void unplace_program(const SandboxSetup& setup, Submission& s) {
  int fd = s.placed ? open_program(s) : -1;
  s.placed = false;
  if (fd < 0) return;
  unplace(setup, {fd, s.box_name, PROGRAM_MODE});
  close(fd);
}

bool prepare_box(const Options& options, const Submission& s, const TestCase& t, int slot,
                 int output_fd, BoxSpec* spec, RunError* error) {
  int input_fd = test_input_fd(options, t);
  int program_fd = open_program(s);
  if (input_fd < 0 || program_fd < 0) {
    *error = {RunError::Kind::system, "unable to open the input or " + s.program + ": " + std::strerror(errno)};
    if (input_fd >= 0) close(input_fd);
    if (program_fd >= 0) close(program_fd);
    return false;
  }
  // The submission's own CPU limit, its language's time factor applied.
  Options own = options;
  own.limit = s.limit;
  spec->limits = run_limits(own);
  spec->inputs = {{input_fd, options.task->input_name, 0644}, {program_fd, s.box_name, PROGRAM_MODE}};
  spec->outputs = {{options.task->output_name, output_fd, spec->limits.file_size_bytes, true}};
  spec->log_name.clear();
  spec->command = s.command;
  spec->slot = slot;
  return true;
}
