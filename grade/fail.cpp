// The one form of grade's messages, and the whole-file helpers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box/box.h"
#include "fail.h"

void fatal(int code, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "grade: fatal: %s\n", printable(text).c_str());
  std::exit(code);
}

void fatal_errno(const std::string& text, int error) {
  fatal(EXIT_SYSTEM, text + ": " + std::strerror(error));
}

void warn(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "grade: warning: %s\n", printable(text).c_str());
}

std::string read_whole(const std::string& path, bool* ok) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int e = fd < 0 ? errno : read_all(fd, &bytes);
  if (fd >= 0) close(fd);
  if (ok) *ok = e == 0;
  errno = e;
  return bytes;
}

bool write_whole(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int e = fd < 0 ? errno : write_all(fd, bytes.data(), bytes.size());
  if (fd >= 0 && close(fd) != 0 && !e) e = errno;
  errno = e;
  return e == 0;
}
