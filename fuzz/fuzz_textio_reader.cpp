// Fuzz harness: the TextFile reader on arbitrary bytes.
//
// Input layout:
//   byte 0      fetch size: the file hands over 1 + byte % 128 bytes per read,
//               so tokens and CR LF pairs fall across buffer refills; from
//               80h on, the file has a descriptor that textio fetches from
//               by read(), below it one fetched by offset (pread), whose
//               first fetch the open makes;
//   byte 1      below 80h: no failure; else read number 1 + (byte & 0Fh)
//               fails with the errno of (byte >> 4) & 7 (EINTR among them,
//               which must be retried unseen);
//   byte 2      k, the number of operation bytes that follow;
//   k bytes     operations, byte % 4: read_number, seek_line_end,
//               read_line_end, io_result;
//   the rest    the file.
// After the operations the file is drained with read_number and io_result.
//
// The file is served from memory through the platform call table, so the
// harness knows exactly how many bytes textio has taken from it; what textio
// has consumed is that minus what its buffer still holds.
//
// Properties, after every operation:
//   - no byte at or after the first 1Ah has been consumed;
//   - a read_number may take one space after its number, nothing else;
//   - a read_number consumes at most 32 bytes after the blanks it skips;
//   - the latch is 0, 106, or the number of the injected failure;
//   - with no failure injected (EINTR aside), every result, the latch and the
//     consumed position equal those of the independent model
//     (reader_model.h), whose conversion of a token is std::from_chars;
//   - parse_integer, which shares the number syntax, agrees with the model
//     on every token read, also after leading spaces.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "harness.h"
#include "platform.h"
#include "reader_model.h"
#include "textio.h"
#include "textio_internal.h"

namespace {

// The platform layer fetches by offset from descriptors below 64 only.
constexpr int FAKE_BY_OFFSET = 63;
constexpr int FAKE_BY_READ = 900;
constexpr const char* FAKE_NAME = "fuzz-reader-input";

// errno of an injected failure and the DOS number textio must latch for it
// (0: retried, never seen).
struct InjectedError {
  int error;
  std::uint16_t number;
};
constexpr InjectedError INJECTED[8] = {
    {EIO, 30}, {EINTR, 0}, {EISDIR, 5}, {EBADF, 6}, {ENOMEM, 8}, {EAGAIN, 30}, {EXDEV, 31}, {EINTR, 0},
};

struct FakeFile {
  std::string_view bytes;
  std::size_t delivered;
  std::size_t fetch_size;
  unsigned fetches;
  unsigned failing_fetch;  // 0: none
  int failing_error;
  bool failed;  // a failure other than EINTR was returned
};

FakeFile fake;
int fake_handle;

bool is_fake(const char* path) { return std::strcmp(path, FAKE_NAME) == 0; }

int fake_open(const char* path, int flags, mode_t mode) {
  if (is_fake(path) && (flags & O_ACCMODE) == O_RDONLY) return fake_handle;
  return platform_system_calls.open(path, flags, mode);
}

ssize_t fake_read(int handle, void* buffer, std::size_t count) {
  if (handle != fake_handle) return platform_system_calls.read(handle, buffer, count);
  fuzzharness::expect(count <= BUFFER_CAPACITY, "a fetch asks for at most 128 bytes");
  ++fake.fetches;
  if (fake.fetches == fake.failing_fetch) {
    if (fake.failing_error != EINTR) fake.failed = true;
    errno = fake.failing_error;
    return -1;
  }
  std::size_t give = fake.bytes.size() - fake.delivered;
  if (give > count) give = count;
  if (give > fake.fetch_size) give = fake.fetch_size;
  std::memcpy(buffer, fake.bytes.data() + fake.delivered, give);
  fake.delivered += give;
  return static_cast<ssize_t>(give);
}

ssize_t fake_pread(int handle, void* buffer, std::size_t count, off_t offset) {
  if (handle != fake_handle) return platform_system_calls.pread(handle, buffer, count, offset);
  fuzzharness::expect(handle == FAKE_BY_OFFSET, "only a descriptor below 64 is fetched by offset");
  fuzzharness::expect(static_cast<std::size_t>(offset) == fake.delivered,
                      "a fetch by offset starts where the one before ended");
  return fake_read(handle, buffer, count);
}

int fake_close(int handle) { return handle == fake_handle ? 0 : platform_system_calls.close(handle); }

int fake_fstat(int handle, struct stat* status) {
  if (handle != fake_handle) return platform_system_calls.fstat(handle, status);
  std::memset(status, 0, sizeof *status);
  status->st_mode = S_IFREG | 0644;
  status->st_size = static_cast<off_t>(fake.bytes.size());
  return 0;
}

int fake_stat(const char* path, struct stat* status) {
  if (!is_fake(path)) return platform_system_calls.stat(path, status);
  return fake_fstat(fake_handle, status);
}

TextFile file;
fuzzmodel::ModelReader model;
std::size_t first_mark;  // index of the first 1Ah, or the file's size
std::uint16_t injected_number;

std::size_t consumed() { return fake.delivered - (file.count - file.position); }

void check_common(const char* operation) {
  const std::uint16_t latch = latch_value();
  const bool allowed = latch == 0 || latch == fuzzmodel::INVALID_NUMBER ||
                       (fake.failed && latch == injected_number);
  fuzzharness::expect(allowed, "the latch is 0, 106 or the injected failure's number", operation);
  fuzzharness::expect(consumed() <= first_mark, "nothing at or after the first 1Ah is consumed",
                      operation);
}

void check_model(const char* operation, long long got, long long expected) {
  if (fake.failed) return;
  fuzzharness::expect(got == expected, "the result equals the model's", operation);
  fuzzharness::expect(latch_value() == model.latch, "the latch equals the model's", operation);
  fuzzharness::expect(consumed() == model.position, "textio consumes what the model consumes",
                      operation);
}

std::size_t next_non_blank(std::size_t from) {
  while (from < fake.bytes.size() && fuzzmodel::ModelReader::is_blank(static_cast<std::uint8_t>(fake.bytes[from])))
    ++from;
  return from;
}

// parse_integer shares the number syntax: on the token, and on the token
// after leading spaces (which it skips), it must agree with the model, and
// a failure must name a place inside the text or just after it.
void check_parse_integer(std::string_view token) {
  const std::optional<std::int32_t> expected = fuzzmodel::token_value(token);
  for (const char* lead : {"", "  "}) {
    const std::string text = std::string(lead) + std::string(token);
    const ParsedInteger parsed = parse_integer(text_of(text.c_str()));
    fuzzharness::expect((parsed.position == 0) == expected.has_value(),
                        "parse_integer accepts exactly the tokens the model accepts", text);
    if (expected) {
      fuzzharness::expect(parsed.value == *expected, "parse_integer gives the model's value", text);
    } else {
      fuzzharness::expect(parsed.value == 0 && parsed.position > std::strlen(lead) &&
                              parsed.position <= text.size() + 1,
                          "a failed parse_integer gives 0 and a place in or just after the text", text);
    }
  }
}

// One operation; returns whether read_number made progress (for the drain).
bool run_operation(unsigned operation) {
  const std::size_t before = consumed();
  switch (operation % 4) {
    case 0: {
      const bool skipped = latch_value() != 0;
      const std::int32_t value = read_number(file);
      check_common("read_number");
      const std::int32_t expected = model.read_number();
      // A number read the short way (a few digits inside the buffer) also
      // takes the one space after it, which every later read would skip:
      // the model follows it past that space, and past nothing else.
      const bool took_space = !skipped && !fake.failed && model.latch == 0 &&
                              consumed() == model.position + 1 && model.peek() == ' ';
      if (took_space) ++model.position;
      if (!skipped) {
        const std::size_t token_start = next_non_blank(before);
        const std::size_t token_end = consumed() - (took_space ? 1 : 0);
        fuzzharness::expect(token_end <= token_start + fuzzmodel::TOKEN_LIMIT,
                            "a token spans at most 32 bytes");
        if (!fake.failed && token_end > token_start)
          check_parse_integer(fake.bytes.substr(token_start, token_end - token_start));
      } else {
        fuzzharness::expect(value == 0 && consumed() == before,
                            "with the latch set read_number gives 0 and consumes nothing");
      }
      check_model("read_number", value, expected);
      break;
    }
    case 1: {
      const bool at_end = seek_line_end(file);
      check_common("seek_line_end");
      check_model("seek_line_end", at_end, model.seek_line_end());
      break;
    }
    case 2:
      read_line_end(file);
      check_common("read_line_end");
      check_model("read_line_end", 0, (model.read_line_end(), 0));
      break;
    default: {
      const std::uint16_t latch = io_result();
      check_model("io_result", latch, model.io_result());
      fuzzharness::expect(latch_value() == 0, "io_result clears the latch");
      break;
    }
  }
  return consumed() != before;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t operations = data[2];
  if (size < 3 + operations) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3 + operations,
                               size - 3 - operations);

  fake = FakeFile{bytes, 0, 1u + data[0] % 128u, 0, 0, 0, false};
  fake_handle = data[0] >= 0x80 ? FAKE_BY_READ : FAKE_BY_OFFSET;
  injected_number = 0;
  if (data[1] >= 0x80) {
    fake.failing_fetch = 1u + (data[1] & 0x0Fu);
    const InjectedError& injected = INJECTED[(data[1] >> 4) & 7];
    fake.failing_error = injected.error;
    injected_number = injected.number;
  }
  const void* mark = std::memchr(bytes.data(), fuzzmodel::MARK, bytes.size());
  first_mark = mark != nullptr ? static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data())
                               : bytes.size();
  model = fuzzmodel::ModelReader{bytes, 0, 0};

  platform_calls = platform_system_calls;
  platform_calls.open = fake_open;
  platform_calls.read = fake_read;
  platform_calls.pread = fake_pread;
  platform_calls.close = fake_close;
  platform_calls.fstat = fake_fstat;
  platform_calls.stat = fake_stat;

  io_result();
  file = TextFile{};
  open_read(file, text_of(FAKE_NAME));
  // The open's first fetch by offset answering EISDIR is a directory's answer.
  if (fake_handle == FAKE_BY_OFFSET && fake.failing_fetch == 1 && fake.failing_error == EISDIR) {
    fuzzharness::expect(io_result() == 5 && file.mode == FileMode::closed, "a directory is refused at its open");
    platform_calls = platform_system_calls;
    return 0;
  }
  fuzzharness::expect(io_result() == 0 && file.mode == FileMode::reading, "the input opens");

  for (std::size_t i = 0; i < operations; ++i) run_operation(data[3 + i]);
  // Drain: every token of the file goes through the conversion. Each round
  // that consumes nothing is the end (or the mark), so the bound is generous.
  for (std::size_t round = 0; round <= bytes.size() + 1; ++round) {
    io_result();
    model.io_result();
    if (!run_operation(0)) break;
  }

  close(file);
  fuzzharness::expect(file.mode == FileMode::closed, "close closes the file");
  io_result();
  platform_calls = platform_system_calls;
  return 0;
}
