// The first fetch of a file opened for reading, which the open makes as a
// pread at offset 0 and whose answer tells what was opened: the calls each
// kind of file costs, and that every kind reads as it did when the open
// looked at the file with fstat and every fetch was a read().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "textio_internal.h"

namespace textio_test {
namespace {

namespace fs = std::filesystem;

struct Calls {
  int reads;
  int preads;
  int fstats;
  int fcntls;
  bool operator==(const Calls&) const = default;
};

Calls calls;
int failing_pread;  // which pread fails (1 the open's), 0 none
int failing_error;

ssize_t counting_read(int handle, void* buffer, std::size_t count) {
  ++calls.reads;
  return platform_system_calls.read(handle, buffer, count);
}

ssize_t counting_pread(int handle, void* buffer, std::size_t count, off_t offset) {
  if (++calls.preads == failing_pread) {
    errno = failing_error;
    return -1;
  }
  return platform_system_calls.pread(handle, buffer, count, offset);
}

int counting_fstat(int handle, struct stat* status) {
  ++calls.fstats;
  return platform_system_calls.fstat(handle, status);
}

int counting_fcntl(int handle, int command, int argument) {
  ++calls.fcntls;
  return platform_system_calls.fcntl(handle, command, argument);
}

class FirstFetch : public TextioTest {
 protected:
  void SetUp() override {
    TextioTest::SetUp();
    calls = {};
    failing_pread = 0;
    failing_error = 0;
    platform_calls.read = counting_read;
    platform_calls.pread = counting_pread;
    platform_calls.fstat = counting_fstat;
    platform_calls.fcntl = counting_fcntl;
  }

  // The name of a file holding `bytes`, or `path` itself when it is absolute.
  Text name_of(const std::string& path, const std::string& bytes) {
    if (path[0] == '/') return text_of(path.c_str());
    testkit::write_file(scratch / path, bytes);
    return path_text(path);
  }
};

// 200 times "123 ": 800 bytes, 6.25 blocks.
std::string numbers_text() {
  std::string text;
  for (int i = 0; i < 200; i++) text += "123 ";
  return text;
}

struct FetchCase {
  const char* what;
  const char* path;  // a fixture's name, or a device
  bool numbers;      // the file holds numbers_text(), else nothing
  int failing_pread;
  int failing_error;
  std::uint16_t latch;  // the first the reading sets
  std::int32_t sum;           // of the numbers read
  Calls calls;                // reads, preads, fstats, fcntls
};

// 800 bytes are 7 fetches and the one that finds the end.
const FetchCase fetch_cases[] = {
    {"regular file across several blocks", "numbers.txt", true, 0, 0, 0, 200 * 123, {0, 8, 0, 0}},
    {"empty file", "empty.txt", false, 0, 0, 0, 0, {0, 1, 0, 0}},
    {"dev null", "/dev/null", false, 0, 0, 0, 0, {0, 1, 0, 0}},
    // The look at the open is made after all; the failure waits for the
    // first read, which ends the file.
    {"I/O error at the open's fetch", "numbers.txt", true, 1, EIO, 30, 0, {0, 1, 1, 0}},
    {"interrupted open's fetch", "numbers.txt", true, 1, EINTR, 0, 200 * 123, {0, 9, 0, 0}},
    {"I/O error at a later fetch", "numbers.txt", true, 3, EIO, 30, 0, {0, 3, 0, 0}},
    {"interrupted later fetch", "numbers.txt", true, 3, EINTR, 0, 200 * 123, {0, 9, 0, 0}},
    // EAGAIN at the open's fetch: read() from the start, as before.
    {"EAGAIN at the open's fetch of a regular file", "numbers.txt", true, 1, EAGAIN, 0, 200 * 123,
     {8, 1, 1, 0}},
    {"EAGAIN at the open's fetch of dev null", "/dev/null", false, 1, EAGAIN, 0, 0, {1, 1, 1, 2}},
    // EAGAIN later: the look, and the same fetch again.
    {"EAGAIN at a later fetch", "numbers.txt", true, 4, EAGAIN, 0, 200 * 123, {0, 9, 1, 0}},
};

class FirstFetchOf : public FirstFetch, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FirstFetchOf, ReadsAsBeforeWithTheseCalls) {
  const FetchCase& row = GetParam();
  const Text name = name_of(row.path, row.numbers ? numbers_text() : "");
  failing_pread = row.failing_pread;
  failing_error = row.failing_error;
  TextFile file{};
  open_read(file, name);
  ASSERT_EQ(io_result(), 0);  // a failed fetch is never the open's
  ASSERT_EQ(file.mode, FileMode::reading);
  std::int32_t sum = 0;
  std::uint16_t latch = 0;  // the first the reading sets
  for (int i = 0; i <= 200 && !seek_line_end(file); i++) {  // bounded: a fault must not loop
    sum += read_number(file);
    if (const std::uint16_t now = io_result(); latch == 0) latch = now;
  }
  if (const std::uint16_t now = io_result(); latch == 0) latch = now;
  EXPECT_EQ(latch, row.latch);
  if (row.latch == 0) {
    EXPECT_EQ(sum, row.sum);
  }
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(calls, row.calls) << "reads " << calls.reads << ", preads " << calls.preads << ", fstats "
                              << calls.fstats << ", fcntls " << calls.fcntls;
  close(file);
  EXPECT_EQ(io_result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FirstFetchOf, ::testing::ValuesIn(fetch_cases),
                         [](const auto& info) { return case_name(info.param.what); });

// A file opened and closed unread costs the open's fetch and nothing more.
TEST_F(FirstFetch, FileNeverReadStillCloses) {
  const Text name = name_of("numbers.txt", numbers_text());
  TextFile file{};
  open_read(file, name);
  close(file);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(calls, (Calls{0, 1, 0, 0}));
}

// A seekable device that never ends is fetched by offset block after block.
TEST_F(FirstFetch, DevZeroGivesFullBlocks) {
  TextFile file{};
  open_read(file, text_of("/dev/zero"));
  ASSERT_EQ(io_result(), 0);
  EXPECT_EQ(file.count, BUFFER_CAPACITY);
  EXPECT_FALSE(file.at_end);
  file.position = file.count;
  EXPECT_EQ(refill(file), 0);
  EXPECT_EQ(file.count, BUFFER_CAPACITY);
  EXPECT_EQ(calls, (Calls{0, 2, 0, 0}));
  close(file);
}

// A directory answers the open's fetch with EISDIR: refused as before.
TEST_F(FirstFetch, DirectoryIsRefusedAtTheOpen) {
  fs::create_directory(scratch / "folder");
  TextFile file{};
  open_read(file, path_text("folder"));
  EXPECT_EQ(io_result(), 5);
  EXPECT_EQ(file.mode, FileMode::closed);
  EXPECT_EQ(calls, (Calls{0, 1, 0, 0}));
}

// A FIFO answers ESPIPE and gives up nothing; the look refuses it, with a
// writer or without, and what waits in it stays there.
TEST_F(FirstFetch, FifoIsRefusedAndKeepsItsData) {
  const auto fifo = scratch / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Peer {
    const char* what;
    bool writer;
    const char* waiting;
  };
  const Peer peers[] = {{"no writer", false, ""}, {"a silent writer", true, ""}, {"data waiting", true, "42 7\r\n"}};
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.what);
    calls = {};
    // Reading and writing end at once, so neither open waits.
    const int own = peer.writer ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    const std::string waiting = peer.waiting;
    if (peer.writer) {
      ASSERT_GE(own, 0);
      ASSERT_EQ(::write(own, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
    }
    TextFile file{};
    open_read(file, path_text("fifo"));
    EXPECT_EQ(io_result(), 5);
    EXPECT_EQ(file.mode, FileMode::closed);
    EXPECT_EQ(calls, (Calls{0, 1, 1, 0}));
    if (peer.writer) {
      char back[16] = {};
      const ssize_t got = ::read(own, back, sizeof back);
      EXPECT_EQ(std::string(back, got > 0 ? static_cast<std::size_t>(got) : 0), waiting);
      ::close(own);
    }
  }
}

// A terminal answers ESPIPE too: it gets the look, blocking reads back, and
// read().
TEST_F(FirstFetch, TerminalIsReadByRead) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  ASSERT_EQ(::write(master, "9 8\n", 4), 4);
  TextFile file{};
  open_read(file, text_of(terminal.c_str()));
  ASSERT_EQ(io_result(), 0);
  EXPECT_EQ(read_number(file), 9);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(calls, (Calls{1, 1, 1, 2}));
  EXPECT_EQ(platform_system_calls.fcntl(file.handle, F_GETFL, 0) & O_NONBLOCK, 0);
  close(file);
  ::close(master);
}

// A record file is opened to read and write but only read, so its first
// fetch comes from the open too, of one record: the look at what was opened
// is made only where that fetch cannot tell.
struct RecordFetchCase {
  const char* what;
  const char* path;  // a fixture's name, or a device
  std::string bytes;
  int failing_pread;
  int failing_error;
  std::vector<std::pair<std::int32_t, std::uint16_t>> reads;  // value (when no error), latch
  Calls calls;                                                 // reads, preads, fstats, fcntls
};

const RecordFetchCase record_fetch_cases[] = {
    {"two records, then the end", "T.STP", std::string("\x0a\0\0\0\x05\0\0\0", 8), 0, 0,
     {{10, 0}, {5, 0}, {0, 100}}, {0, 3, 0, 0}},
    {"short first record", "T.STP", std::string("\x01\x02\x03", 3), 0, 0, {{0, 100}}, {0, 2, 0, 0}},
    {"empty file", "T.STP", "", 0, 0, {{0, 100}}, {0, 2, 0, 0}},
    {"dev zero", "/dev/zero", "", 0, 0, {{0, 0}, {0, 0}}, {0, 2, 0, 0}},
    // The look at the open is made after all; the failure waits for the
    // first record.
    {"I/O error at the open's fetch", "T.STP", std::string("\x0a\0\0\0", 4), 1, EIO, {{0, 30}}, {0, 1, 1, 0}},
    {"interrupted open's fetch", "T.STP", std::string("\x0a\0\0\0", 4), 1, EINTR, {{10, 0}}, {0, 2, 0, 0}},
};

class RecordFetchOf : public FirstFetch, public ::testing::WithParamInterface<RecordFetchCase> {};

TEST_P(RecordFetchOf, ReadsAsBeforeWithTheseCalls) {
  const RecordFetchCase& row = GetParam();
  const Text name = name_of(row.path, row.bytes);
  failing_pread = row.failing_pread;
  failing_error = row.failing_error;
  RecordFile file{};
  open_read(file, name, 4);
  ASSERT_EQ(io_result(), 0);  // a failed fetch is never the open's
  ASSERT_TRUE(file.open);
  for (std::size_t i = 0; i < row.reads.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    const std::int32_t value = read_record(file);
    EXPECT_EQ(io_result(), row.reads[i].second);
    if (row.reads[i].second == 0) {
      EXPECT_EQ(value, row.reads[i].first);
    }
  }
  EXPECT_EQ(calls, row.calls) << "reads " << calls.reads << ", preads " << calls.preads << ", fstats "
                              << calls.fstats << ", fcntls " << calls.fcntls;
  close(file);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordFetchOf, ::testing::ValuesIn(record_fetch_cases),
                         [](const auto& info) { return case_name(info.param.what); });

// A FIFO as a record file answers ESPIPE and is refused by the look, as
// before.
TEST_F(FirstFetch, FifoRecordFileIsRefused) {
  ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0644), 0);
  RecordFile file{};
  open_read(file, path_text("fifo"), 4);
  EXPECT_EQ(io_result(), 5);
  EXPECT_FALSE(file.open);
  EXPECT_EQ(calls, (Calls{0, 1, 1, 0}));
}

// Standard input is never opened, so never probed: a pipe there is read by
// read().
TEST_F(FirstFetch, PipeAsStandardInputIsReadByRead) {
  const ChildResult result = run_child([] {
    int ends[2];
    if (pipe(ends) != 0 || ::write(ends[1], "5 6\r\n", 5) != 5 || dup2(ends[0], STDIN_FILENO) < 0) _exit(90);
    ::close(ends[1]);
    TextFile input{};
    open_read(input, text_of(""));
    const std::int32_t first = read_number(input);
    report(first + read_number(input));
    report(io_result());
    report(calls.preads);
    report(calls.reads > 0 ? 1 : 0);
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{11, 0, 0, 1}));
}

}  // namespace
}  // namespace textio_test
