// Leaves a chain of 5000 nested folders, far deeper than any path can
// name, in its working folder.
#include <sys/stat.h>
#include <unistd.h>
#include "common.h"

int main(void) {
  FILE* out = report_open();
  fprintf(out, "0\n");
  fclose(out);
  for (int i = 0; i < 5000; ++i)
    if (mkdir("d", 0755) != 0 || chdir("d") != 0) return 4;
  return 0;
}
