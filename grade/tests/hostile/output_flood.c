// Writes its output without end.
#include "common.h"

int main(void) {
  FILE* out = report_open();
  static char line[4096];
  memset(line, '7', sizeof line);
  for (;;) fwrite(line, 1, sizeof line, out);
}
