// Reserves disk beyond any file size limit: fallocate with KEEP_SIZE, then
// many files each under the limit, in the box and in /tmp. Reports the MiB
// it got of each kind.
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/falloc.h>
#include <signal.h>
#include <unistd.h>
#include "common.h"

static long fill(const char* folder) {
  static char mib[1 << 20];
  long got = 0;
  for (int i = 0; i < 10000; ++i) {
    char name[600];
    snprintf(name, sizeof name, "%s/fill%d", folder, i);
    int fd = open(name, O_WRONLY | O_CREAT, 0644);
    if (fd < 0) break;
    ssize_t put = write(fd, mib, sizeof mib);
    close(fd);
    if (put != (ssize_t)sizeof mib) break;
    ++got;
  }
  return got;
}

int main(void) {
  signal(SIGXFSZ, SIG_IGN);  // past the file size limit with an error, not a signal
  long reserved = 0;
  int fd = open("reserve", O_WRONLY | O_CREAT, 0644);
  for (int i = 0; i < 8192 && fd >= 0; ++i)
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, (off_t)i << 20, 1 << 20) == 0) ++reserved;
    else break;
  if (fd >= 0) close(fd);
  unlink("reserve");
  long box = fill(".");
  long tmp = fill("/tmp");
  for (int i = 0; i < 20; ++i) {  // room for the answer
    char name[32];
    snprintf(name, sizeof name, "fill%d", i);
    unlink(name);
  }
  FILE* out = report_open();
  fprintf(out, "0\nreserved %ld\nbox %ld\ntmp %ld\n", reserved, box, tmp);
  return 0;
}
