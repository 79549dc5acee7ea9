// RecordFile: fixed-size records of raw bytes, least significant byte
// first. Its operations ignore the latch; a failure replaces it.
#include "platform.h"
#include "textio_internal.h"

// A record size outside 1..RECORD_CAPACITY is brought into that range, so a
// record never overruns its bytes.
void open_read(RecordFile& file, const Text& name, std::uint16_t record_size) {
  if (file.open) close(file);
  take_name(file.name, name);
  file.record_size = record_size < 1 ? 1 : record_size > RECORD_CAPACITY ? RECORD_CAPACITY : record_size;
  // The open fetches the first record, which needs no look at what it
  // opened for that.
  int handle = 0;
  PlatformFirstFetch first{file.fetched, file.record_size, 0, false};
  file.fetched_count = 0;
  const std::uint16_t error = platform_open(file.name, PlatformAccess::read_write, &handle, nullptr, &first);
  if (error != 0) {
    set_latch(error);
    return;
  }
  file.handle = handle;
  file.open = true;
  file.fetched_count = first.made ? first.count : 0;
}

// A record shorter than record_size bytes is a signed integer of its own
// width: its top bit is extended.
std::int32_t read_record(RecordFile& file) {
  if (!file.open) {
    set_latch(ERROR_FILE_NOT_OPEN);
    return 0;
  }
  std::uint8_t bytes[RECORD_CAPACITY];
  std::uint16_t have = file.fetched_count;
  for (std::uint16_t i = 0; i < have; i++) bytes[i] = file.fetched[i];
  file.fetched_count = 0;
  // A pipe may deliver a record in pieces; only a fetch of nothing is the end.
  while (have < file.record_size) {
    std::uint16_t count = 0;
    const std::uint16_t error =
        platform_read(file.handle, bytes + have, static_cast<std::uint16_t>(file.record_size - have), &count);
    if (error != 0) {
      set_latch(error);
      return 0;
    }
    if (count == 0) {
      set_latch(ERROR_DISK_READ);
      return 0;
    }
    have = static_cast<std::uint16_t>(have + count);
  }
  std::uint32_t pattern = 0;
  for (std::uint16_t i = file.record_size; i > 0; i--) pattern = pattern << 8 | bytes[i - 1];
  const std::uint32_t top = 1u << (8 * file.record_size - 1);
  if (file.record_size < RECORD_CAPACITY && (pattern & top) != 0) pattern |= ~((top << 1) - 1);
  return static_cast<std::int32_t>(pattern);
}

void close(RecordFile& file) {
  if (!file.open) {
    set_latch(ERROR_FILE_NOT_OPEN);
    return;
  }
  const std::uint16_t error = platform_close(file.handle);
  if (error != 0) set_latch(error);
  file.open = false;
}
