// The I/O error latch: what sets it, what it stops, what replaces it, and
// that only io_result clears it.
#include "support.h"

namespace textio_test {
namespace {

class Latch : public TextioTest {};

// A solution whose input is missing: every number reads 0, the output is
// created empty, and the close of the unopened input leaves 103.
TEST_F(Latch, MissingInputOfASolution) {
  TextFile input{};
  TextFile output{};
  open_read(input, path_text("darabol.be"));
  EXPECT_EQ(input.mode, FileMode::closed);
  EXPECT_EQ(read_number(input), 0);
  EXPECT_EQ(read_number(input), 0);
  open_write(output, path_text("darabol.ki"));
  EXPECT_EQ(output.mode, FileMode::writing);  // opened whatever the latch holds
  write_number(output, 42, 0);
  write_line_end(output);
  close(input);
  close(output);
  EXPECT_EQ(io_result(), 103);
  bool exists = false;
  EXPECT_EQ(testkit::read_file(scratch / "darabol.ki", &exists), "");
  EXPECT_TRUE(exists);
}

TEST_F(Latch, ReadNumberOnAMissingFileLeavesTheTwo) {
  TextFile file{};
  open_read(file, path_text("missing.txt"));
  EXPECT_EQ(read_number(file), 0);
  EXPECT_EQ(io_result(), 2);
  EXPECT_EQ(io_result(), 0);
}

// While the latch is set, reading consumes nothing and writing puts nothing
// into the buffer; both go on from where they were once it is cleared.
TEST_F(Latch, SkipsReadsAndWritesUntilCleared) {
  TextFile input{};
  open_fixture(input, "1 2\r\n3");
  TextFile output{};
  open_write(output, path_text("out.txt"));
  ASSERT_EQ(io_result(), 0);
  EXPECT_EQ(read_number(input), 1);
  write_text(output, "a", 0);

  TextFile closed{};
  read_number(closed);  // sets 104
  const std::uint16_t position = input.position;
  EXPECT_EQ(read_number(input), 0);
  EXPECT_TRUE(seek_line_end(input));
  read_line_end(input);
  EXPECT_EQ(input.position, position);
  write_number(output, 5, 4);
  write_text(output, "b", 0);
  write_char(output, 'c', 0);
  write_fixed(output, 1.0, 0, 1);
  write_line_end(output);
  EXPECT_EQ(output.position, 1);

  EXPECT_EQ(io_result(), 104);
  EXPECT_EQ(read_number(input), 2);
  EXPECT_TRUE(seek_line_end(input));
  write_text(output, "d", 0);
  close(input);
  close(output);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(testkit::read_file(scratch / "out.txt"), "ad");
}

// A device is not written out while the latch is set either.
TEST_F(Latch, NoWriteOutWhileSet) {
  TextFile output{};
  open_write(output, text_of("/dev/null"));
  ASSERT_TRUE(output.device);
  static int writes;
  writes = 0;
  platform_calls.write = [](int handle, const void* bytes, std::size_t count) {
    ++writes;
    return platform_system_calls.write(handle, bytes, count);
  };
  TextFile closed{};
  seek_line_end(closed);  // 104
  write_text(output, "x", 0);
  write_line_end(output);
  EXPECT_EQ(writes, 0);
  close(output);
  EXPECT_EQ(io_result(), 104);
}

// Open and close are carried out while the latch is set; a success leaves it,
// a new failure replaces it.
TEST_F(Latch, OpenAndCloseReplaceButNeverClear) {
  testkit::write_file(scratch / "there.txt", "9");
  TextFile file{};
  TextFile closed{};
  write_number(closed, 1, 0);  // 105
  open_read(file, path_text("there.txt"));
  EXPECT_EQ(file.mode, FileMode::reading);
  close(file);
  EXPECT_EQ(io_result(), 105);

  write_number(closed, 1, 0);          // 105
  open_read(file, path_text("none"));  // replaced by 2
  close(file);                         // replaced by 103
  EXPECT_EQ(io_result(), 103);
  EXPECT_EQ(io_result(), 0);
}

// Operations on a file that is not open for them.
struct WrongModeCase {
  const char* what;
  bool open_for_writing;  // else closed, or open for reading below
  bool open_for_reading;
  std::function<void(TextFile&)> operation;
  std::uint16_t latch;
};

const WrongModeCase wrong_mode_cases[] = {
    {"read_number on closed", false, false, [](TextFile& f) { EXPECT_EQ(read_number(f), 0); }, 104},
    {"seek_line_end on closed", false, false, [](TextFile& f) { EXPECT_TRUE(seek_line_end(f)); }, 104},
    {"read_line_end on closed", false, false, [](TextFile& f) { read_line_end(f); }, 104},
    {"read_number on output", true, false, [](TextFile& f) { EXPECT_EQ(read_number(f), 0); }, 104},
    {"seek_line_end on output", true, false, [](TextFile& f) { EXPECT_TRUE(seek_line_end(f)); }, 104},
    {"read_line_end on output", true, false, [](TextFile& f) { read_line_end(f); }, 104},
    {"write_number on closed", false, false, [](TextFile& f) { write_number(f, 1, 0); }, 105},
    {"write_text on input", false, true, [](TextFile& f) { write_text(f, "a", 0); }, 105},
    {"write_char on input", false, true, [](TextFile& f) { write_char(f, 'a', 0); }, 105},
    {"write_fixed on input", false, true, [](TextFile& f) { write_fixed(f, 1, 0, 0); }, 105},
    {"write_line_end on closed", false, false, [](TextFile& f) { write_line_end(f); }, 105},
    {"close on closed", false, false, [](TextFile& f) { close(f); }, 103},
};

class WrongMode : public TextioTest, public ::testing::WithParamInterface<WrongModeCase> {};

TEST_P(WrongMode, SetsTheLatch) {
  const WrongModeCase& c = GetParam();
  TextFile file{};
  if (c.open_for_writing) open_write(file, path_text("out.txt"));
  if (c.open_for_reading) open_fixture(file, "1");
  ASSERT_EQ(io_result(), 0);
  c.operation(file);
  EXPECT_EQ(io_result(), c.latch);
  if (file.mode != FileMode::closed) close(file);
  EXPECT_EQ(io_result(), 0);
  if (c.open_for_writing) {
    EXPECT_EQ(testkit::read_file(scratch / "out.txt"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, WrongMode, ::testing::ValuesIn(wrong_mode_cases),
                         [](const auto& info) { return case_name(info.param.what); });

// The same TextFile serves one file after another, as in the evaluators.
TEST_F(Latch, ReopenedFileStartsAfresh) {
  testkit::write_file(scratch / "a.txt", "1 2 3");
  testkit::write_file(scratch / "b.txt", "4");
  TextFile file{};
  open_read(file, path_text("a.txt"));
  EXPECT_EQ(read_number(file), 1);
  close(file);
  open_read(file, path_text("b.txt"));
  EXPECT_EQ(read_number(file), 4);
  EXPECT_EQ(read_number(file), 0);
  close(file);
  open_write(file, path_text("a.txt"));
  write_text(file, "new", 0);
  open_write(file, path_text("b.txt"));  // still open: closed first, written out
  close(file);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(testkit::read_file(scratch / "a.txt"), "new");
  EXPECT_EQ(testkit::read_file(scratch / "b.txt"), "");
}

}  // namespace
}  // namespace textio_test
