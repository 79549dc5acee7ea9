// Opens files until refused and reports how many it got.
#include <fcntl.h>
#include <unistd.h>
#include "common.h"

int main(void) {
  int count = 0, last = -1;
  for (int fd; count < 1000000 && (fd = open("/dev/null", O_RDONLY)) >= 0; ++count) last = fd;
  close(last);  // room for the report
  FILE* out = report_open();
  fprintf(out, "0\nopened %d\n", count);
  return 0;
}
