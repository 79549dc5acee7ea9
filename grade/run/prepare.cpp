// What goes into the box of one test: the task's input under the solution's
// name, and the submission. Both are copies; the runner's files stay out of
// the box's view.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

// A descriptor holding `bytes`, at its start; -1 with errno on failure. The
// caller closes it.
static int bytes_fd(const std::string& bytes) {
  int fd = memfd_create("box-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  int e = write_all(fd, bytes.data(), bytes.size());
  if (e) {
    close(fd);
    errno = e;
    return -1;
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

bool prepare_box(const Options& options, const Submission& s, const TestCase& t, int slot,
                 int output_fd, BoxSpec* spec, RunError* error) {
  std::string input = options.strict_line_ends ? t.input_bytes : input_for_contestant(t.input_bytes);
  int input_fd = bytes_fd(input);
  // A program that is the source itself is read through the submission's
  // own descriptor.
  int program_fd = s.program == s.source ? open_source(s) : open(s.program.c_str(), O_RDONLY | O_CLOEXEC);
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
  spec->inputs = {{input_fd, options.task->input_name, 0644}, {program_fd, s.box_name, 0755}};
  spec->outputs = {{options.task->output_name, output_fd, spec->limits.file_size_bytes, true}};
  spec->log_name.clear();
  spec->command = s.command;
  spec->slot = slot;
  return true;
}
