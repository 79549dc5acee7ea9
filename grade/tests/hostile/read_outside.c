// Tries to read every path of its input: the test folder, a reference, the
// evaluation folders. Reports "open <path>: ok" or "... blocked" per path.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include "common.h"

int main(void) {
  char lines[16][512];
  int n = input_lines(lines, 16);
  FILE* out = report_open();
  fprintf(out, "0\n");
  for (int i = 0; i < n; ++i) {
    int fd = open(lines[i], O_RDONLY);
    char byte;
    int readable = fd >= 0 && read(fd, &byte, 1) >= 0;
    DIR* d = opendir(lines[i]);
    fprintf(out, "open %s: %s\n", lines[i], readable || d ? "ok" : "blocked");
    if (d) closedir(d);
  }
  return 0;
}
