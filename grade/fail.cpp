// The one form of grade's messages, and the whole-file helpers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fail.h"

void fatal(int code, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "grade: fatal: %s\n", text.c_str());
  std::exit(code);
}

void fatal_errno(const std::string& text, int error) {
  fatal(EXIT_SYSTEM, text + ": " + std::strerror(error));
}

void warn(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "grade: warning: %s\n", text.c_str());
}

std::string read_whole(const std::string& path, bool* ok) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (ok) *ok = fd >= 0;
  if (fd < 0) return bytes;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (ok) *ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

bool write_whole(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return close(fd) == 0;
}
