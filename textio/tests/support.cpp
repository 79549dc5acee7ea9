/*
 * Gives the tests fixture files, a way to route fetches, child processes and names for
 * parameterized cases. Fixtures are written into the scratch directory and opened through the
 * library itself, so the latch is read right after each open. run_child forks, sends the child's
 * standard output and its reported numbers through two pipes, and gathers both with the exit code;
 * report works only inside such a child, because report_end is set there.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace textio_test {

void TextioTest::open_fixture(TextFile& file, std::string_view bytes, const char* name) {
  testkit::write_file(scratch / name, bytes);
  open_read(file, path_text(name));
  ASSERT_EQ(io_result(), 0);
}

std::string TextioTest::written(const std::function<void(TextFile&)>& write) {
  TextFile file{};
  open_write(file, path_text("written.txt"));
  EXPECT_EQ(io_result(), 0);
  write(file);
  // The latch is not read after the close, so an error from `write` or the close is left for the
  // caller to see.
  close(file);
  return testkit::read_file(scratch / "written.txt");
}

Text TextioTest::path_text(std::string_view name) const {
  const std::string path = (scratch / name).string();
  return text_of(path.c_str());
}

namespace {

// Unlike a real pread this moves the descriptor's offset. It looks up platform_calls.read at each
// call, so a replacement set later still takes effect.
ssize_t pread_by_read(int handle, void* buffer, std::size_t count, off_t offset) {
  if (lseek(handle, offset, SEEK_SET) < 0) return -1;
  return platform_calls.read(handle, buffer, count);
}

}  // namespace

void fetch_through_read() { platform_calls.pread = pread_by_read; }

namespace {
int report_end = -1;  // the child's writing end of the report pipe
}  // namespace

void report(int value) {
  if (write(report_end, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(92);
}

ChildResult run_child(const std::function<void()>& body) {
  int ends[2];
  int reports[2];
  if (pipe(ends) != 0) return {-1, "pipe failed", {}};
  if (pipe(reports) != 0) return {-1, "pipe failed", {}};
  // Pending stdio output would otherwise be copied into the child and could be written a second
  // time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(reports[0]);
    report_end = reports[1];
    // A fresh record with an empty buffer, so text the parent still holds is not written into the
    // pipe.
    standard_output = TextFile{"", FileMode::writing, STDOUT_FILENO, false, false, 0, 0, {}};
    char name[] = "child";
    char* argv[] = {name, nullptr};
    start_program(1, argv);
    body();
    _exit(0);
  }
  ::close(ends[1]);
  ::close(reports[1]);
  ChildResult result{-1, "", {}};
  char block[256];
  ssize_t got;
  while ((got = read(ends[0], block, sizeof block)) > 0) result.output.append(block, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int value = 0;
  while (read(reports[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) result.reports.push_back(value);
  ::close(reports[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives 128 plus its number: 9 becomes 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Each run of other bytes becomes one underscore, with none at either end: "CR LF, then 5" gives
// "CR_LF_then_5".
std::string case_name(std::string_view what) {
  std::string name;
  bool apart = false;
  for (const char c : what) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) == 0 || byte >= 0x80) {
      apart = !name.empty();
      continue;
    }
    if (apart) name += '_';
    apart = false;
    name += c;
  }
  return name.empty() ? "empty" : name;
}

// Signs are spelled out to keep tokens apart: "-$1" gives "minushex1", "12,5" gives "12x2C5".
std::string literal_name(std::string_view text) {
  if (text.empty()) return "empty";
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 && byte < 0x80) name += c;
    else if (c == ' ') name += '_';
    else if (c == '-') name += "minus";
    else if (c == '+') name += "plus";
    else if (c == '.') name += "point";
    else if (c == '$') name += "hex";
    else if (c == '/') name += "_slash_";
    else if (c == '\\') name += "_backslash_";
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", byte);
      name += hex;
    }
  }
  return name;
}

}  // namespace textio_test
