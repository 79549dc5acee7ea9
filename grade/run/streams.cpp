// A program's standard output and error are diagnostics: their first part
// is kept, the rest dropped.
#include <sys/stat.h>
#include <unistd.h>

#include "run/run.h"

// A stream file of a run: its full size, then cut to what is kept. -1 with
// errno when it cannot be looked at.
std::int64_t keep_stream(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (st.st_size > STREAM_BYTES_KEPT && ftruncate(fd, STREAM_BYTES_KEPT) != 0) return -1;
  return st.st_size;
}

