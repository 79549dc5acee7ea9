// The one loop over read(2) and write(2) that retries an interrupted call
// and a short write; every whole-descriptor and whole-file read and write of
// grade is here.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fdio.h"

// Two loops move bytes between a descriptor and memory, and the whole-file helpers open, run one
// loop and close. They hold the error in a local, so close cannot overwrite it before errno is
// set; success leaves errno 0.
constexpr std::size_t CHUNK_BYTES = 65536;

int read_all(int fd, std::string* bytes, std::size_t max) {
  char chunk[CHUNK_BYTES];
  while (bytes->size() < max) {
    // max bounds the whole string, bytes already in it included: from empty with max 100000, the
    // reads ask for at most 65536, then 34464.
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
    // Without this a write that takes nothing would repeat forever.
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

std::string read_whole(const std::string& path, bool* ok) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int e = fd < 0 ? errno : read_all(fd, &bytes);
  if (fd >= 0) close(fd);
  if (ok) *ok = e == 0;
  errno = e;
  return bytes;
}

bool write_whole(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int e = fd < 0 ? errno : write_all(fd, bytes.data(), bytes.size());
  // close can report a write error that came late; it counts only when nothing failed earlier.
  if (fd >= 0 && close(fd) != 0 && !e) e = errno;
  errno = e;
  return e == 0;
}

void reserve_descriptors() {
  constexpr rlim_t MOST_DESCRIPTORS = 65536;
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur < 2) return;
  // Descriptors count from 0: a limit of 1024 gives 1023.
  rlim_t highest = std::min(r.rlim_cur, MOST_DESCRIPTORS) - 1;
  int fd = open("/", O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  // Takes the lowest free number from highest up, which forces the table to grow that far.
  int far = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (far >= 0) close(far);
  close(fd);
}
