// The one loop over read(2) and write(2) that retries an interrupted call
// and a short write; every whole-descriptor read and write of grade is here.
#include <unistd.h>

#include <cerrno>

#include "box/box.h"

constexpr std::size_t CHUNK_BYTES = 65536;

int read_all(int fd, std::string* bytes, std::size_t max) {
  char chunk[CHUNK_BYTES];
  while (bytes->size() < max) {
    std::size_t want = max - bytes->size() < CHUNK_BYTES ? max - bytes->size() : CHUNK_BYTES;
    ssize_t got = read(fd, chunk, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    bytes->append(chunk, static_cast<std::size_t>(got));
  }
  return 0;
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    ssize_t put = write(fd, at + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}
