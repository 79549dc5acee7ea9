// RecordFile: little-endian records, the short file, and the latch rules of
// its operations.
#include <unistd.h>

#include <climits>
#include <vector>

#include "support.h"

namespace textio_test {
namespace {

struct RecordCase {
  const char* what;
  std::string bytes;
  std::uint16_t record_size;
  std::vector<std::pair<std::int32_t, std::uint16_t>> reads;  // value (when no error), latch
};

const RecordCase record_cases[] = {
    {"one record, then the end", std::string("\x01\x02\x03\x04", 4), 4, {{0x04030201, 0}, {0, 100}}},
    {"12 bytes read twice", std::string("\x0a\0\0\0\xff\xff\xff\xff\x07\0\0\0", 12), 4,
     {{10, 0}, {-1, 0}}},
    {"least and greatest", std::string("\0\0\0\x80\xff\xff\xff\x7f", 8), 4, {{INT_MIN, 0}, {INT_MAX, 0}}},
    {"short last record", std::string("\x05\0\0\0\x01\x02\x03", 7), 4, {{5, 0}, {0, 100}, {0, 100}}},
    {"empty file", "", 4, {{0, 100}}},
    {"two-byte records are signed", std::string("\xfe\xff\x34\x12", 4), 2, {{-2, 0}, {0x1234, 0}}},
    {"one-byte records", std::string("\x80\x7f", 2), 1, {{-128, 0}, {127, 0}, {0, 100}}},
};

class ReadRecord : public TextioTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(ReadRecord, GivesTheRecords) {
  const RecordCase& c = GetParam();
  testkit::write_file(scratch / "T1.STP", c.bytes);
  RecordFile file{};
  open_read(file, path_text("T1.STP"), c.record_size);
  ASSERT_EQ(io_result(), 0);
  for (std::size_t i = 0; i < c.reads.size(); i++) {
    SCOPED_TRACE("read " + std::to_string(i));
    const std::int32_t value = read_record(file);
    const std::uint16_t latch = io_result();
    EXPECT_EQ(latch, c.reads[i].second);
    if (latch == 0) {
      EXPECT_EQ(value, c.reads[i].first);
    }
  }
  close(file);
  EXPECT_EQ(io_result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadRecord, ::testing::ValuesIn(record_cases),
                         [](const auto& info) { return case_name(info.param.what); });

class Records : public TextioTest {};

// Records are read whatever the latch holds; a success leaves it, a failure
// replaces it, so two reads and one check report the last failure.
TEST_F(Records, IgnoreTheLatchAndReplaceIt) {
  testkit::write_file(scratch / "R.STP", std::string("\x03\0\0\0", 4));
  RecordFile file{};
  TextFile closed{};
  read_number(closed);  // 104
  open_read(file, path_text("R.STP"), 4);
  EXPECT_EQ(read_record(file), 3);
  EXPECT_EQ(io_result(), 104);
  read_number(closed);  // 104
  read_record(file);    // 100 replaces it
  EXPECT_EQ(io_result(), 100);
  close(file);
  read_record(file);
  EXPECT_EQ(io_result(), 103);
  close(file);
  EXPECT_EQ(io_result(), 103);
}

// The open's fetch and every later one give one byte at a time.
TEST_F(Records, RecordArrivingInPiecesIsWhole) {
  testkit::write_file(scratch / "R.STP", std::string("\x01\x01\0\0\x02", 5));
  platform_calls.read = [](int handle, void* buffer, std::size_t) {
    return platform_system_calls.read(handle, buffer, 1);
  };
  platform_calls.pread = [](int handle, void* buffer, std::size_t, off_t offset) {
    return platform_system_calls.pread(handle, buffer, 1, offset);
  };
  RecordFile file{};
  open_read(file, path_text("R.STP"), 4);
  EXPECT_EQ(read_record(file), 257);
  EXPECT_EQ(io_result(), 0);
  read_record(file);
  EXPECT_EQ(io_result(), 100);
  close(file);
}

TEST_F(Records, OpenFailures) {
  std::filesystem::create_directory(scratch / "DIR.STP");
  RecordFile file{};
  open_read(file, path_text("MISSING.STP"), 4);
  EXPECT_FALSE(file.open);
  EXPECT_EQ(io_result(), 2);
  open_read(file, path_text("DIR.STP"), 4);
  EXPECT_FALSE(file.open);
  EXPECT_EQ(io_result(), 5);
}

// A record file must be writable: a file that may only be read gives 5.
// Root may write anything, so the open happens in a child that is not root.
TEST_F(Records, ReadOnlyFileIsAccessDenied) {
  testkit::write_file(scratch / "RO.STP", std::string("\x01\0\0\0", 4));
  std::filesystem::permissions(scratch / "RO.STP", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  std::filesystem::permissions(scratch.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const Text name = path_text("RO.STP");
  const ChildResult result = run_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    RecordFile file{};
    open_read(file, name, 4);
    TextFile text{};
    open_read(text, name);  // reading alone is allowed
    report(io_result());
    report(text.mode == FileMode::reading ? 1 : 0);
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{5, 1}));  // the latch, the text file open
}

}  // namespace
}  // namespace textio_test
