// Writing a TextFile: field widths, bytes passed through, and when the
// 128-byte buffer reaches the file.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "support.h"

namespace textio_test {
namespace {

// ---------------------------------------------------------------------------
// Field widths
// ---------------------------------------------------------------------------

struct FieldCase {
  const char* what;
  // Runs on a file already open for writing; the fixture's written() closes it afterwards, so a
  // row need not.
  std::function<void(TextFile&)> write;
  // The whole file after close. It is a std::string because a row may hold a 00h, which would end
  // a C string early.
  std::string bytes;
};

// Width counts the whole text, sign included: -5 in width 3 gets one blank. A width no larger than
// the text, zero and negative ones too, adds nothing. Text rows go through both overloads of
// write_text, the Text one and the C string one. In the 300-wide row the 299 blanks and "#" cross
// the 128-byte buffer twice (128 + 128 + 44), so padding has to survive a write-out in its middle.
const FieldCase field_cases[] = {
    {"number -5 width 3", [](TextFile& f) { write_number(f, -5, 3); }, " -5"},
    {"number 1234 width 3", [](TextFile& f) { write_number(f, 1234, 3); }, "1234"},
    {"number 7 width 0", [](TextFile& f) { write_number(f, 7, 0); }, "7"},
    {"number 0 width 1", [](TextFile& f) { write_number(f, 0, 1); }, "0"},
    {"number 0 width 3", [](TextFile& f) { write_number(f, 0, 3); }, "  0"},
    {"least number", [](TextFile& f) { write_number(f, INT_MIN, 0); }, "-2147483648"},
    {"greatest number width 12", [](TextFile& f) { write_number(f, INT_MAX, 12); }, "  2147483647"},
    {"negative width", [](TextFile& f) { write_number(f, -1, -5); }, "-1"},
    {"text width 5", [](TextFile& f) { write_text(f, text_of("ab"), 5); }, "   ab"},
    {"text longer than width", [](TextFile& f) { write_text(f, "abc", 2); }, "abc"},
    {"empty text width 3", [](TextFile& f) { write_text(f, text_of(""), 3); }, "   "},
    {"char width 0", [](TextFile& f) { write_char(f, 'x', 0); }, "x"},
    {"char width 4", [](TextFile& f) { write_char(f, 'x', 4); }, "   x"},
    {"char 00h", [](TextFile& f) { write_char(f, '\0', 2); }, std::string(" \0", 2)},
    {"line end", [](TextFile& f) { write_line_end(f); }, "\r\n"},
    {"width across the buffer", [](TextFile& f) { write_char(f, '#', 300); },
     std::string(299, ' ') + "#"},
    {"a line", [](TextFile& f) {
       write_number(f, 3, 3);
       write_text(f, " mp", 0);
       write_line_end(f);
     }, "  3 mp\r\n"},
};

class WriteField : public TextioTest, public ::testing::WithParamInterface<FieldCase> {};

// The latch is read after written() has closed the file, so a failure in the last write-out at
// close shows up here too.
TEST_P(WriteField, WritesTheField) {
  EXPECT_EQ(written(GetParam().write), GetParam().bytes);
  EXPECT_EQ(io_result(), 0);
}

// Test names come from `what`. GoogleTest wants them unique within a suite, so two descriptions
// that differ just in punctuation would clash once case_name has folded it to "_".
INSTANTIATE_TEST_SUITE_P(Fields, WriteField, ::testing::ValuesIn(field_cases),
                         [](const auto& info) { return case_name(info.param.what); });

class WriteFile : public TextioTest {};

// Covers all 256 byte values, 00h, 1Ah, CR and LF among them, to show that writing translates none
// of them.
TEST_F(WriteFile, BytesPassThroughUnchanged) {
  // Built with append_char because text_of measures with strlen and would stop at the leading 00h.
  Text every{};
  for (int byte = 0; byte < 256; byte++) {
    // A Text holds 255 bytes, so values 0 to 254 fill it exactly; FFh has no room left and goes
    // out through write_char below.
    if (byte < TEXT_CAPACITY) append_char(every, static_cast<char>(byte));
  }
  std::string expected(every.bytes, every.length);
  expected += '\xff';
  EXPECT_EQ(written([&](TextFile& f) {
              write_text(f, every, 0);
              write_char(f, '\xff', 0);
            }),
            expected);
  EXPECT_EQ(io_result(), 0);
}

// ---------------------------------------------------------------------------
// Buffering on a disk file: nothing reaches the file before 128 bytes, and
// the rest comes at close.
// ---------------------------------------------------------------------------

TEST_F(WriteFile, DiskFileGetsWholeBlocksThenTheRestAtClose) {
  TextFile file{};
  open_write(file, path_text("out.txt"));
  ASSERT_EQ(io_result(), 0);
  EXPECT_FALSE(file.device);
  // Reads the file through its own path, apart from the TextFile, so it sees what was handed to
  // the system and not what still waits in the buffer.
  const auto on_disk = [&] { return testkit::read_file(scratch / "out.txt").size(); };

  write_text(file, std::string(127, 'a').c_str(), 0);
  EXPECT_EQ(on_disk(), 0u);
  // The 128th byte sends the block out within this same operation; it does not wait for a 129th
  // byte to need the room.
  write_char(file, 'b', 0);
  EXPECT_EQ(on_disk(), 128u);
  write_line_end(file);
  EXPECT_EQ(on_disk(), 128u);
  // The buffer already holds CR LF, so 2 + 300 = 302 bytes: two blocks of 128 take the file from
  // 128 to 384, and 46 bytes wait for close, which brings it to 430.
  write_char(file, 'c', 300);  // through two more whole blocks
  EXPECT_EQ(on_disk(), 384u);
  close(file);
  EXPECT_EQ(on_disk(), 430u);
  EXPECT_EQ(io_result(), 0);
}

// Numbers of every length, a line end and a byte written across the end of
// the block: the text is theirs, and each block goes out exactly when it is
// full.
TEST_F(WriteFile, NumbersLineEndsAndBytesAcrossTheEndOfTheBlock) {
  // Static, so that the fake write can reach it without a capture. It outlives a pass of the loop
  // and is cleared at the start of each one.
  static std::vector<std::size_t> write_outs;
  // Values of 1 to 10 digits, with and without a sign; INT_MIN is the longest text at 11 bytes.
  const std::int32_t values[] = {0,         7,          -7,         9,          10,        42,
                                 99,        100,        9999,       10000,      65535,     -100000,
                                 1234567,   12345678,   99999999,   100000000,  -10000001, 999999999,
                                 1000000000, -999999999, 1999999999, INT_MAX,   INT_MIN};
  // At 100 even the longest tail, 11 + 2 + 1 bytes, ends at 114, short of the block end. Later
  // leads move the end through the tail: with lead 126 and value 7, CR is byte 128 and LF opens
  // the next block. At 128 the lead alone fills the block.
  for (std::size_t lead = 100; lead <= 128; ++lead) {
    for (const std::int32_t value : values) {
      SCOPED_TRACE(std::to_string(lead) + " bytes, then " + std::to_string(value));
      write_outs.clear();
      TextFile file{};
      open_write(file, path_text("out.txt"));
      ASSERT_EQ(io_result(), 0);
      // Records the size of each write-out and still performs it, so the file's content can be
      // compared at the end of the pass.
      platform_calls.write = [](int handle, const void* bytes, std::size_t count) {
        write_outs.push_back(count);
        return platform_system_calls.write(handle, bytes, count);
      };
      std::string expected(lead, 'a');
      // Captures `expected` by reference and divides by its size at the moment of the call: 127
      // bytes give no block, 128 give one. So `expected` has to be extended before each
      // comparison.
      const auto full_blocks = [&] { return std::vector<std::size_t>(expected.size() / 128, 128); };
      write_text(file, expected.c_str(), 0);
      write_number(file, value, 0);
      expected += std::to_string(value);
      EXPECT_EQ(write_outs, full_blocks());
      write_line_end(file);
      expected += "\r\n";
      EXPECT_EQ(write_outs, full_blocks());
      write_char(file, 'z', 0);
      expected += "z";
      EXPECT_EQ(write_outs, full_blocks());
      // The partial block written here is recorded as well, but write_outs is not compared after
      // this point.
      close(file);
      platform_calls.write = platform_system_calls.write;
      EXPECT_EQ(io_result(), 0);
      EXPECT_EQ(testkit::read_file(scratch / "out.txt"), expected);
    }
  }
}

TEST_F(WriteFile, PipeIsNotADevice) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TextFile file{};
  // Opening the /proc entry gives the TextFile a descriptor of its own, so closing the file leaves
  // ends[1] open and the test closes that end itself.
  open_write(file, text_of(("/proc/self/fd/" + std::to_string(ends[1])).c_str()));
  ASSERT_EQ(io_result(), 0);
  EXPECT_FALSE(file.device);
  write_number(file, 42, 0);
  EXPECT_EQ(file.position, 2);  // still in the buffer
  close(file);
  // Zeroed and larger than the two bytes expected, so that what arrives is NUL-ended for the
  // string comparison.
  char got[8] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 2);
  EXPECT_STREQ(got, "42");
  ::close(ends[0]);
  ::close(ends[1]);
}

// ---------------------------------------------------------------------------
// A character device gets every writing operation at once.
// ---------------------------------------------------------------------------

std::vector<std::string>* device_writes;

ssize_t recording_write(int handle, const void* bytes, std::size_t count) {
  device_writes->emplace_back(static_cast<const char*>(bytes), count);
  return platform_system_calls.write(handle, bytes, count);
}

// /dev/null keeps nothing to read back, so the recorded calls are the evidence: five operations
// give five write-outs with their padding included, and close adds no empty one.
TEST_F(WriteFile, DevNullIsADeviceWrittenAfterEveryOperation) {
  std::vector<std::string> writes;
  device_writes = &writes;
  TextFile file{};
  open_write(file, text_of("/dev/null"));
  ASSERT_EQ(io_result(), 0);
  EXPECT_TRUE(file.device);
  platform_calls.write = recording_write;
  write_number(file, -5, 3);
  write_text(file, "ab", 0);
  write_char(file, 'c', 2);
  write_fixed(file, 0.5, 0, 1);
  write_line_end(file);
  close(file);
  EXPECT_EQ(writes, (std::vector<std::string>{" -5", "ab", " c", "0.5", "\r\n"}));
  EXPECT_EQ(io_result(), 0);
}

// A line of two numbers in one call against the four calls it stands for,
// with the line placed so that it ends before the block end, at it, or is
// cut by it: the same bytes, and the same blocks written out at the same
// points.
TEST_F(WriteFile, LineOfTwoIsTheFourOperationsItStandsFor) {
  static std::vector<std::size_t> write_outs;
  const std::int32_t values[] = {0, 7, -7, 65535, 12345678, -10000001, 100000000, INT_MAX, INT_MIN};
  // Runs `write` after `lead` filler bytes in a new file and returns the block sizes and the final
  // content. Each run truncates the same out.txt, which is why the content is read before
  // returning.
  const auto blocks_and_bytes = [&](std::size_t lead, const std::function<void(TextFile&)>& write) {
    write_outs.clear();
    TextFile file{};
    open_write(file, path_text("out.txt"));
    platform_calls.write = [](int handle, const void* bytes, std::size_t count) {
      write_outs.push_back(count);
      return platform_system_calls.write(handle, bytes, count);
    };
    write_text(file, std::string(lead, 'a').c_str(), 0);
    write(file);
    // Copied before close, whose write-out of the remainder would otherwise join the list and blur
    // when each block went out.
    std::vector<std::size_t> before_close = write_outs;
    close(file);
    platform_calls.write = platform_system_calls.write;
    EXPECT_EQ(io_result(), 0);
    return std::make_pair(before_close, testkit::read_file(scratch / "out.txt"));
  };
  // The longest line is 11 + 1 + 11 + 2 = 25 bytes and the shortest, "0 0" and its line end, 5. So
  // the longest ends before the block end at lead 95 and exactly at it at 103, the shortest
  // exactly at it at 123, and greater leads cut them.
  for (std::size_t lead = 95; lead <= 128; ++lead) {
    for (const std::int32_t first : values) {
      for (const std::int32_t second : {0, -1, 99999999, INT_MIN}) {
        SCOPED_TRACE(std::to_string(lead) + " bytes, then " + std::to_string(first) + " " + std::to_string(second));
        const auto four = blocks_and_bytes(lead, [&](TextFile& f) {
          write_number(f, first, 0);
          write_char(f, ' ', 0);
          write_number(f, second, 0);
          write_line_end(f);
        });
        const auto one = blocks_and_bytes(lead, [&](TextFile& f) { write_line_of_two(f, first, second); });
        EXPECT_EQ(one, four);
        // Checked against text built without the library, since the comparison above would also
        // hold if both ways were wrong alike.
        EXPECT_EQ(one.second, std::string(lead, 'a') + std::to_string(first) + " " + std::to_string(second) + "\r\n");
      }
    }
  }
}

TEST_F(WriteFile, LineOfTwoOnADeviceIsFourOperationsOnAClosedFileNone) {
  std::vector<std::string> writes;
  device_writes = &writes;
  TextFile file{};
  open_write(file, text_of("/dev/null"));
  ASSERT_EQ(io_result(), 0);
  platform_calls.write = recording_write;
  write_line_of_two(file, 12, -3);
  close(file);
  platform_calls.write = platform_system_calls.write;
  EXPECT_EQ(writes, (std::vector<std::string>{"12", " ", "-3", "\r\n"}));

  // Value-initialized, so its mode is FileMode::closed, the enumerator with value 0. The call must
  // set the latch and leave nothing in the buffer.
  TextFile closed{};
  write_line_of_two(closed, 1, 2);
  EXPECT_EQ(io_result(), ERROR_NOT_OPEN_FOR_OUTPUT);
  EXPECT_EQ(closed.position, 0);
}

// What a terminal shows, read from the master side of a pseudo-terminal.
std::string take_from(int master) {
  std::string got;
  pollfd ready{master, POLLIN, 0};
  // Waits up to 5 seconds for the first bytes, then goes on until 100 ms pass with nothing new,
  // since one write may arrive in pieces. If nothing comes at all, the result is the empty string.
  while (poll(&ready, 1, got.empty() ? 5000 : 100) > 0) {
    char block[256];
    const ssize_t n = read(master, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

TEST_F(WriteFile, TerminalSeesEachOperationBeforeClose) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here; /dev/null covers the device rule";
  // The slave side can be opened only after grantpt and unlockpt.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied at once, because ptsname returns a static buffer that a later call may overwrite.
  const std::string slave = ptsname(master);
  TextFile file{};
  open_write(file, text_of(slave.c_str()));
  ASSERT_EQ(io_result(), 0);
  EXPECT_TRUE(file.device);
  termios raw{};
  // The settings belong to the terminal, not to one descriptor, so they can be changed through the
  // library's own handle. This has to come before the first write; with output processing on, CR
  // LF could arrive as CR CR LF.
  ASSERT_EQ(tcgetattr(file.handle, &raw), 0);
  cfmakeraw(&raw);  // no CR LF translation by the terminal itself
  ASSERT_EQ(tcsetattr(file.handle, TCSANOW, &raw), 0);

  write_number(file, 12, 4);
  // Drained after each operation, so that the next read shows the bytes of one operation alone and
  // shows them while the file is still open.
  EXPECT_EQ(take_from(master), "  12");
  write_line_end(file);
  EXPECT_EQ(take_from(master), "\r\n");
  close(file);
  EXPECT_EQ(io_result(), 0);
  ::close(master);
}

// ---------------------------------------------------------------------------
// Failed and short write-outs
// ---------------------------------------------------------------------------

struct WriteFailure {
  const char* what;
  // Replaces platform_calls.write once the file is open. A fake that returns -1 sets errno first,
  // as the real call does.
  ssize_t (*write)(int, const void*, std::size_t);
  // The error number that io_result() must give after the failure.
  std::uint16_t latch;
  std::size_t on_disk;  // of the 128 bytes written out
};

// The short write passes on half of the 128 bytes and so leaves 64 on disk; the other rows deliver
// nothing. A short count and a zero count set 101 with no errno involved, while a -1 is judged by
// its errno.
const WriteFailure write_failures[] = {
    {"short write is a full disk",
     [](int h, const void* b, std::size_t n) { return platform_system_calls.write(h, b, n / 2); },
     101, 64},
    {"nothing written is a full disk",
     [](int, const void*, std::size_t) -> ssize_t { return 0; }, 101, 0},
    {"no space", [](int, const void*, std::size_t) -> ssize_t { errno = ENOSPC; return -1; }, 101, 0},
    {"file too large", [](int, const void*, std::size_t) -> ssize_t { errno = EFBIG; return -1; }, 101, 0},
    {"device fault", [](int, const void*, std::size_t) -> ssize_t { errno = EIO; return -1; }, 29, 0},
    {"descriptor gone", [](int, const void*, std::size_t) -> ssize_t { errno = EBADF; return -1; }, 6, 0},
    {"unknown failure", [](int, const void*, std::size_t) -> ssize_t { errno = EXDEV; return -1; }, 31, 0},
};

class WriteFailed : public TextioTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailed, SetsTheLatchEmptiesTheBufferAndDropsTheRest) {
  TextFile file{};
  open_write(file, path_text("out.txt"));
  ASSERT_EQ(io_result(), 0);
  platform_calls.write = GetParam().write;
  // 199 blanks and then "x": the first 128 blanks fill the buffer and their write-out fails. With
  // the latch set, the other 71 blanks and the "x" are dropped, so the buffer stays empty and the
  // disk holds nothing but blanks.
  write_char(file, 'x', 200);  // the write-out happens inside this operation
  EXPECT_EQ(file.position, 0);
  // The real call is back before the next write, so that "dropped" would reach the file if the
  // latch did not hold it back. For the same reason io_result(), which clears the latch, is not
  // called until after close.
  platform_calls.write = platform_system_calls.write;
  write_text(file, "dropped", 0);
  close(file);
  EXPECT_EQ(io_result(), GetParam().latch);
  EXPECT_EQ(testkit::read_file(scratch / "out.txt"), std::string(GetParam().on_disk, ' '));
}

INSTANTIATE_TEST_SUITE_P(Failures, WriteFailed, ::testing::ValuesIn(write_failures),
                         [](const auto& info) { return case_name(info.param.what); });

TEST_F(WriteFile, FailedWriteOutAtCloseStillCloses) {
  TextFile file{};
  open_write(file, path_text("out.txt"));
  ASSERT_EQ(io_result(), 0);
  // Three bytes stay in the buffer, so the first write-out, and with it the failure, comes at
  // close.
  write_text(file, "abc", 0);
  platform_calls.write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  close(file);
  EXPECT_EQ(io_result(), 101);
  EXPECT_EQ(file.mode, FileMode::closed);
  EXPECT_EQ(fcntl(file.handle, F_GETFD), -1);  // the descriptor is released
}

// A device that takes part of a write-out is handed the rest again; one
// that takes nothing has the rest dropped. Neither is an error there, so
// the next operation goes out in full.
TEST_F(WriteFile, ShortWriteOnADeviceIsNotAnError) {
  struct DeviceCase {
    const char* what;
    ssize_t (*write)(int, const void*, std::size_t);
    std::vector<std::string> delivered;  // of "abcdefgh", then of "xyz" on the real device
  };
  // Both are static so that the fakes below can use them without captures, and both are reset for
  // each case.
  static std::vector<std::string> delivered;
  static int calls;
  const DeviceCase cases[] = {
      {"takes three bytes at a time",
       [](int, const void* bytes, std::size_t count) -> ssize_t {
         const std::size_t part = count > 3 ? 3 : count;
         delivered.emplace_back(static_cast<const char*>(bytes), part);
         return static_cast<ssize_t>(part);
       },
       {"abc", "def", "gh", "xyz"}},
      {"takes three bytes, then nothing",
       [](int, const void* bytes, std::size_t count) -> ssize_t {
         // The first call takes "abc"; the second, offered the rest, takes nothing, which ends the
         // attempt and drops "defgh".
         if (++calls > 1) return 0;
         const std::size_t part = count > 3 ? 3 : count;
         delivered.emplace_back(static_cast<const char*>(bytes), part);
         return static_cast<ssize_t>(part);
       },
       {"abc", "xyz"}},
      {"takes nothing", [](int, const void*, std::size_t) -> ssize_t { return 0; }, {"xyz"}},
  };
  for (const DeviceCase& device : cases) {
    SCOPED_TRACE(device.what);
    delivered.clear();
    calls = 0;
    TextFile file{};
    open_write(file, text_of("/dev/null"));
    ASSERT_EQ(io_result(), 0);
    ASSERT_TRUE(file.device);
    platform_calls.write = device.write;
    write_text(file, "abcdefgh", 0);
    EXPECT_EQ(io_result(), 0);
    // The buffer is empty even where bytes were dropped; leftovers would otherwise come out in
    // front of "xyz".
    EXPECT_EQ(file.position, 0);
    // From here on the device takes everything it is offered, so "xyz" must arrive as one whole
    // entry.
    platform_calls.write = [](int, const void* bytes, std::size_t count) -> ssize_t {
      delivered.emplace_back(static_cast<const char*>(bytes), count);
      return static_cast<ssize_t>(count);
    };
    write_text(file, "xyz", 0);
    close(file);
    EXPECT_EQ(io_result(), 0);
    EXPECT_EQ(delivered, device.delivered);
  }
}

TEST_F(WriteFile, InterruptedWriteIsStartedAgain) {
  static int calls;
  // A static keeps its value when the tests are repeated in one process, and the fake fails only
  // while the count is 1.
  calls = 0;
  TextFile file{};
  open_write(file, path_text("out.txt"));
  platform_calls.write = [](int handle, const void* bytes, std::size_t count) -> ssize_t {
    // "abc" does not fill the buffer, so this first call comes from close. The interrupted write
    // must be issued again with the same bytes and leave the latch clear.
    if (++calls == 1) {
      errno = EINTR;
      return -1;
    }
    return platform_system_calls.write(handle, bytes, count);
  };
  write_text(file, "abc", 0);
  close(file);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(testkit::read_file(scratch / "out.txt"), "abc");
}

}  // namespace
}  // namespace textio_test
