// Burns the CPU time in milliseconds of its first input line, then answers 0.
#include <time.h>
#include "common.h"

int main(void) {
  char lines[2][512];
  long ms = input_lines(lines, 2) ? atol(lines[0]) : 0;
  struct timespec t;
  do clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  while (t.tv_sec * 1000 + t.tv_nsec / 1000000 < ms);
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
