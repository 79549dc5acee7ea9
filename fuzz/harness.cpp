/*
 * Aborts with an escaped report when a check does not hold, and does the harnesses' file work
 * through direct system calls. The directory and write helpers send their own failures through the
 * same report, so a broken environment stops the run just as a broken property does. Reading
 * instead leaves a failed open to its caller.
 */
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzharness {

namespace {
// At namespace scope because the exit handler, a plain function pointer, can capture nothing.
std::string scratch_directory;
}  // namespace

void fail(const char* property, std::string_view detail) {
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  if (current_input != nullptr) std::fprintf(stderr, "  input: %s\n", current_input);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail: \"");
    // At most a screenful: a detail may be a whole output file.
    const std::size_t shown = detail.size() < 400 ? detail.size() : 400;
    for (std::size_t i = 0; i < shown; ++i) {
      const auto byte = static_cast<unsigned char>(detail[i]);
      // Quotes and backslashes are escaped too, so the quoted detail reads unambiguously: byte 1Ah
      // prints as \x1A, a backslash as \x5C.
      if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') std::fputc(byte, stderr);
      else std::fprintf(stderr, "\\x%02X", byte);
    }
    std::fprintf(stderr, "\"%s\n", shown < detail.size() ? " ..." : "");
  }
  std::abort();
}

std::string enter_scratch_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kit-fuzz-XXXXXX";
  // mkdtemp overwrites the six X's in place, so from here on pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) fail("a scratch directory can be made", pattern);
  if (chdir(pattern.c_str()) != 0) fail("the scratch directory can be entered", pattern);
  scratch_directory = pattern;
  std::atexit([] {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving an exit
    // handler would terminate the process.
    std::filesystem::remove_all(scratch_directory, ignored);
  });
  return pattern;
}

void write_whole(const std::string& name, std::string_view bytes) {
  const int handle = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0) fail("a harness file can be created", name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(handle, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since a write without progress would repeat forever.
    if (put <= 0) fail("a harness file can be written", name);
    done += static_cast<std::size_t>(put);
  }
  close(handle);
}

std::string read_whole(const std::string& name, bool* exists) {
  const int handle = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (exists != nullptr) *exists = handle >= 0;
  std::string bytes;
  if (handle < 0) return bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = read(handle, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  close(handle);
  return bytes;
}

}  // namespace fuzzharness
