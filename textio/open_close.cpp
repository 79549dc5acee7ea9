// Opening and closing a TextFile. These are carried
// out whatever the latch holds; a failure replaces the latch.
#include <cstring>

#include "platform.h"
#include "textio_internal.h"

namespace {

void open_text(TextFile& file, const Text& name, FileMode mode) {
  // Reopening an open file closes it first, so its descriptor is not lost
  // and what it had written reaches the file.
  if (file.mode != FileMode::closed) close(file);
  take_name(file.name, name);
  // A file to read gets its first fetch from the open, which needs no look
  // at what it opened for that; the device flag matters only for writing.
  int handle = 0;
  bool device = false;
  PlatformFirstFetch first{file.buffer, BUFFER_CAPACITY, 0, false};
  const std::uint16_t error = mode == FileMode::reading
                                  ? platform_open(file.name, PlatformAccess::read_only, &handle, nullptr, &first)
                                  : platform_open(file.name, PlatformAccess::create_write, &handle, &device);
  if (error != 0) {
    set_latch(error);
    return;
  }
  // What the first refill would have left.
  file.mode = mode;
  file.handle = handle;
  file.device = mode == FileMode::writing && device;
  file.at_end = first.made && first.count == 0;
  file.position = 0;
  file.count = first.made ? first.count : 0;
}

}  // namespace

void take_name(char (&field)[NAME_CAPACITY + 1], const Text& name) {
  const std::uint16_t length = name.length < NAME_CAPACITY ? name.length : NAME_CAPACITY;
  std::memcpy(field, name.bytes, length);
  field[length] = '\0';
}

void open_read(TextFile& file, const Text& name) { open_text(file, name, FileMode::reading); }

void open_write(TextFile& file, const Text& name) { open_text(file, name, FileMode::writing); }

void close(TextFile& file) {
  if (file.mode == FileMode::closed) {
    set_latch(ERROR_FILE_NOT_OPEN);
    return;
  }
  if (file.mode == FileMode::writing) write_out(file);
  const std::uint16_t error = platform_close(file.handle);
  if (error != 0) set_latch(error);
  file.mode = FileMode::closed;
  file.position = 0;
  file.count = 0;
}
