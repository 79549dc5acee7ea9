// The one form of grade's messages.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fail.h"

// Standard output is flushed before each message goes to standard error, so results already
// printed come first; fatal_errno ends through fatal, so its text is also passed through
// printable.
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
