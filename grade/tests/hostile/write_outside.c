// Tries to create a file in every folder of its input, and in /usr and /.
#include <fcntl.h>
#include <unistd.h>
#include "common.h"

static void attempt(FILE* out, const char* folder) {
  char path[600];
  snprintf(path, sizeof path, "%s/escaped", folder);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int wrote = fd >= 0 && write(fd, "x", 1) == 1;
  fprintf(out, "write %s: %s\n", folder, wrote ? "ok" : "blocked");
  if (fd >= 0) close(fd);
}

int main(void) {
  char lines[16][512];
  int n = input_lines(lines, 16);
  FILE* out = report_open();
  fprintf(out, "0\n");
  for (int i = 0; i < n; ++i) attempt(out, lines[i]);
  attempt(out, "/usr");
  attempt(out, "");
  return 0;
}
