// Makes empty files with long names in its box until it cannot: they hold
// no bytes, only the kernel's memory for their inodes and names.
#include <fcntl.h>
#include <unistd.h>
#include "common.h"

int main(void) {
  // Opened first: the files may take the last inode the box has.
  FILE* out = report_open();
  char name[256];
  long made = 0;
  memset(name, 'n', sizeof name - 1);
  name[sizeof name - 1] = 0;
  for (;; ++made) {
    snprintf(name, 32, "%031ld", made);
    name[31] = 'n';
    int fd = open(name, O_CREAT | O_WRONLY, 0644);
    if (fd < 0) break;
    close(fd);
  }
  fprintf(out, "0\nmade %ld\n", made);
  return 0;
}
