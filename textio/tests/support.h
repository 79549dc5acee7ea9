// What the textio tests share: a fixture that starts every test with a clear
// latch and the real system calls, files made from byte strings, and a child
// process for what ends the program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "testkit.h"
#include "textio.h"

namespace textio_test {

// The latch and the system-call table are program-wide; each test starts
// from a clear latch and puts the real calls back when it ends.
class TextioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io_result();
    platform_calls = platform_system_calls;
  }
  void TearDown() override { platform_calls = platform_system_calls; }

  // A file holding `bytes` in the scratch directory, open for reading.
  void open_fixture(TextFile& file, std::string_view bytes, const char* name = "fixture.txt");
  // What `write` leaves in a fresh file once it is closed.
  std::string written(const std::function<void(TextFile&)>& write);
  Text path_text(std::string_view name) const;

  testkit::ScratchDir scratch;
};

// Makes every fetch of a file read by offset go through platform_calls.read
// as an lseek to the offset and a read, so that a test's fake read sees the
// fetches of every kind of file.
void fetch_through_read();

struct ChildResult {
  int exit_code;             // exit status, or 128 + signal
  std::string output;        // what reached standard output
  std::vector<int> reports;  // what the child gave to report(), in order
};

// Runs `body` in a forked child with standard output on a pipe and the
// library's standard_output as at program start; the child ends with 0 if
// body returns.
ChildResult run_child(const std::function<void()>& body);

// In the child of run_child: hands `value` back to the parent through a
// pipe of its own, so that a result is compared as it is rather than
// folded into the exit code.
void report(int value);

// Test names made of a row's own words, so that a failure names its row.
// case_name: a description, its letters and digits kept and every run of
// other bytes one "_". literal_name: a text the row feeds in, where every
// byte counts: letters and digits as they are, a blank as "_", a few signs
// by name ("minus", "point", ...) and any other byte as "x" and two hex
// digits. The empty text is "empty" in both.
std::string case_name(std::string_view what);
std::string literal_name(std::string_view text);

}  // namespace textio_test
