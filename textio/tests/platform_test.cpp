// The platform layer on Linux: "\" as separator, names matched without
// regard to case, the 79-byte cut, and errno mapped onto DOS numbers.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support.h"

namespace textio_test {
namespace {

namespace fs = std::filesystem;

// The tree every case below opens in: "d" marks a directory.
class Platform : public TextioTest {
 protected:
  void SetUp() override {
    TextioTest::SetUp();
    testkit::write_file(scratch / "exact.txt", "e");
    testkit::write_file(scratch / "DATA.txt", "d");
    testkit::write_file(scratch / "a.txt", "lower");
    testkit::write_file(scratch / "A.TXT", "upper");
    fs::create_directory(scratch / "Sub");
    testkit::write_file(scratch / "Sub" / "Inner.TXT", "i");
    fs::create_directory(scratch / "sUB2");
    testkit::write_file(scratch / "sUB2" / "x", "s");
    fs::create_directory(scratch / "SUB2");
    testkit::write_file(scratch / "SUB2" / "x", "S");
  }

  // The first number of the named file, or -latch.
  std::int32_t number_of(const char* name) {
    TextFile file{};
    open_read(file, path_text(name));
    if (const std::uint16_t latch = io_result(); latch != 0) return -latch;
    const std::int32_t first = read_number(file);
    close(file);
    return first;
  }
};

struct OpenCase {
  const char* name;  // under the scratch directory
  const char* content;
  std::uint16_t latch;
};

const OpenCase read_cases[] = {
    {"DATA.txt", "d", 0},
    {"data.TXT", "d", 0},
    {"a.txt", "lower", 0},         // exact names win
    {"A.TXT", "upper", 0},
    {"A.txt", "upper", 0},         // of several, the first in byte order
    {"sub/inner.txt", "i", 0},     // every component
    {"SUB\\INNER.TXT", "i", 0},
    {"\\Sub\\\\Inner.TXT", "i", 0},
    {"sub2/X", "S", 0},            // "SUB2" sorts before "sUB2"
    {"sUB2\\x", "s", 0},
    {"./Sub/../DATA.TXT", "d", 0},
    {"missing.txt", "", 2},
    {"sub\\missing.txt", "", 2},
    {"nosuch\\x.txt", "", 3},
    {"exact.txt\\x", "", 3},       // a file where a directory should be
    {"Sub", "", 5},                // a directory where a file should be
};

class PlatformRead : public Platform, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PlatformRead, OpensTheMatchingFile) {
  const OpenCase& c = GetParam();
  TextFile file{};
  open_read(file, path_text(std::string("\\") + c.name));
  EXPECT_EQ(io_result(), c.latch);
  if (c.latch == 0) {
    ASSERT_EQ(file.mode, FileMode::reading);
    char got[16] = {};
    for (std::size_t i = 0; i + 1 < sizeof got && file.position < BUFFER_CAPACITY; i++) {
      if (seek_line_end(file)) break;
      got[i] = static_cast<char>(file.buffer[file.position++]);
    }
    EXPECT_STREQ(got, c.content);
    close(file);
  } else {
    EXPECT_EQ(file.mode, FileMode::closed);
  }
  EXPECT_EQ(io_result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, PlatformRead, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return literal_name(info.param.name); });

struct WriteCase {
  const char* name;
  const char* lands_in;  // the file that then holds "w", if any
  std::uint16_t latch;
};

const WriteCase write_cases[] = {
    {"data.txt", "DATA.txt", 0},   // reuses the file that differs in case
    {"A.TXT", "A.TXT", 0},
    {"a.txt", "a.txt", 0},
    {"Fresh.Txt", "Fresh.Txt", 0}, // else the exact name is created
    {"SUB\\New.TXT", "Sub/New.TXT", 0},
    {"nosuch\\x.txt", nullptr, 3},
    {"exact.txt\\x", nullptr, 3},
    {"Sub", nullptr, 5},
    {"sub\\", nullptr, 5},
};

class PlatformWrite : public Platform, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PlatformWrite, WritesTheMatchingFile) {
  const WriteCase& c = GetParam();
  const auto before = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
      names.push_back(fs::relative(entry.path(), scratch.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> names = before();
  TextFile file{};
  open_write(file, path_text(std::string("\\") + c.name));
  EXPECT_EQ(io_result(), c.latch);
  if (c.lands_in == nullptr) {
    EXPECT_EQ(file.mode, FileMode::closed);
    EXPECT_EQ(before(), names);
    return;
  }
  write_char(file, 'w', 0);
  close(file);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(testkit::read_file(scratch / c.lands_in), "w");
  names.push_back(c.lands_in);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(before(), names);  // nothing else was created
}

INSTANTIATE_TEST_SUITE_P(Names, PlatformWrite, ::testing::ValuesIn(write_cases),
                         [](const auto& info) { return literal_name(info.param.name); });

// One file after another created in a directory, as the evaluators create
// their time reports: each later name is matched against the earlier ones
// and against what another process put there meanwhile, and a directory
// too large to be kept in memory is still matched.
TEST_F(Platform, NamesCreatedOneAfterAnotherAreMatched) {
  const auto write_into = [&](const std::string& name, char byte) {
    TextFile file{};
    open_write(file, path_text(name));
    write_char(file, byte, 0);
    close(file);
    EXPECT_EQ(io_result(), 0) << name;
  };
  const auto count_entries = [&] {
    return std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator{});
  };
  // After a change by another process, the directory's time of change is
  // put well apart from any seen before, as a later tick of the clock would.
  long long changes = 0;
  const auto changed_elsewhere = [&] {
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + changes++, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch.path().c_str(), times, 0), 0);
  };
  const auto entries = count_entries();
  write_into("First.IDO", '1');
  write_into("FIRST.ido", '2');  // the file just created, in another case
  EXPECT_EQ(testkit::read_file(scratch / "First.IDO"), "2");
  EXPECT_EQ(count_entries(), entries + 1);

  // A name another process made within the same tick of the clock as the
  // listing's last look, which the listing cannot show: a link to a device.
  // A fresh name is created exclusively, so this one is opened the usual
  // way, and found to be a device.
  static struct stat frozen;
  static bool freeze;
  freeze = false;
  platform_calls.stat = [](const char* path, struct stat* status) {
    const int result = platform_system_calls.stat(path, status);
    if (freeze) {
      status->st_mtim = frozen.st_mtim;
      status->st_ctim = frozen.st_ctim;
    }
    return result;
  };
  ASSERT_EQ(::stat(scratch.path().c_str(), &frozen), 0);
  freeze = true;
  fs::create_symlink("/dev/null", scratch / "Null.IDO");
  TextFile device{};
  open_write(device, path_text("Null.IDO"));
  EXPECT_EQ(io_result(), 0);
  EXPECT_TRUE(device.device);
  close(device);
  freeze = false;
  fs::remove(scratch / "Null.IDO");

  testkit::write_file(scratch / "Other.IDO", "o");  // another process adds a name
  changed_elsewhere();
  write_into("other.ido", '3');
  EXPECT_EQ(testkit::read_file(scratch / "Other.IDO"), "3");
  EXPECT_EQ(count_entries(), entries + 2);

  // Another removes one: the name is created afresh in its exact case.
  fs::remove(scratch / "First.IDO");
  changed_elsewhere();
  write_into("FIRST.IDO", '4');
  EXPECT_EQ(testkit::read_file(scratch / "FIRST.IDO"), "4");
  EXPECT_FALSE(fs::exists(scratch / "First.IDO"));

  for (int i = 0; i < 300; ++i) testkit::write_file(scratch / ("many" + std::to_string(i)), "");
  testkit::write_file(scratch / "Last.IDO", "l");
  changed_elsewhere();
  write_into("LAST.ido", '5');
  EXPECT_EQ(testkit::read_file(scratch / "Last.IDO"), "5");
  write_into("MANY299", '6');
  EXPECT_EQ(testkit::read_file(scratch / "many299"), "6");
}

// Symbolic links in a circle lead nowhere: the path is not found.
TEST_F(Platform, LinksInACircle) {
  fs::create_symlink("loop2", scratch / "loop1");
  fs::create_symlink("loop1", scratch / "loop2");
  EXPECT_EQ(number_of("loop1"), -3);
  EXPECT_EQ(number_of("LOOP1"), -3);
}

// A name is used as its first 79 bytes, before "\" becomes "/".
TEST_F(Platform, NameIsCutTo79Bytes) {
  const std::string directory = scratch.path().string() + "\\";
  ASSERT_LT(directory.size(), 60u);
  const std::string used = directory + std::string(NAME_CAPACITY - directory.size(), 'n');
  const std::string given = used + std::string(90 - used.size(), 'X');
  ASSERT_EQ(given.size(), 90u);
  std::string on_disk = used;
  on_disk[directory.size() - 1] = '/';

  TextFile file{};
  open_write(file, text_of(given.c_str()));
  EXPECT_EQ(std::string(file.name), used);
  write_text(file, "77", 0);
  close(file);
  EXPECT_EQ(io_result(), 0);
  EXPECT_EQ(testkit::read_file(on_disk), "77");

  open_read(file, text_of(given.c_str()));
  EXPECT_EQ(read_number(file), 77);
  close(file);
  EXPECT_EQ(io_result(), 0);
}

// Names relative to the current directory, as the programs give them.
TEST_F(Platform, RelativeNamesWithBackslashesAndCase) {
  fs::create_directory(scratch / "tests");
  testkit::write_file(scratch / "tests" / "darabol1.be", "3");
  fs::create_directory(scratch / "run");
  const fs::path run = scratch / "run";
  const ChildResult result = run_child([&] {
    if (chdir(run.c_str()) != 0) _exit(90);
    TextFile file{};
    open_read(file, text_of("..\\TESTS\\DARABOL1.BE"));
    const std::int32_t first = read_number(file);
    close(file);
    open_write(file, text_of("DARABOL1.IDO"));
    write_text(file, "ok", 0);
    close(file);
    report(first);
    report(io_result());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{3, 0}));  // the number read, the latch
  EXPECT_EQ(testkit::read_file(run / "DARABOL1.IDO"), "ok");
}

// The errno numbers that a test cannot provoke as root, or at all.
struct InjectedOpen {
  int error;
  std::uint16_t latch;
};

const InjectedOpen injected_opens[] = {
    {ENFILE, 4}, {EROFS, 5}, {EPERM, 5}, {ETXTBSY, 5}, {ENAMETOOLONG, 3}, {ENOMEM, 8}, {ENOSPC, 101},
};

class PlatformInjected : public TextioTest, public ::testing::WithParamInterface<InjectedOpen> {};

TEST_P(PlatformInjected, OpenFailureGivesItsNumber) {
  static int error;
  error = GetParam().error;
  platform_calls.open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_DIRECTORY) != 0) return platform_system_calls.open(path, flags, mode);
    errno = error;
    return -1;
  };
  TextFile file{};
  open_write(file, path_text("x.txt"));
  EXPECT_EQ(io_result(), GetParam().latch);
  EXPECT_EQ(file.mode, FileMode::closed);
}

INSTANTIATE_TEST_SUITE_P(Errors, PlatformInjected, ::testing::ValuesIn(injected_opens),
                         [](const auto& info) { return "errno" + std::to_string(info.param.error); });

TEST_F(Platform, TooManyOpenFiles) {
  const Text name = path_text("exact.txt");
  const ChildResult result = run_child([&] {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(90);
    TextFile file{};
    open_read(file, name);
    const std::uint16_t reading = io_result();
    RecordFile record{};
    open_read(record, name, 4);
    report(reading);
    report(io_result());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{4, 4}));  // the text file, the record file
}

// A FIFO with no peer must not block the open: reading one is refused, and
// writing one is refused until a reader has it open.
TEST_F(Platform, FifoNeverBlocksTheOpen) {
  ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0644), 0);
  const Text pipe_name = path_text("pipe");
  const ChildResult result = run_child([&] {
    alarm(10);  // a hang shows as SIGALRM
    TextFile file{};
    open_read(file, pipe_name);
    const std::uint16_t reading = io_result();
    open_write(file, pipe_name);
    report(reading);
    report(io_result());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{5, 5}));  // reading, writing
}

// Permission bits bind only a user that is not root: the child drops to
// "nobody" when it runs as root.
TEST_F(Platform, AccessDenied) {
  testkit::write_file(scratch / "secret.txt", "1");
  fs::permissions(scratch / "secret.txt", fs::perms::none);
  fs::create_directory(scratch / "locked");
  fs::permissions(scratch / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(scratch.path(), fs::perms::others_exec, fs::perm_options::add);
  const Text secret = path_text("secret.txt");
  const Text locked = path_text("locked\\new.txt");
  const ChildResult result = run_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    TextFile file{};
    open_read(file, secret);
    const std::uint16_t reading = io_result();
    open_write(file, locked);
    report(reading);
    report(io_result());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{5, 5}));  // the file to read, the one to create
}

// A disk that fills up, made with the file-size limit. The library leaves
// SIGXFSZ alone; a program that wants 101 instead of the signal ignores it.
TEST_F(Platform, FileSizeLimitIsADiskWriteError) {
  // The latch after the first block and after the close.
  struct Limit {
    rlim_t bytes;
    std::size_t kept;
    std::vector<int> latches;
  };
  const Limit limits[] = {{100, 100, {101, 101}}, {128, 128, {0, 101}}};
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.bytes);
    const Text name = path_text("full.txt");
    const ChildResult result = run_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit size{limit.bytes, limit.bytes};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(90);
      TextFile file{};
      open_write(file, name);
      write_char(file, 'a', 200);  // the first block of 128 goes out
      report(io_result());
      write_char(file, 'b', 100);  // the second block, at close
      close(file);
      report(io_result());
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.reports, limit.latches);
    EXPECT_EQ(fs::file_size(scratch / "full.txt"), limit.kept);
  }
}

// The empty name: standard input for reading, standard output for writing,
// which close leaves open.
TEST_F(Platform, EmptyNameIsStandardInputAndOutput) {
  testkit::write_file(scratch / "in.txt", "5 6");
  const fs::path in = scratch / "in.txt";
  const ChildResult result = run_child([&] {
    const int handle = ::open(in.c_str(), O_RDONLY);
    if (handle < 0 || dup2(handle, STDIN_FILENO) < 0) _exit(90);
    TextFile input{};
    TextFile output{};
    open_read(input, text_of(""));
    open_write(output, text_of(""));
    write_number(output, read_number(input) + read_number(input), 0);
    close(input);
    close(output);
    write_text(standard_output, "!", 0);
    halt(io_result());
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "11!");
}

TEST_F(Platform, StandardOutputDeviceFlag) {
  const ChildResult result = run_child([] {
    const bool on_pipe = standard_output.device;
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(90);
    char name[] = "child";
    char* argv[] = {name, nullptr};
    start_program(1, argv);
    report(on_pipe ? 1 : 0);
    report(standard_output.device ? 1 : 0);
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.reports, (std::vector<int>{0, 1}));  // a pipe is none, /dev/null is one
}

}  // namespace
}  // namespace textio_test
