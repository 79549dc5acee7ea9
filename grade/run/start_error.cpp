// Why a program could not start, in words: the errno of its exec read
// against its first line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fail.h"
#include "run/run.h"

// The interpreter named by a "#!" line, as the kernel reads it: up to the
// first blank or LF, so a CR of a CR LF line end is part of the name.
static std::string interpreter_of(const Submission& s) {
  char start[256];
  int fd = s.program == s.source ? open_source(s) : open(s.program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got = read(fd, start, sizeof start);
  close(fd);
  if (got < 2 || start[0] != '#' || start[1] != '!') return {};
  std::string line(start + 2, static_cast<std::size_t>(got - 2));
  line.resize(std::min(line.size(), line.find('\n')));
  std::size_t from = line.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  line = line.substr(from);
  return line.substr(0, line.find_first_of(" \t"));
}

std::string start_error_words(int error, const Submission& s) {
  std::string interpreter = interpreter_of(s);
  std::string shown = printable(interpreter);
  if (!interpreter.empty() && (error == ENOENT || error == EACCES || error == ENOEXEC)) {
    std::string why = error == ENOENT   ? "is not in the box"
                      : error == EACCES ? "may not be run (permission denied)"
                                        : "is not a program";
    bool cr = interpreter.back() == '\r';
    return "interpreter " + shown + " " + why + (cr ? " (the #! line ends in CR LF)" : "");
  }
  if (error == ENOEXEC) return "not a program the kernel can start, and no #! line";
  if (error == ENOENT) return "its loader (the ELF interpreter) is not in the box";
  return std::strerror(error);
}

